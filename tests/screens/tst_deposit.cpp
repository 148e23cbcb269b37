// Deposits: the network picker, the address request and the QR picture a phone can scan.
#include "ScreenTestSupport.h"

#include "Login.h"
#include "QRCode.h"
#include "QrCode.Tools.h"
#include "dashboard.h"
#include "deposit.h"

#include <QClipboard>
#include <QHash>
#include <QListWidget>
#include <QPushButton>
#include <ZXing/ReadBarcode.h>

using namespace support;

namespace {
// Default reply body: Script restores it as the common answer, and qrPictureAtTheDesignSize
// expects its QR grid to have 37 rows.
const QString HexAddress = QStringLiteral("0x52908400098527886e0f7030069857d2e4169ee7"); // 42 characters
// A second answer that differs from HexAddress, so a test can tell which reply reached the screen;
// qrPictureDecodes expects its grid to have 37 rows as well.
const QString MixedAddress = QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2");       // 34 characters

// Returns the text of the first QR code ZXing finds in the picture. Returns an empty QString when
// nothing valid is found, so a blank picture never equals a non-empty address.
QString Decode(const QImage& picture)
{
    // ZXing's Lum format reads one byte per pixel, so the picture is first converted to 8-bit
    // grayscale.
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    // The stride comes from bytesPerLine rather than the width because QImage pads each row to 32
    // bits. A 269-pixel-wide grayscale row takes 272 bytes.
    ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                          int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return QString();
    return QString::fromStdString(result.text());
}

// Checks the rectangle with inclusive bounds, so QRect(259, 0, 10, 269) covers x 259 to 268. Only
// opaque white 0xFFFFFFFF passes. An empty rectangle runs no loop and returns true.
bool AllWhite(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != 0xFFFFFFFF) return false;
    return true;
}
} // namespace

// The fake service answers every request from these fields. The handler and the setters take the
// same mutex, so a reply never mixes parts of two answers.
class DepositTest : public ScreenTest {
    Q_OBJECT
    QString address = HexAddress;
    // Passed as the reply's delayMs, in milliseconds.
    int delayMs = 0;
    // Copied into the reply's dropConnection; per-coin answers always set it back to false.
    bool drop = false;
    // Answers for one coin_get_a value, ahead of the common one: body, delay.
    QHash<QString, QPair<QString, int>> perCoin;
    QMutex mutex;

    // Sets body, delay and drop together. A call with only a body also clears any delay or drop
    // set earlier in the same test.
    void Answer(const QString& body, int delay = 0, bool dropIt = false)
    {
        QMutexLocker lock(&mutex);
        address = body;
        delayMs = delay;
        drop = dropIt;
    }
    // QHash::insert replaces an earlier entry for the same coin.
    void AnswerFor(const QString& coin, const QString& body, int delay)
    {
        QMutexLocker lock(&mutex);
        perCoin.insert(coin, {body, delay});
    }
    QString AddressText() const { return Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "lab_dep_address")->text(); }
    // True once the QR label has no pixmap at all, as opposed to a blank one.
    bool NoQrCode() const { return Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode")->pixmap().isNull(); }
    // Rows are matched against the upper-cased code; if several rows match, the last one stays
    // current. show_full_balance is then called directly instead of waiting on a selection signal.
    void Select(const QString& code)
    {
        auto* list = Child<QListWidget>(Get<TFormDashboard>("dashboard"), "ListBox1");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == code.toUpper()) list->setCurrentRow(i);
        Get<TFormDashboard>("dashboard")->show_full_balance();
    }
    QList<RecordedRequest> Deposits() const { return Requests("get_deposit_address"); }
    // With a network button, the picker frame must be visible before that button is clicked.
    // Without one, the click on ButtonDeposit alone must start the request.
    void Deposit(const QString& code, QPushButton* network = nullptr)
    {
        Activate(Get<TFormDashboard>("dashboard"));
        Select(code);
        QTest::mouseClick(Child<QPushButton>(Get<TFormDashboard>("dashboard"), "ButtonDeposit"), Qt::LeftButton);
        if (network) {
            QVERIFY(Child<QFrame>(Get<TFormDashboard>("dashboard"), "get_network_deposit")->isVisible());
            QTest::mouseClick(network, Qt::LeftButton);
        }
    }

    // Resets the common answer and clears the per-coin table, then installs a handler that starts
    // each reply from the common answer. If the request's coin_get_a value has its own entry, that
    // entry overrides the body and delay and turns the drop off.
    void Script() override
    {
        Answer(HexAddress);
        {
            QMutexLocker lock(&mutex);
            perCoin.clear();
        }
        fake->setHandler([this](const RecordedRequest& request) {
            QMutexLocker lock(&mutex);
            ScriptedReply r;
            r.body = address.toUtf8();
            r.delayMs = delayMs;
            r.dropConnection = drop;
            if (const auto it = perCoin.constFind(request.field("coin_get_a")); it != perCoin.constEnd()) {
                r.body = it->first.toUtf8();
                r.delayMs = it->second;
                r.dropConnection = false;
            }
            return r;
        });
    }
    // UserLogin is set after LogIn, so requests carry "alice" in the "s" field, as
    // mainNetworkCoinAsksNothing checks.
    void Ready() override
    {
        LogIn();
        State().UserLogin = "alice";
    }

