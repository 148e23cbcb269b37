// The wallet dashboard: coin list, selected coin's figures, hand-overs, navigation, refresh.
#include "ScreenTestSupport.h"

#include "Login.h"
#include "Lotto.h"
#include "dashboard.h"
#include "free_coin.h"
#include "info.h"
#include "invest.h"
#include "refferal.h"
#include "settings.h"
#include "swapcoin.h"
#include "withdraw.h"

#include <QListWidget>
#include <QPushButton>

using namespace support;

// Each private slot is one Qt Test case run against the live screens. Ready logs in with the
// default replies, and tests that need other account figures log in again with their own replies.
class DashboardTest : public ScreenTest {
    Q_OBJECT

    void SetLimit(const QString& key, const QString& value)
    {
        // Stores the value as text under the key in the limits reply, so malformed or padded
        // numbers such as "015" or "12.5" reach the screens exactly as written.
        ChangeLimits([&](QJsonObject& limits) { limits[key] = value; });
    }

    void Ready() override { LogIn(); }

private slots:

    // The current coin is set to btc before the dashboard is shown, so the check on doge proves
    // that showing the dashboard moves the selection to doge.
    void listHoldsFifteenNamedRowsAndStartsOnDoge()
    {
        Account().SetCurrentCoin("btc", FullName("btc"));
        Get<TFormDashboard>("dashboard")->show();
        auto* list = Child<QListWidget>(Get<TFormDashboard>("dashboard"), "ListBox1");
        // One row for each of the 15 codes, in the fixed order listed below.
        QCOMPARE(list->count(), 15);
        const QStringList order{"BTC",  "LTC", "BNB", "ETH",  "DOGE", "TRX", "USDT", "BCH",
                                "DASH", "XMR", "ETC", "SHIB", "ZEC",  "SOL", "MATIC"};
        for (int i = 0; i < 15; ++i) {
            QCOMPARE(list->item(i)->text(), order[i]);
            QWidget* row = list->itemWidget(list->item(i));
            // Each row's widget is named List_ plus the upper-case code, and it holds a balance
            // label and an icon label named with the lower-case code.
            QCOMPARE(row->objectName(), "List_" + order[i]);
            QVERIFY(row->findChild<QLabel*>("wall_" + order[i].toLower()));
            // A null pixmap would mean the coin's icon was never loaded.
            QVERIFY(!row->findChild<QLabel*>("img_coin_" + order[i].toLower())->pixmap().isNull());
        }
        // The selection is doge even though btc was set before the dashboard was shown.
        QCOMPARE(Account().CurrentCoin(), QStringLiteral("doge"));
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "fullname_coin")->text(), FullName("doge"));
        // The snapshot wrote every row's balance.
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "wall_matic")->text(), QStringLiteral("0,50000000"));
    }

    void selectedCoinFiguresAndRentalPanel()
    {
        // Amounts arrive as dot-decimal strings and are shown with a comma and eight places, so
        // "1.25" becomes "1,25000000".
        QJsonObject account = AccountReply("0");
        account["inv_doge"] = "0.5";
        account["wall_doge"] = "1.25";
        account["rental_days_doge"] = "30";
        LogIn(SettingsReply(), account);
        Get<TFormDashboard>("dashboard")->show();
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_wall_coin")->text(), QStringLiteral("1,25000000"));
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_inv_coin")->text(), QStringLiteral("0,50000000"));
        // The 12% comes from the default limits, since this test sets no APR.
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_APR_coin")->text(), QStringLiteral("12%"));
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_rental_coin")->text(), QStringLiteral("30 Days"));
        // Doge has money invested and 30 rental days, so its rental panel is shown.
        QVERIFY(!Child<QFrame>(Get<TFormDashboard>("dashboard"), "panel_rental")->isHidden());
        // The invest screen's field was filled while the dashboard was shown, before the invest
        // screen was ever opened.
        QCOMPARE(Child<QLineEdit>(Get<TFormInvest>("invest"), "val_invest_coin")->text(), QStringLiteral("0,50000000"));
        // Another coin with nothing invested hides the rental panel and changes the header icon.
        const QImage dogeIcon = Child<QLabel>(Get<TFormDashboard>("dashboard"), "image_main")->pixmap().toImage();
        SelectCoin("btc");
        QCOMPARE(Account().CurrentCoin(), QStringLiteral("btc"));
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "fullname_coin")->text(), FullName("btc"));
        QVERIFY(Child<QFrame>(Get<TFormDashboard>("dashboard"), "panel_rental")->isHidden());
        QVERIFY(Child<QLabel>(Get<TFormDashboard>("dashboard"), "image_main")->pixmap().toImage() != dogeIcon);
    }

    // Every row of the coin list shows its balance, wide enough to be read.
    void everyRowShowsItsBalanceWhole()
    {
        // Every coin's balance is 12345.6789, shown as the 14-character "12345,67890000", which is
        // a wide case for the row labels.
        LogIn(SettingsReply(), AccountReply("12345.6789"));
        Activate(Get<TFormDashboard>("dashboard"));
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "wall_btc")->text(), QStringLiteral("12345,67890000"));
        QString why;
        // The check polls until the layout settles. why receives the reason for a failure, which
        // the failure message then prints.
        QTRY_VERIFY2(RowValuesDrawnWhole(Get<TFormDashboard>("dashboard"), "wall_", &why), qPrintable(why));
        // Also once the dollar values share the rows: the balance is never cut for them.
        QTRY_VERIFY(!Child<QLabel>(Get<TFormDashboard>("dashboard"), "usd_btc")->text().isEmpty());
        // The check runs again because the dollar labels now take room in the same rows.
        QTRY_VERIFY2(RowValuesDrawnWhole(Get<TFormDashboard>("dashboard"), "wall_", &why), qPrintable(why));
        // And the dollar value itself is read whole where it is shown.
        auto* usd = Child<QLabel>(Get<TFormDashboard>("dashboard"), "usd_btc");
        // The label must be visible and at least as wide as the pixel advance of its own text.
        QTRY_VERIFY2(usd->isVisible() && usd->width() >= usd->fontMetrics().horizontalAdvance(usd->text()),
                     qPrintable(QStringLiteral("usd_btc is %1 px wide for \"%2\"").arg(usd->width()).arg(usd->text())));
    }

    // The daily line is in the selected coin's unit, also when the coins hold
    // the same invested amount (every coin holds 0.5 here, at 12 %).
    void dailyEarningIsInTheSelectedCoinsUnit()
    {
        // The daily figure is the invested amount times APR over 365: 0.5 × 12% = 0.06 a year, and
        // 0.06 / 365 = 0.000164383…, shown as "0,00016438".
        Activate(Get<TFormDashboard>("dashboard"));
        auto* daily = Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_dohod_coin");
        QCOMPARE(daily->text(), QStringLiteral("0,00016438 DOGE/Day"));
        // Every coin holds the same amount, so only the unit can tell the coins apart. Doge comes
        // last so the selection ends where it started.
        for (const QString coin : {"btc", "eth", "matic", "doge"}) {
            SelectCoin(coin);
            QCOMPARE(daily->text(), "0,00016438 " + coin.toUpper() + "/Day");
        }
    }

    void aprIsAWholeNumber()
    {
        // "015" is shown as "15%", so the APR is read as a number and the leading zero is dropped.
        SetLimit("APR_doge", "015");
        Get<TFormDashboard>("dashboard")->show();
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_APR_coin")->text(), QStringLiteral("15%"));
        // The dashboard is hidden so that the Activate call below shows it again and redraws the
        // figures with the new snapshot and limits.
        Get<TFormDashboard>("dashboard")->hide();

        QJsonObject account = AccountReply("0.5");
        account["wall_doge"] = "7";
        TakeAccount(account);
        // An APR of "12.5" is not a whole number, and show_full_balance reports an error when it
        // meets one.
        SetLimit("APR_doge", "12.5");
        Activate(Get<TFormDashboard>("dashboard"));
        QVERIFY(PanelShown(Get<TFormDashboard>("dashboard")));
        // The error panel names the routine that failed, and the text after the prefix is left
        // unchecked.
        QVERIFY(PanelText(Get<TFormDashboard>("dashboard")).startsWith("Error show_full_balance: "));
        // The steps before the APR were written.
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_wall_coin")->text(), QStringLiteral("7,00000000"));
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_inv_coin")->text(), QStringLiteral("0,50000000"));
    }

    // The projection is based on 2.5 invested at 12%, which is 0.3 a year. Half and a quarter of
    // that give 0.15 and 0.075, and a week is 0.3 × 7 / 365 = 0.0057534….
    void earningsProjectionAndAprExplanation()
    {
        QJsonObject account = AccountReply("0");
        account["inv_doge"] = "2.5";
        LogIn(SettingsReply(), account);
        Activate(Get<TFormDashboard>("dashboard"));
        QTest::mouseClick(Child<ClickableFrame>(Get<TFormDashboard>("dashboard"), "Image2"), Qt::LeftButton);
        // One day is 0.3 / 365 = 0.000821917…, shown as 0,00082191, so the eight places are cut
        // rather than rounded. The lines are joined by "\r\n", with no space before the unit.
        QTRY_COMPARE(PanelText(Get<TFormDashboard>("dashboard")),
                 QStringLiteral("Year: 0,30000000DOGE\r\n6 Month: 0,15000000DOGE\r\n3 Month: 0,07500000DOGE\r\n"
                                "1 Week: 0,00575342DOGE\r\n1 Day: 0,00082191DOGE"));
        // Both the label and the frame open the same APR explanation.
        for (QWidget* target : {static_cast<QWidget*>(Child<ClickableLabel>(Get<TFormDashboard>("dashboard"), "Label4")),
                                static_cast<QWidget*>(Child<ClickableFrame>(Get<TFormDashboard>("dashboard"), "APR_coin_panel"))}) {
            // The panel is hidden before each click so that the second click must bring the text
            // back by itself.
            Child<MessagePanel>(Get<TFormDashboard>("dashboard"), "PanelErrorMessage")->hide();
            // The click lands at (2,2), just inside the widget's corner.
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, 2));
            QVERIFY(PanelText(Get<TFormDashboard>("dashboard")).startsWith("ℹAPR - this is the percentage of return per year"));
            // The explanation shows its opening at once, and the check then waits until the text
            // has all three of its lines.
            QTRY_COMPARE(PanelText(Get<TFormDashboard>("dashboard")).count("\r\n"), 2);
        }
    }

    // The expected fee is a tenth of the minimum plus 3%: 0.0005 gives 0,00005 and 0.001 gives
    // 0,0001. A tenth of 0.00005 is shown in exponent form as "5E-6".
    void withdrawHandOverComputesTheFee_data()
    {
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("fee");
        QTest::newRow("0.0005") << "0.0005"
                                << "0,00005+3%";
        QTest::newRow("0.00005") << "0.00005"
                                 << "5E-6+3%";
        QTest::newRow("0.001") << "0.001"
                               << "0,0001+3%";
    }

    void withdrawHandOverComputesTheFee()
    {
        QFETCH(QString, minimum);
        QFETCH(QString, fee);
        // The limits key "btc" holds btc's withdrawal minimum.
        SetLimit("btc", minimum);
        Activate(Get<TFormDashboard>("dashboard"));
        SelectCoin("btc");
        QTest::mouseClick(Child<QPushButton>(Get<TFormDashboard>("dashboard"), "ButtonWithdraw"), Qt::LeftButton);
        QCOMPARE(Child<QLabel>(Get<TFormWithdraw>("withdraw"), "fee_coin")->text(), fee);
        QCOMPARE(Child<QLabel>(Get<TFormWithdraw>("withdraw"), "Label1")->text(), "Withdraw " + FullName("btc"));
        // The minimum is handed over as text with a comma in place of the dot.
        QCOMPARE(Account().WithdrawMinimumText(), QString(minimum).replace('.', ','));
        QVERIFY(Get<TFormWithdraw>("withdraw")->isVisible());
        // The hand-over swaps the screens, showing withdraw and hiding the dashboard.
        QVERIFY(!Get<TFormDashboard>("dashboard")->isVisible());
    }

    void withdrawWithoutAMinimumStaysAndSaysWhy()
    {
        // Without a minimum in the limits, the withdraw button shows an error instead of handing
        // over.
        ChangeLimits([](QJsonObject& limits) { limits.remove("btc"); });
        Activate(Get<TFormDashboard>("dashboard"));
        SelectCoin("btc");
        QTest::mouseClick(Child<QPushButton>(Get<TFormDashboard>("dashboard"), "ButtonWithdraw"), Qt::LeftButton);
        QVERIFY(Get<TFormDashboard>("dashboard")->isVisible());
        QVERIFY(!Get<TFormWithdraw>("withdraw")->isVisible());
        QVERIFY(PanelShown(Get<TFormDashboard>("dashboard")));
    }

    void investHandOver()
    {
        Activate(Get<TFormDashboard>("dashboard"));
        // The selected coin is still doge, so the invest screen is titled for doge and prefilled
        // with its invested amount.
        QTest::mouseClick(Child<QPushButton>(Get<TFormDashboard>("dashboard"), "Button1"), Qt::LeftButton);
        QVERIFY(Get<TFormInvest>("invest")->isVisible());
        QCOMPARE(Child<QLabel>(Get<TFormInvest>("invest"), "Label1")->text(), "Invest " + FullName("doge"));
        QCOMPARE(Child<QLineEdit>(Get<TFormInvest>("invest"), "val_invest_coin")->text(), QStringLiteral("0,50000000"));
    }

    void navigationOpensEveryScreen_data()
    {
        // image is the object name of the clickable widget on the dashboard, and screen is the
        // object name of the screen it should open.
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("screen");
        QTest::newRow("lottery") << "Image4"
                                 << "FormLotto";
        QTest::newRow("faucet") << "freecoin_btn"
                                << "FormFaucet";
        QTest::newRow("information") << "Image3"
                                     << "FormInfo";
        QTest::newRow("swap") << "swap_btn"
                              << "FormSwap";
        QTest::newRow("referral") << "ref_btn"
                                  << "FormRefferal";
        QTest::newRow("settings") << "setting_btn"
                                  << "FormSetting";
    }

    void navigationOpensEveryScreen()
    {
        QFETCH(QString, image);
        QFETCH(QString, screen);
        // The return target starts at "login", so the final check shows that opening settings from
        // the dashboard sends it back to the dashboard instead.
        State().SettingsReturnTo = "login";
        Activate(Get<TFormDashboard>("dashboard"));
        QTest::mouseClick(Child(Get<TFormDashboard>("dashboard"), image), Qt::LeftButton);
        // Exactly one screen is visible, the expected one, so the dashboard is hidden too.
        for (QWidget* s : AllScreens()) QCOMPARE(s->isVisible(), s->objectName() == screen);
        // The information screen opens on its guides tab, and settings opens in password-change
        // mode.
        if (screen == "FormInfo") QCOMPARE(Child<QTabWidget>(Get<TFormInfo>("info"), "TabControl1")->currentWidget(), Child<QWidget>(Get<TFormInfo>("info"), "TabGuides"));
        if (screen == "FormSetting") QCOMPARE(Child<QLabel>(Get<TFormSetting>("settings"), "Label24")->text(), QStringLiteral("Old Pass:"));
        // Every one of them leads back to the dashboard.
        for (QWidget* s : AllScreens())
            if (s->isVisible()) s->close();
        // Closing whichever screen was open brings the dashboard back.
        QVERIFY(Get<TFormDashboard>("dashboard")->isVisible());
    }

    void navigationStripSlidesAwayAndBack()
    {
        Get<TFormDashboard>("dashboard")->show();
        // The strip starts open, so only its close handle is shown.
        QVERIFY(Get<TFormDashboard>("dashboard")->NavigationStripOpen());
        QVERIFY(Child<ClickableLabel>(Get<TFormDashboard>("dashboard"), "o_right_panel")->isHidden());
        QTest::mouseClick(Child<ClickableLabel>(Get<TFormDashboard>("dashboard"), "c_right_panel"), Qt::LeftButton);
        // Closing the strip pushes it 53 px past the right edge, and opening it restores a margin
        // of 0.
        QCOMPARE(Get<TFormDashboard>("dashboard")->Panel1RightMargin(), -53);
        QVERIFY(!Child<ClickableLabel>(Get<TFormDashboard>("dashboard"), "o_right_panel")->isHidden());
        QTest::mouseClick(Child<ClickableLabel>(Get<TFormDashboard>("dashboard"), "o_right_panel"), Qt::LeftButton);
        QCOMPARE(Get<TFormDashboard>("dashboard")->Panel1RightMargin(), 0);
        // A drag to the right across the wallet area slides it away, to the left brings it back.
        QWidget* wallet = Child<QFrame>(Get<TFormDashboard>("dashboard"), "panel_wallet");
        // The two points lie 200 px apart on the middle line of the wallet area. Press and release
        // alone make the swipe, with no moves between them.
        const QPoint a(40, wallet->height() / 2), b(240, wallet->height() / 2);
        QTest::mousePress(wallet, Qt::LeftButton, {}, a);
        QTest::mouseRelease(wallet, Qt::LeftButton, {}, b);
        QVERIFY(!Get<TFormDashboard>("dashboard")->NavigationStripOpen());
        QTest::mousePress(wallet, Qt::LeftButton, {}, b);
        QTest::mouseRelease(wallet, Qt::LeftButton, {}, a);
        QVERIFY(Get<TFormDashboard>("dashboard")->NavigationStripOpen());
        // Any gesture other than a left or right swipe leaves the strip as it is.
        Get<TFormDashboard>("dashboard")->panel_walletGesture(TFormDashboard::Swipe::Other);
        QVERIFY(Get<TFormDashboard>("dashboard")->NavigationStripOpen());
    }

    void searchNarrowsTheRows()
    {
        Get<TFormDashboard>("dashboard")->show();
        // Lower-case "et" matches the upper-case codes ETH and ETC, so the search ignores case.
        QTest::keyClicks(Child<QLineEdit>(Get<TFormDashboard>("dashboard"), "SearchBox1"), "et");
        QStringList shown;
        for (int i = 0; i < Child<QListWidget>(Get<TFormDashboard>("dashboard"), "ListBox1")->count(); ++i)
            if (!Child<QListWidget>(Get<TFormDashboard>("dashboard"), "ListBox1")->item(i)->isHidden()) shown << Child<QListWidget>(Get<TFormDashboard>("dashboard"), "ListBox1")->item(i)->text();
        // Hidden rows stay in the list, which is why the loop checks isHidden instead of count.
        QCOMPARE(shown, (QStringList{"ETH", "ETC"}));
        QCOMPARE(Child<QLineEdit>(Get<TFormDashboard>("dashboard"), "SearchBox1")->maxLength(), 20);
        // Clearing the box must bring every row back.
        Child<QLineEdit>(Get<TFormDashboard>("dashboard"), "SearchBox1")->clear();
        for (int i = 0; i < Child<QListWidget>(Get<TFormDashboard>("dashboard"), "ListBox1")->count(); ++i)
            QVERIFY(!Child<QListWidget>(Get<TFormDashboard>("dashboard"), "ListBox1")->item(i)->isHidden());
    }

    void refreshRunsOnlyWhileLoggedInAndVisible()
    {
        Get<TFormDashboard>("dashboard")->show();
        // The timer's slot is called directly instead of waiting out the 20 s interval.
        Get<TFormDashboard>("dashboard")->TimeCheckBalanceTimer();
        // Account requests only: a new snapshot also brings the prices and a look at the history.
        QTRY_COMPARE(Requests("useraccount").size(), 1);
        for (const RecordedRequest& r : fake->requests())
            QVERIFY2(QStringList({"useraccount", "prices", "history"}).contains(r.field("a")), qPrintable(r.field("a")));
        QCOMPARE(Get<TFormDashboard>("dashboard")->TimeCheckBalance->interval(), 20000);
        QVERIFY(Get<TFormDashboard>("dashboard")->TimeCheckBalance->isActive());

        // The settings screen in front: nothing is sent.
        QTest::mouseClick(Child<ClickableLabel>(Get<TFormDashboard>("dashboard"), "setting_btn"), Qt::LeftButton);
        // The dashboard is behind the settings screen, so this tick must send nothing.
        Get<TFormDashboard>("dashboard")->TimeCheckBalanceTimer();
        Get<TFormSetting>("settings")->close();
        // Closed dashboard: logged out, nothing is sent afterwards.
        Get<TFormDashboard>("dashboard")->close();
        // Closing the dashboard logs out, so a tick afterwards must send nothing.
        Get<TFormDashboard>("dashboard")->TimeCheckBalanceTimer();
        // The short wait leaves time for a late request to be recorded before the count is
        // checked.
        QTest::qWait(300);
        QCOMPARE(Requests("useraccount").size(), 1);
    }

    void snapshotWhileHiddenRefreshesOnNextShowing()
    {
        Get<TFormDashboard>("dashboard")->hide();
        TakeAccount(AccountReply("3"));
        // A snapshot taken while the dashboard is hidden updates the row balances at once.
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "wall_doge")->text(), QStringLiteral("3,00000000"));
        // The selected coin's figures keep their old text until the dashboard is shown again.
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_wall_coin")->text(), QStringLiteral("0"));
        Get<TFormDashboard>("dashboard")->show();
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "lab_wall_coin")->text(), QStringLiteral("3,00000000"));
    }
};

// DashboardTest declares Q_OBJECT inside this .cpp file, so the .moc file included below provides
// its meta-object code, which its private slots need in order to run as tests.
AMBERVALE_GUI_TEST_MAIN(DashboardTest)
#include "tst_dashboard.moc"
