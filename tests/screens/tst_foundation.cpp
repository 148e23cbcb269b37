// Start-up, the screens' common behaviour, the message panel and the shared clients.
#include "ScreenTestSupport.h"
#include "ServiceClient.h"

#include <QScrollArea>
#include <QScrollBar>

#include "HttpClient.h"
#include "Login.h"
#include "Lotto.h"
#include "dashboard.h"
#include "deposit.h"
#include "free_coin.h"
#include "info.h"
#include "invest.h"
#include "refferal.h"
#include "settings.h"
#include "swapcoin.h"
#include "withdraw.h"

#include <QDesktopServices>
#include <QDir>
#include <QXmlStreamReader>
#include <QPushButton>

using namespace support;

// Collects every URL passed to open. QDesktopServices::setUrlHandler invokes the slot by its name
// "open" with a QUrl argument, so the name and signature must stay as they are.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class FoundationTest : public ScreenTest {
    Q_OBJECT
private slots:

    // The table follows creation order and is matched index by index against AllScreens. After
    // only the login screen is shown, index 0 alone must be visible.
    void screensAreCreatedInOrderAndOnlyLoginIsShown()
    {
        struct Expected {
            const char* name;
            const char* cls;
            const char* caption;
            int w, h;
        };
        const Expected expected[] = {
            {"FormLogin", "TFormLogin", "Login", 576, 524},
            {"FormDashboard", "TFormDashboard", "Dashboard", 816, 576},
            {"FormDeposit", "TFormDeposit", "Deposit", 488, 488},
            {"FormInvest", "TFormInvest", "Invest", 484, 516},
            {"FormWithdraw", "TFormWithdraw", "Withdraw", 384, 480},
            {"FormSetting", "TFormSetting", "Settings", 372, 488},
            {"FormRefferal", "TFormRefferal", "Referral Program", 584, 620},
            {"FormInfo", "TFormInfo", "Information Panel", 372, 476},
            {"FormSwap", "TFormSwap", "Swap Coin", 640, 480},
            {"FormFaucet", "TFormFaucet", "Faucet", 404, 588},
            {"FormLotto", "TFormLotto", "L0ttery", 348, 604},
            {"FormActivity", "FormActivity", "Activity", 780, 620},
        };
        const auto all = AllScreens();
        QCOMPARE(all.size(), 12);
        Get<TFormLogin>("login")->show();
        for (int i = 0; i < 12; ++i) {
            QWidget* s = all[i];
            QCOMPARE(s->objectName(), QString::fromLatin1(expected[i].name));
            QCOMPARE(s->metaObject()->className(), expected[i].cls);
            QCOMPARE(s->windowTitle(), QString::fromUtf8(expected[i].caption));
            QCOMPARE(s->size(), QSize(expected[i].w, expected[i].h));
            QVERIFY(s->isWindow());
            // Showing the login screen must not bring up any other screen.
            QCOMPARE(s->isVisible(), i == 0);
            // Every screen carries the message panel, hidden at start, with its close button.
            QVERIFY(!PanelShown(s));
            // Every panel starts with the text "TEST".
            QCOMPARE(PanelText(s), QStringLiteral("TEST"));
            // Index 10 (FormLotto) names its close button Button1; every other screen uses
            // Button2.
            const char* close = i == 10 ? "Button1" : "Button2";
            QCOMPARE(Child<QPushButton>(Child(s, "PanelErrorMessage"), close)->text(), QStringLiteral("❌Close"));
            // Nine secondary screens have a back control.
            QCOMPARE(s->findChild<QWidget*>("btn_back") != nullptr, i >= 2);
        }
    }

    // The program's own start-up: the login window first, the other ten right
    // after its first paint, in the same order, before its start-up timer runs.
    void startUpMakesTheOtherScreensRightAfterTheLoginWindowPaints()
    {
        // The screens are torn down and rebuilt through the program's own start-up path.
        DestroyScreens();
        StartScreens();
        QVERIFY(Get<TFormLogin>("login") && Get<TFormLogin>("login")->isVisible());
        QVERIFY(!Get<TFormDashboard>("dashboard"));
        QCOMPARE(AllScreens().size(), 1);
        // The later screens are created asynchronously, so the test polls until the last one
        // exists.
        QTRY_VERIFY(Get<TFormLotto>("lottery") != nullptr);
        QStringList names;
        for (QWidget* s : AllScreens()) names << s->objectName();
        QCOMPARE(names,
                 (QStringList{"FormLogin", "FormDashboard", "FormDeposit", "FormInvest", "FormWithdraw", "FormSetting",
                              "FormRefferal", "FormInfo", "FormSwap", "FormFaucet", "FormLotto", "FormActivity"}));
        for (QWidget* s : AllScreens()) QCOMPARE(s->isVisible(), s == Get<TFormLogin>("login"));
        // The login screen's start-up still asks for the platform settings.
        QTRY_COMPARE(Requests("all_json_setting").size(), 1);
    }

    // The message is sent from the login screen with no target name, yet it lands only on the
    // active dashboard.
    void messageWithoutNameGoesToTheActiveScreenOnly()
    {
        Activate(Get<TFormDashboard>("dashboard"));
        Get<TFormLogin>("login")->ShowErrorMessage("hello", QString());
        QVERIFY(PanelShown(Get<TFormDashboard>("dashboard")));
        QCOMPARE(PanelText(Get<TFormDashboard>("dashboard")), QStringLiteral("hello"));
        for (QWidget* s : AllScreens())
            if (s != Get<TFormDashboard>("dashboard")) QVERIFY2(!PanelShown(s), qPrintable(s->objectName()));
    }

    void namedMessageReachesTheNamedScreenEvenHidden()
    {
        Activate(Get<TFormLogin>("login"));
        // Named delivery also shows the message on the active login screen, and the dashboard gets
        // it while still hidden.
        Get<TFormLogin>("login")->ShowErrorMessage("for both", "FormDashboard");
        QVERIFY(PanelShown(Get<TFormLogin>("login")));
        QVERIFY(PanelShown(Get<TFormDashboard>("dashboard")));
        QVERIFY(!Get<TFormDashboard>("dashboard")->isVisible());
        QCOMPARE(PanelText(Get<TFormDashboard>("dashboard")), QStringLiteral("for both"));
        // When the dashboard is shown later the text is already there.
        Get<TFormDashboard>("dashboard")->show();
        QVERIFY(Child(Get<TFormDashboard>("dashboard"), "PanelErrorMessage")->isVisible());
        QVERIFY(!PanelShown(Get<TFormDeposit>("deposit")));
    }

    void messageWithNoActiveWindowIsShownNowhere()
    {
        for (QWidget* s : AllScreens()) s->hide();
        // Losing activation is asynchronous after hiding, so the check is polled.
        QTRY_VERIFY(QApplication::activeWindow() == nullptr);
        Get<TFormLogin>("login")->ShowErrorMessage("lost", QString());
        for (QWidget* s : AllScreens()) QVERIFY(!PanelShown(s));
    }

    void secondMessageReplacesTheFirstAndTextStaysPlain()
    {
        Activate(Get<TFormLogin>("login"));
        Get<TFormLogin>("login")->ShowErrorMessage("first", QString());
        // The second text, markup and CRLF included, replaces the first verbatim.
        Get<TFormLogin>("login")->ShowErrorMessage("<b>second</b>\r\nline two", QString());
        QCOMPARE(PanelText(Get<TFormLogin>("login")), QStringLiteral("<b>second</b>\r\nline two"));
        QCOMPARE(Child<QLabel>(Get<TFormLogin>("login"), "message_label")->textFormat(), Qt::PlainText);
    }

    void panelOverlaysTheTopOfItsScreen()
    {
        Activate(Get<TFormDeposit>("deposit"));
        Get<TFormLogin>("login")->ShowErrorMessage(QString(400, QLatin1Char('x')), QString());
        QWidget* panel = Child(Get<TFormDeposit>("deposit"), "PanelErrorMessage");
        // The panel floats at (10, 5) with 10 pixels of margin on each side; on the 488-wide
        // deposit screen that makes it 468 wide.
        QCOMPARE(panel->geometry().topLeft(), QPoint(10, 5));
        QCOMPARE(panel->width(), Get<TFormDeposit>("deposit")->width() - 20);
        QVERIFY(panel->height() > 0);
        QCOMPARE(Get<TFormDeposit>("deposit")->layout()->indexOf(panel), -1);
        // Not pushed into the layout: the content underneath keeps its place.
        QCOMPARE(Child(Get<TFormDeposit>("deposit"), "ImgQrCode")->size(), QSize(488, 269));
    }

    void hugeMessageIsCutAndThePanelStaysUsable()
    {
        Activate(Get<TFormDashboard>("dashboard"));
        QString text;
        // Each of the 20000 lines is short, but together they are far past MessagePanel::MaxChars.
        for (int i = 0; i < 20000; ++i) text += QStringLiteral("line %1 <i>of</i> a reply\n").arg(i);
        Get<TFormLogin>("login")->ShowErrorMessage(text, QString());
        const QString shown = PanelText(Get<TFormDashboard>("dashboard"));
        // The text is cut to MaxChars characters, the last being U+2026, and everything before it
        // is the start of the original text.
        QCOMPARE(shown.size(), MessagePanel::MaxChars);
        QVERIFY(text.startsWith(shown.chopped(1)));
        QCOMPARE(shown.back(), QChar(0x2026));
        // Within the screen, its text scrolling, its close button on screen and working.
        QWidget* panel = Child(Get<TFormDashboard>("dashboard"), "PanelErrorMessage");
        // Even this long text neither pushes the panel below the screen nor resizes the screen.
        QVERIFY(panel->geometry().bottom() <= Get<TFormDashboard>("dashboard")->height());
        QCOMPARE(Get<TFormDashboard>("dashboard")->size(), QSize(816, 576));
        auto* scroll = Child<QScrollArea>(panel, "message_scroll");
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        auto* close = Child<QPushButton>(panel, "Button2");
        QVERIFY(close->isVisible());
        QVERIFY(panel->rect().contains(close->geometry()));
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!PanelShown(Get<TFormDashboard>("dashboard")));
    }

    void closeButtonHidesOnlyItsOwnPanel()
    {
        Activate(Get<TFormLogin>("login"));
        // A named message also reaches the active login screen, so two panels are open.
        Get<TFormLogin>("login")->ShowErrorMessage("both", "FormLotto");
        QVERIFY(PanelShown(Get<TFormLotto>("lottery")));
        QTest::mouseClick(Child<QPushButton>(Get<TFormLogin>("login"), "Button2"), Qt::LeftButton);
        QVERIFY(!PanelShown(Get<TFormLogin>("login")));
        QVERIFY(PanelShown(Get<TFormLotto>("lottery")));
        Get<TFormLotto>("lottery")->show();
        QTest::mouseClick(Child<QPushButton>(Child(Get<TFormLotto>("lottery"), "PanelErrorMessage"), "Button1"), Qt::LeftButton);
        QVERIFY(!PanelShown(Get<TFormLotto>("lottery")));
    }

    // The seven screens in the loop go back to the dashboard with an empty SettingsReturnTo.
    // Settings and info follow SettingsReturnTo, "login" or "dashboard".
    void closingReturnsToTheRightScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("returnTo");
        QTest::addColumn<QString>("expected");
        for (const char* s :
             {"FormDeposit", "FormInvest", "FormWithdraw", "FormRefferal", "FormSwap", "FormFaucet", "FormLotto"})
            QTest::newRow(s) << s << ""
                             << "FormDashboard";
        QTest::newRow("settings from login") << "FormSetting"
                                             << "login"
                                             << "FormLogin";
        QTest::newRow("settings from dashboard") << "FormSetting"
                                                 << "dashboard"
                                                 << "FormDashboard";
        QTest::newRow("info from login") << "FormInfo"
                                         << "login"
                                         << "FormLogin";
        QTest::newRow("info from dashboard") << "FormInfo"
                                             << "dashboard"
                                             << "FormDashboard";
    }

    void closingReturnsToTheRightScreen()
    {
        QFETCH(QString, screen);
        QFETCH(QString, returnTo);
        QFETCH(QString, expected);
        // Both ways out are tried: close() and a click on btn_back.
        for (bool viaBackControl : {false, true}) {
            // Every screen is hidden first, so the expected screen must be the only visible one
            // afterwards.
            for (QWidget* s : AllScreens()) s->hide();
            State().SettingsReturnTo = returnTo;
            QWidget* w = nullptr;
            for (QWidget* s : AllScreens())
                if (s->objectName() == screen) w = s;
            w->show();
            if (viaBackControl)
                QTest::mouseClick(Child(w, "btn_back"), Qt::LeftButton);
            else
                QVERIFY(w->close());
            QVERIFY(!w->isVisible());
            for (QWidget* s : AllScreens()) QCOMPARE(s->isVisible(), s->objectName() == expected);
        }
    }

    // Closing the dashboard clears LoggedIn and brings the login screen back.
    void closingTheDashboardLogsOut()
    {
        State().LoggedIn = true;
        Get<TFormDashboard>("dashboard")->show();
        QVERIFY(Get<TFormDashboard>("dashboard")->close());
        QVERIFY(!State().LoggedIn);
        QVERIFY(Get<TFormLogin>("login")->isVisible());
        QVERIFY(!Get<TFormDashboard>("dashboard")->isVisible());
    }

    void versionLabelShowsTheFileVersion()
    {
        const QString text = Child<QLabel>(Get<TFormLogin>("login"), "VerApp")->text();
        // The label is "v" followed by the version defined at build time, and it must have four
        // dot-separated numbers.
        QCOMPARE(text, QStringLiteral("v" AMBERVALE_TEST_VERSION));
        QVERIFY(QRegularExpression("^v\\d+\\.\\d+\\.\\d+\\.\\d+$").match(text).hasMatch());
    }

    // The coin icons draw their letters with a font of this machine: a sign no
    // installed font has is drawn as an empty box.
    void everyIconLetterIsInItsFont()
    {
        // Every SVG under the :/icons resource is parsed, and there must be at least one.
        const QStringList icons = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")});
        QVERIFY(!icons.isEmpty());
        int letters = 0;
        for (const QString& name : icons) {
            QFile file(QStringLiteral(":/icons/") + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QXmlStreamReader xml(&file);
            while (!xml.atEnd()) {
                xml.readNext();
                // Only text elements matter; their font-family attribute names the font the
                // letters must exist in.
                if (!xml.isStartElement() || xml.name() != QLatin1String("text")) continue;
                const QFont font(xml.attributes().value(QLatin1String("font-family")).toString());
                const QString text = xml.readElementText();
                const QFontMetrics metrics(font);
                // toUcs4 turns a surrogate pair into a single code point, so each drawn sign is
                // checked once.
                for (const uint ch : text.toUcs4()) {
                    ++letters;
                    QVERIFY2(metrics.inFontUcs4(ch), qPrintable(QStringLiteral("%1: U+%2 is not in \"%3\"")
                                                                    .arg(name)
                                                                    .arg(ch, 4, 16, QLatin1Char('0'))
                                                                    .arg(QFontInfo(font).family())));
                }
            }
            QVERIFY2(!xml.hasError(), qPrintable(name + QStringLiteral(": ") + xml.errorString()));
        }
        // Guards against icons that contain no text at all, which would pass the loop trivially.
        QVERIFY(letters > 0);
    }

    void telegramButtonOpensThroughTheDesktop()
    {
        UrlCatcher catcher;
        // The handler for the "tg" scheme catches the URL instead of handing it to another
        // program.
        QDesktopServices::setUrlHandler("tg", &catcher, "open");
        Get<TFormLogin>("login")->show();
        QTest::mouseClick(Child<QPushButton>(Get<TFormLogin>("login"), "Button3"), Qt::LeftButton);
        // The handler is removed before the checks, because a failed QCOMPARE returns early and
        // would otherwise leave it installed.
        QDesktopServices::unsetUrlHandler("tg");
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls[0].scheme(), QStringLiteral("tg"));
        QCOMPARE(catcher.urls[0].host(), QStringLiteral("resolve"));
        QVERIFY(catcher.urls[0].query().startsWith("domain="));
    }

    void loadingAnimationStopsOnceItsImageIsHidden()
    {
        FrameAnimation* anim = Child<FrameAnimation>(Get<TFormDeposit>("deposit"), "gifload");
        // The animation cycles through 32 frames.
        QCOMPARE(FrameAnimation::FrameCount, 32);
        Get<TFormDeposit>("deposit")->show(); // its show handler starts the animation
        QVERIFY(anim->Enabled());
        const int before = anim->Frame();
        // The frame must advance while the loading image is visible.
        QTRY_VERIFY(anim->Frame() != before);
        Child<QLabel>(Get<TFormDeposit>("deposit"), "LoadingAnim")->hide();
        QTRY_VERIFY(!anim->Enabled());
    }

    void messageClientShowsTheWholeReplyOnTheScreenThatAsked()
    {
        // A separate fake service with one queued reply; scheme and address are combined as "http"
        // + "://host:port/".
        FakeService fake;
        State().ServerScheme = "http";
        State().ServerAddress = "://" + fake.hostPort() + "/";
        fake.enqueue(Reply("Invested: 1,5 <b>DOGE</b>"));
        Activate(Get<TFormInvest>("invest"));
        QVERIFY(Get<TFormInvest>("invest")->SendMessage("invest_coin", {{"a", "invest_coin"}}, nullptr));
        QTRY_VERIFY(PanelShown(Get<TFormInvest>("invest")));
        // The whole reply, markup included, appears as text on the screen that sent the message.
        QCOMPARE(PanelText(Get<TFormInvest>("invest")), QStringLiteral("Invested: 1,5 <b>DOGE</b>"));
    }

    // Each client name is paired with the prefix its transport errors get.
    void transportFailuresShowTheirPrefix_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("account") << "NetHTTPClient1"
                                 << "Error:";
        QTest::newRow("settings") << "NetHTTPClient_c_coin_name"
                                  << "c_coin_name:";
    }

    void transportFailuresShowTheirPrefix()
    {
        QFETCH(QString, client);
        QFETCH(QString, prefix);
        State().ServerScheme = "http";
        State().ServerAddress = QStringLiteral("://127.0.0.1:%1/").arg(ClosedPort());
        Activate(Get<TFormLogin>("login"));
        // The loading image is shown by hand so the test can check that a failure hides it again.
        Child<QLabel>(Get<TFormLogin>("login"), "LoadingAnim")->show();
        auto* http = Service().findChild<HttpClient*>(client);
        QVERIFY(http);
        // The post goes straight to the named client, bypassing any screen.
        http->Post(State().ApiUrl(), {{"a", "x"}});
        QTRY_VERIFY(PanelShown(Get<TFormLogin>("login")));
        QVERIFY(PanelText(Get<TFormLogin>("login")).startsWith(prefix));
        QVERIFY(PanelText(Get<TFormLogin>("login")).size() > prefix.size()); // the description follows directly
        QVERIFY(Child<QLabel>(Get<TFormLogin>("login"), "LoadingAnim")->isHidden());
    }

    // In each row the connect and response timeouts are equal and the user agent is
    // HttpClient::BrowserUserAgent; only the cookie setting varies.
    void clientsCarryTheirOptions()
    {
        struct Row {
            const char* name;
            int timeout;
            bool cookies;
            bool browser;
        };
        const Row rows[] = {
            {"NetHTTPClient1", 30000, false, true},
            {"NetHTTPClient_c_coin_name", 10000, true, true},
            {"NetHTTP_MessageResult", 30000, true, true},
        };
        for (const Row& r : rows) {
            auto* c = Service().findChild<HttpClient*>(r.name);
            QVERIFY2(c, r.name);
            QCOMPARE(c->options().responseTimeoutMs, r.timeout);
            QCOMPARE(c->options().connectTimeoutMs, r.timeout);
            QCOMPARE(c->options().keepCookies, r.cookies);
            QCOMPARE(c->options().userAgent, QByteArray(HttpClient::BrowserUserAgent));
        }
        // The deposit client waits 60000 ms for a response and sets no user agent of its own.
        auto* deposit = Service().findChild<HttpClient*>("NetHTTP_Get_Deposit");
        QVERIFY(deposit);
        QCOMPARE(deposit->options().responseTimeoutMs, 60000);
        QVERIFY(deposit->options().userAgent.isEmpty());
    }
};

AMBERVALE_GUI_TEST_MAIN(FoundationTest)
#include "tst_foundation.moc"