private slots:

    void mainNetworkCoinAsksNothing()
    {
        // The 300 ms delay keeps the request pending long enough to see the loading image and
        // animation before the address lands.
        Answer(HexAddress, 300);
        Deposit("btc");
        // btc needs no network choice, so the picker stays hidden and the deposit screen replaces
        // the dashboard.
        QVERIFY(Child<QFrame>(Get<TFormDashboard>("dashboard"), "get_network_deposit")->isHidden());
        QVERIFY(Get<TFormDeposit>("deposit")->isVisible());
        QVERIFY(!Get<TFormDashboard>("dashboard")->isVisible());
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "name_form")->text(), "Coin: " + FullName("btc"));
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "name_network")->text(), QStringLiteral("Network: Main"));
        // The minimum is shown with a comma as the decimal separator and eight decimals.
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "mindep_coin")->text(), QStringLiteral("0,00050000 BTC"));
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "LabBonusDeposit")->text(), QStringLiteral("+3 %"));
        QVERIFY(!Child<QLabel>(Get<TFormDeposit>("deposit"), "LoadingAnim")->isHidden());
        QVERIFY(Child<FrameAnimation>(Get<TFormDeposit>("deposit"), "gifload")->Enabled());
        QTRY_COMPARE(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "lab_dep_address")->text(), HexAddress);
        QVERIFY(Child<QLabel>(Get<TFormDeposit>("deposit"), "LoadingAnim")->isHidden());
        QTRY_VERIFY(!Child<FrameAnimation>(Get<TFormDeposit>("deposit"), "gifload")->Enabled());

        // Exactly one request per deposit opening.
        QCOMPARE(Deposits().size(), 1);
        const RecordedRequest r = Deposits().at(0);
        QStringList names;
        for (const auto& f : r.fields) names << f.first;
        // The comparison is on the ordered list, so field order matters as well as presence.
        QCOMPARE(names, (QStringList{"a", "coin_get_a", "s", "pass", "session"}));
        QCOMPARE(r.field("coin_get_a"), QStringLiteral("btc"));
        QCOMPARE(r.field("s"), QStringLiteral("alice"));
        QCOMPARE(r.field("pass"), State().PassHash);
        QVERIFY(!r.header("User-Agent").contains("Chrome")); // the library's own user agent
        // With no picker, the stored network becomes "Main".
        QCOMPARE(Account().CurrentNetwork(), QStringLiteral("Main"));
    }

    // Each row gives the coin, the network button to click, the caption expected on Button3, the
    // coin_get_a value sent and the network label. For example, usdt with Button6 sends
    // "usdt.trc20" and shows "Network: TRC-20", while usdt with Button3 (OMNI) sends plain "usdt".
    void networkPicker_data()
    {
        QTest::addColumn<QString>("coin");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("firstCaption");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("usdt OMNI") << "usdt"
                                   << "Button3"
                                   << "OMNI"
                                   << "usdt"
                                   << "Network: OMNI";
        QTest::newRow("usdt TRC-20") << "usdt"
                                     << "Button6"
                                     << "OMNI"
                                     << "usdt.trc20"
                                     << "Network: TRC-20";
        QTest::newRow("usdt BEP-20") << "usdt"
                                     << "Button4"
                                     << "OMNI"
                                     << "usdt.bep20"
                                     << "Network: BEP-20";
        QTest::newRow("matic PRC-20") << "matic"
                                      << "Button8"
                                      << "POLYGON"
                                      << "matic.prc20"
                                      << "Network: PRC-20";
        QTest::newRow("shib ERC-20") << "shib"
                                     << "Button5"
                                     << "ETHEREUM"
                                     << "shib.erc20"
                                     << "Network: ERC-20";
        QTest::newRow("shib SOLANA") << "shib"
                                     << "Button7"
                                     << "ETHEREUM"
                                     << "shib.sol"
                                     << "Network: SOLANA";
    }

    // Opening the picker sends nothing. Only Button3's caption changes with the coin, and clicking
    // a network hides the picker and sends one request.
    void networkPicker()
    {
        QFETCH(QString, coin);
        QFETCH(QString, button);
        QFETCH(QString, firstCaption);
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        Activate(Get<TFormDashboard>("dashboard"));
        Select(coin);
        QTest::mouseClick(Child<QPushButton>(Get<TFormDashboard>("dashboard"), "ButtonDeposit"), Qt::LeftButton);
        QVERIFY(Child<QFrame>(Get<TFormDashboard>("dashboard"), "get_network_deposit")->isVisible());
        QCOMPARE(Deposits().size(), 0);
        QStringList captions;
        for (const char* b : {"Button3", "Button4", "Button5", "Button6", "Button7", "Button8"})
            captions << Child<QPushButton>(Child<QFrame>(Get<TFormDashboard>("dashboard"), "get_network_deposit"), b)->text();
        QCOMPARE(captions, (QStringList{firstCaption, "BEP-20", "ERC-20", "TRC-20", "SOLANA", "PRC-20"}));
        QCOMPARE(Child<QLabel>(Get<TFormDashboard>("dashboard"), "Text1")->text(), QStringLiteral("Select the network:"));
        QTest::mouseClick(Child<QPushButton>(Child<QFrame>(Get<TFormDashboard>("dashboard"), "get_network_deposit"), button), Qt::LeftButton);
        QVERIFY(Child<QFrame>(Get<TFormDashboard>("dashboard"), "get_network_deposit")->isHidden());
        // The request goes out asynchronously, so the count is polled.
        QTRY_COMPARE(Deposits().size(), 1);
        QCOMPARE(Deposits().at(0).field("coin_get_a"), sent);
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "name_network")->text(), shown);
    }

    // After shib is picked on ERC-20, a btc deposit must send plain "btc", with no suffix left
    // over from the earlier network.
    void mainNetworkCoinResetsThePickedNetwork()
    {
        Deposit("shib", Child<QPushButton>(Get<TFormDashboard>("dashboard"), "Button5"));
        QTRY_COMPARE(Deposits().size(), 1);
        Get<TFormDeposit>("deposit")->close();
        Deposit("btc");
        QTRY_COMPARE(Deposits().size(), 2);
        QCOMPARE(Deposits().at(1).field("coin_get_a"), QStringLiteral("btc"));
    }

    // Closing the picker through Text2 keeps the network chosen before ("sol" after SOLANA) and
    // sends no new request.
    void closingThePickerKeepsTheNetwork()
    {
        Deposit("usdt", Child<QPushButton>(Get<TFormDashboard>("dashboard"), "Button7"));
        QTRY_COMPARE(Deposits().size(), 1);
        Get<TFormDeposit>("deposit")->close();
        Activate(Get<TFormDashboard>("dashboard"));
        QTest::mouseClick(Child<QPushButton>(Get<TFormDashboard>("dashboard"), "ButtonDeposit"), Qt::LeftButton);
        QTest::mouseClick(Child<ClickableLabel>(Get<TFormDashboard>("dashboard"), "Text2"), Qt::LeftButton);
        QVERIFY(Child<QFrame>(Get<TFormDashboard>("dashboard"), "get_network_deposit")->isHidden());
        QCOMPARE(Account().CurrentNetwork(), QStringLiteral("sol"));
        // Gives a stray request 200 ms to show up before the count is checked.
        QTest::qWait(200);
        QCOMPARE(Deposits().size(), 1);
        // The picker is closed by the next showing of the dashboard too.
        QTest::mouseClick(Child<QPushButton>(Get<TFormDashboard>("dashboard"), "ButtonDeposit"), Qt::LeftButton);
        Get<TFormDashboard>("dashboard")->hide();
        Get<TFormDashboard>("dashboard")->show();
        QVERIFY(Child<QFrame>(Get<TFormDashboard>("dashboard"), "get_network_deposit")->isHidden());
    }

    // Before any address arrives, the label already has its design size of 488 by 269.
    void qrPictureAtTheDesignSize()
    {
        Get<TFormDeposit>("deposit")->show();
        QCOMPARE(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode")->size(), QSize(488, 269));
        Get<TFormDeposit>("deposit")->hide();
        Deposit("eth");
        QTRY_COMPARE(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "lab_dep_address")->text(), HexAddress);
        const QImage picture = Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode")->pixmap().toImage();
        // The picture is square, with a side equal to the label's height of 269. Each module takes
        // 269 / 37 = 7 pixels, and 37 × 7 = 259.
        QCOMPARE(picture.size(), QSize(269, 269));
        QCOMPARE(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode")->alignment(), Qt::AlignCenter);
        QVERIFY(!Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode")->hasScaledContents());

        TQRCodeGrid grid;
        grid.SetData(HexAddress.toStdU16String());
        QCOMPARE(grid.Rows(), 37);
        // 7-pixel modules from the top-left corner; 10 white pixels right and bottom.
        for (int r = 0; r < 37; ++r)
            for (int c = 0; c < 37; ++c) {
                const QRgb expected = grid.IsBlack(r, c) ? 0xFF000000 : 0xFFFFFFFF;
                // Checking the first and last pixel of each 7 × 7 block shows that every module
                // fills its whole block.
                QCOMPARE(picture.pixel(c * 7, r * 7), expected);
                QCOMPARE(picture.pixel(c * 7 + 6, r * 7 + 6), expected);
            }
        QVERIFY(AllWhite(picture, QRect(259, 0, 10, 269)));
        QVERIFY(AllWhite(picture, QRect(0, 259, 269, 10)));
        // The drawn picture must also scan back to the exact address.
        QCOMPARE(Decode(picture), HexAddress);
    }

    void qrPictureDecodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("hex address") << HexAddress;
        QTest::newRow("mixed-case address") << MixedAddress;
        QTest::newRow("memo address") << QStringLiteral("rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe?dt=12345");
    }

    // Each text is served for btc. Both the label and the decoded picture must equal it, including
    // the memo's '?' and '=' characters.
    void qrPictureDecodes()
    {
        QFETCH(QString, text);
        Answer(text);
        Deposit("btc");
        QTRY_COMPARE(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "lab_dep_address")->text(), text);
        QCOMPARE(Decode(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode")->pixmap().toImage()), text);
        TQRCodeGrid grid;
        grid.SetData(text.toStdU16String());
        if (text == MixedAddress) QCOMPARE(grid.Rows(), 37);
    }

    void qrDrawingEdgeCases()
    {
        // A module of 0 pixels leaves the picture white.
        const QImage tiny = TQrCodeTools::Render(HexAddress, 18);
        // 18 / 37 is about 0.49, so the module size rounds to 0 and nothing is drawn.
        QVERIFY(AllWhite(tiny, tiny.rect()));
        // Half to even: 37 modules in 111 pixels is exactly 3.
        const QImage exact = TQrCodeTools::Render(HexAddress, 111);
        QCOMPARE(exact.pixel(4 * 3, 4 * 3), 0xFF000000); // the finder's corner after the quiet zone
        // Pixel (0, 0) lies in the quiet zone and stays white.
        QCOMPARE(exact.pixel(0, 0), 0xFFFFFFFF);
        // The dark module beside the bottom-left finder: row Rows-12, column 12 of the grid.
        const QImage big = TQrCodeTools::Render(HexAddress, 370);
        // 370 / 37 = 10 exactly. The sampled pixel is the centre of module (25, 12), at x 125 and
        // y 255.
        QCOMPARE(big.pixel(12 * 10 + 5, (37 - 12) * 10 + 5), 0xFF000000);
        // Where the rounded module would run past the picture (130 / 37 rounds
        // to 4, 148 pixels), the whole code still fits, quiet zone included, and scans.
        for (const int side : {130, 180, 203}) {
            const QImage picture = TQrCodeTools::Render(HexAddress, side);
            // The expected module is side / 37 truncated. For 130 that gives 3, so every column
            // and row from 33 × 3 = 99 on must be white.
            const int module = side / 37;
            QVERIFY2(AllWhite(picture, QRect(33 * module, 0, side - 33 * module, side)), qPrintable(QString::number(side)));
            QVERIFY2(AllWhite(picture, QRect(0, 33 * module, side, side - 33 * module)), qPrintable(QString::number(side)));
            QCOMPARE(Decode(picture), HexAddress);
        }
    }

    // Both the address label and the QR picture copy on click.
    void clickCopiesTheAddress()
    {
        Deposit("btc");
        QTRY_COMPARE(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "lab_dep_address")->text(), HexAddress);
        Activate(Get<TFormDeposit>("deposit"));
        for (QWidget* target : {static_cast<QWidget*>(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "lab_dep_address")),
                                static_cast<QWidget*>(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode"))}) {
            // The clipboard is refilled and the panel hidden on each pass, so each target must
            // show its own effect.
            QGuiApplication::clipboard()->setText("something else");
            Child<MessagePanel>(Get<TFormDeposit>("deposit"), "PanelErrorMessage")->hide();
            QTest::mouseClick(target, Qt::LeftButton);
            QCOMPARE(QGuiApplication::clipboard()->text(), HexAddress);
            QVERIFY(PanelShown(Get<TFormDeposit>("deposit")));
            QTRY_COMPARE(PanelText(Get<TFormDeposit>("deposit")), "You copied your deposit address: " + HexAddress);
        }
    }

    // An empty body counts as a failure: the deposit screen closes and the dashboard comes back
    // with the message.
    void emptyReplyClosesTheScreen()
    {
        Answer(QString());
        Deposit("btc");
        QTRY_VERIFY(!Get<TFormDeposit>("deposit")->isVisible());
        QVERIFY(Get<TFormDashboard>("dashboard")->isVisible());
        QTRY_COMPARE(PanelText(Get<TFormDashboard>("dashboard")),
                     QStringLiteral("Something went wrong. Try changing the network or coin."));
        QVERIFY(Child<QLabel>(Get<TFormDeposit>("deposit"), "LoadingAnim")->isHidden());
    }

    void emptyReplyAfterTheUserLeftStillShowsTheDashboard()
    {
        // The 400 ms delay leaves time to close the deposit screen and log out before the empty
        // reply arrives.
        Answer(QString(), 400);
        Deposit("btc");
        Get<TFormDeposit>("deposit")->close();
        Activate(Get<TFormDashboard>("dashboard"));
        Get<TFormDashboard>("dashboard")->close(); // logged out: the login screen is in front now
        QVERIFY(Get<TFormLogin>("login")->isVisible());
        Activate(Get<TFormLogin>("login"));
        // The late reply still runs the close handler, which brings the dashboard to the front with the message.
        QTRY_VERIFY(Get<TFormDashboard>("dashboard")->isVisible());
        QTRY_COMPARE(PanelText(Get<TFormDashboard>("dashboard")),
                     QStringLiteral("Something went wrong. Try changing the network or coin."));
        QVERIFY(!Get<TFormDeposit>("deposit")->isVisible());
    }

    // While the next address is awaited the screen names the new coin and shows
    // no address at all: the old one belongs to another coin.
    void secondRequestClearsTheOldAddress()
    {
        // A first successful request fills the label and the picture, so the checks after the
        // second click show that both were cleared.
        Deposit("btc");
        QTRY_COMPARE(AddressText(), HexAddress);
        QVERIFY(!NoQrCode());
        Get<TFormDeposit>("deposit")->close();
        // The 500 ms delay opens the window in which the empty address and missing picture are
        // checked, before the reply lands.
        Answer(MixedAddress, 500);
        Deposit("usdt", Child<QPushButton>(Get<TFormDashboard>("dashboard"), "Button6"));
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "name_form")->text(), "Coin: " + FullName("usdt"));
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "name_network")->text(), QStringLiteral("Network: TRC-20"));
        QCOMPARE(AddressText(), QString());
        QVERIFY(NoQrCode());
        QVERIFY(!Child<QLabel>(Get<TFormDeposit>("deposit"), "LoadingAnim")->isHidden());
        QVERIFY(Child<FrameAnimation>(Get<TFormDeposit>("deposit"), "gifload")->Enabled());
        QTRY_COMPARE(AddressText(), MixedAddress);
        QCOMPARE(Decode(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode")->pixmap().toImage()), MixedAddress);
    }

    // A request that fails (service down, connection dropped) or hangs leaves the
    // address and QR code empty; a failure is said on the deposit screen, and a
    // click copies nothing.
    void failedRequestLeavesNoAddress_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("service down") << "down";
        QTest::newRow("connection dropped") << "dropped";
        QTest::newRow("stuck") << "stuck";
    }
    // The btc request must succeed first, so the empty state later comes from clearing rather than
    // from a fresh screen. "down" points the server at a closed port, "dropped" makes the fake cut
    // the connection, and "stuck" waits 60 s, longer than the test waits.
    void failedRequestLeavesNoAddress()
    {
        QFETCH(QString, failure);
        Deposit("btc");
        QTRY_COMPARE(AddressText(), HexAddress);
        Get<TFormDeposit>("deposit")->close();
        if (failure == "down") State().ServerAddress = QStringLiteral("://127.0.0.1:%1/").arg(ClosedPort());
        if (failure == "dropped") Answer(QString(), 0, true);
        if (failure == "stuck") Answer(MixedAddress, 60000);
        // With the clipboard empty, the check after the click shows whether anything was copied.
        QGuiApplication::clipboard()->clear();
        Deposit("eth");
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "name_form")->text(), "Coin: " + FullName("eth"));
        if (failure == "stuck") {
            // For "stuck", the test waits until the eth request is recorded, then 300 ms more, and
            // the loading image must still be up.
            QTRY_COMPARE(Deposits().size(), 2);
            QTest::qWait(300);
            QVERIFY(!Child<QLabel>(Get<TFormDeposit>("deposit"), "LoadingAnim")->isHidden());
        } else {
            // A refused or dropped connection may take a while to surface, hence the 15 s limit.
            QTRY_VERIFY_WITH_TIMEOUT(PanelShown(Get<TFormDeposit>("deposit")), 15000);
            QVERIFY(PanelText(Get<TFormDeposit>("deposit")).startsWith("Error:"));
            QVERIFY(Child<QLabel>(Get<TFormDeposit>("deposit"), "LoadingAnim")->isHidden());
        }
        QCOMPARE(AddressText(), QString());
        QVERIFY(NoQrCode());
        Click(Get<TFormDeposit>("deposit"), "lab_dep_address");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QVERIFY(!PanelText(Get<TFormDeposit>("deposit")).startsWith("You copied"));
    }

    // An answer for a coin the user has left behind never lands under the next
    // coin's name, whichever arrives first.
    void lateAnswerForAnEarlierCoinIsIgnored()
    {
        // btc answers after 1500 ms and eth at once, so eth's reply lands first.
        AnswerFor("btc", HexAddress, 1500);
        AnswerFor("eth", MixedAddress, 0);
        Deposit("btc");
        // Waiting until the btc request is recorded guarantees its late answer will really come
        // in.
        QTRY_COMPARE(Deposits().size(), 1);
        Get<TFormDeposit>("deposit")->close();
        Deposit("eth");
        QTRY_COMPARE(AddressText(), MixedAddress);
        // The btc answer comes in after this: the screen still shows eth's.
        QTest::qWait(3000);
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "name_form")->text(), "Coin: " + FullName("eth"));
        QCOMPARE(AddressText(), MixedAddress);
        QCOMPARE(Decode(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode")->pixmap().toImage()), MixedAddress);
        QVERIFY(!PanelShown(Get<TFormDeposit>("deposit")));
    }

    // The first two rows still fit in a QR code. 3000 characters do not, so that row expects a
    // blank picture.
    void oddRepliesAreShownAsPlainText_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("fits");
        QTest::newRow("line breaks") << "Address:\r\nbc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh\r\n" << true;
        QTest::newRow("html") << "<b>Service</b> <a href='x'>unavailable</a>" << true;
        QTest::newRow("3000 characters") << QString(3000, QLatin1Char('z')) << false;
    }

    void oddRepliesAreShownAsPlainText()
    {
        QFETCH(QString, body);
        QFETCH(bool, fits);
        Answer(body);
        Deposit("btc");
        QTRY_COMPARE(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "lab_dep_address")->text(), body);
        QCOMPARE(Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "lab_dep_address")->textFormat(), Qt::PlainText);
        const QImage picture = Child<ClickableLabel>(Get<TFormDeposit>("deposit"), "ImgQrCode")->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(269, 269));
        // A fitting body gives a picture with dark pixels; an oversized one leaves it all white.
        QCOMPARE(AllWhite(picture, picture.rect()), !fits);
        // Even a 3000-character body leaves the window at 488 by 488.
        QCOMPARE(Get<TFormDeposit>("deposit")->size(), QSize(488, 488));
    }

    void transportFailureStopsTheAnimationAndSaysSo()
    {
        // Nothing listens on ClosedPort(), so the request fails at the transport level.
        State().ServerAddress = QStringLiteral("://127.0.0.1:%1/").arg(ClosedPort());
        Deposit("btc");
        QTRY_VERIFY(Child<QLabel>(Get<TFormDeposit>("deposit"), "LoadingAnim")->isHidden());
        QVERIFY(PanelShown(Get<TFormDeposit>("deposit")));
        QVERIFY(PanelText(Get<TFormDeposit>("deposit")).startsWith("Error:"));
    }

    void missingMinimumIsReportedAndNothingSent()
    {
        // Without a Mindep_btc limit, the screen still opens on the Main network but reports an
        // error instead of sending.
        ChangeLimits([](QJsonObject& limits) { limits.remove("Mindep_btc"); });
        Deposit("btc");
        QVERIFY(Get<TFormDeposit>("deposit")->isVisible());
        QCOMPARE(Child<QLabel>(Get<TFormDeposit>("deposit"), "name_network")->text(), QStringLiteral("Network: Main"));
        QVERIFY(PanelShown(Get<TFormDeposit>("deposit")));
        QVERIFY(PanelText(Get<TFormDeposit>("deposit")).startsWith("Error Get_Deposit_Address: "));
        // Gives a request 200 ms to appear before the count must still be zero.
        QTest::qWait(200);
        QCOMPARE(Deposits().size(), 0);
    }
};

AMBERVALE_GUI_TEST_MAIN(DepositTest)
#include "tst_deposit.moc"
