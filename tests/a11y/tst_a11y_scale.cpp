// The screens on a magnified desktop: run at a scale factor of 2 and 144 dpi
// (a11y.scale sets both). Pictures are drawn in the screen's own pixels, not
// drawn at 1x and stretched, and text follows the desktop's font size.
#include "QrCode.Tools.h"
#include "ScreenTestSupport.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTableView>

using support::Child;
using support::Get;
using support::Reply;

namespace {

// How much the picture changes from one pixel to the next (alpha and grey
// together): a picture stretched from fewer pixels has softer edges and less of it.
double EdgeEnergy(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 1; x < image.width(); ++x) {
            const QRgb a = image.pixel(x - 1, y), b = image.pixel(x, y);
            sum += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qGray(a) - qGray(b));
        }
    return sum;
}

// Pixels that are neither black nor white: a QR code stretched smoothly has them at its edges.
int GreyPixels(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(image.pixel(x, y));
            if (g != 0 && g != 255) ++n;
        }
    return n;
}

} // namespace

class ScaleTest : public support::ScreenTest {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The case only means something on a magnified desktop.
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        QCOMPARE(qgetenv("QT_FONT_DPI"), QByteArray("144"));
    }

    void iconsAreDrawnAtTheScreensScale_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("svg");
        QTest::newRow("back") << "deposit" << "btn_back" << ":/icons/back.svg";
        QTest::newRow("swap between the coins") << "swap" << "Image2" << ":/icons/swap.svg";
        QTest::newRow("menu: settings") << "dashboard" << "setting_btn" << ":/icons/settings.svg";
        QTest::newRow("menu: activity") << "dashboard" << "activity_btn" << ":/icons/activity.svg";
        QTest::newRow("activity: back") << "activity" << "btn_back" << ":/icons/back.svg";
    }
    void iconsAreDrawnAtTheScreensScale()
    {
        QFETCH(QString, screen);
        QFETCH(QString, label);
        QFETCH(QString, svg);
        QWidget* s = Get<QWidget>(screen);
        s->show();
        auto* picture = Child<QLabel>(s, label);
        QVERIFY(QTest::qWaitForWindowExposed(s));
        const QSize logical = picture->size();
        QVERIFY(!logical.isEmpty());
        QCOMPARE(picture->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(picture->pixmap().size(), logical * 2);

        // What the user sees, against the drawing rendered straight at that size.
        const QImage shown = picture->grab().toImage();
        QCOMPARE(shown.size(), logical * 2);
        QImage direct(logical * 2, QImage::Format_ARGB32_Premultiplied);
        direct.fill(s->palette().window().color());
        {
            QPainter p(&direct);
            QSvgRenderer(svg).render(&p);
        }
        const double sharp = EdgeEnergy(direct);
        QVERIFY(sharp > 0);
        QVERIFY2(EdgeEnergy(shown) > 0.9 * sharp,
                 qPrintable(QStringLiteral("edges %1 against %2 when drawn at this scale").arg(EdgeEnergy(shown)).arg(sharp)));
        s->hide();
    }

    void qrModulesHaveHardEdges()
    {
        QLabel label;
        label.resize(269, 269);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        const QString text = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");
        TQrCodeTools::Generate(text, &label);
        QCOMPARE(label.pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(label.pixmap().size(), QSize(538, 538));
        const QImage shown = label.grab().toImage();
        QCOMPARE(GreyPixels(shown), 0);
        // Same modules as at 1x, each twice as many pixels across: the top-left
        // finder's dark corner row runs 7 modules.
        const QImage drawn = label.pixmap().toImage();
        int corner = 0;
        while (corner < drawn.height() && qGray(drawn.pixel(corner, corner)) == 255) ++corner;
        int run = 0;
        while (corner + run < drawn.width() && qGray(drawn.pixel(corner + run, corner)) == 0) ++run;
        QCOMPARE(run % 7, 0);
        QVERIFY(run / 7 >= 14); // 538 / 37 rows: modules of 14 or 15 device pixels, not 7 stretched
    }

    // The two-factor setup's QR code, drawn from the service's otpauth URI, is
    // as crisp as the deposit address's.
    void twoFactorQrHasHardEdges()
    {
        const QString secret = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
        const QJsonObject setup{
            {QStringLiteral("uri"), QStringLiteral("otpauth://totp/Ambervale:user%40example.com?secret=") + secret},
            {QStringLiteral("secret"), secret}};
        fake->setActionReply(QStringLiteral("twofa_setup"), Reply(support::Json(setup)));
        LogIn();
        QWidget* settings = Get<QWidget>("settings");
        settings->show();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        auto* tabs = Child<QTabWidget>(settings, "TabControl1");
        tabs->setCurrentWidget(Child(settings, "security"));
        Click(settings, "TwofaSetup");
        auto* qr = Child<QLabel>(settings, "TwofaQr");
        QTRY_VERIFY_WITH_TIMEOUT(!qr->pixmap().isNull(), 20000);
        QCOMPARE(qr->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(qr->pixmap().size(), qr->size() * 2);
        QCOMPARE(GreyPixels(qr->grab().toImage()), 0);
        // Modules a whole number of device pixels wide: the finder's dark row is 7 of them.
        const QImage drawn = qr->pixmap().toImage();
        int corner = 0;
        while (corner < drawn.height() && qGray(drawn.pixel(corner, corner)) == 255) ++corner;
        int run = 0;
        while (corner + run < drawn.width() && qGray(drawn.pixel(corner + run, corner)) == 0) ++run;
        QVERIFY2(run > 0 && run % 7 == 0, qPrintable(QStringLiteral("finder row of %1 px").arg(run)));
        settings->hide();
    }

    void textFollowsTheDesktopFontSize_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        QTest::newRow("login field") << "login" << "LoginEdit";
        QTest::newRow("login button") << "login" << "BtnLogin";
        QTest::newRow("history table") << "activity" << "table_history";
        QTest::newRow("export button") << "activity" << "btn_export";
        QTest::newRow("coin filter") << "activity" << "combo_coin";
        QTest::newRow("lock time") << "settings" << "AutoLockList";
        QTest::newRow("two-factor setup") << "settings" << "TwofaSetup";
        QTest::newRow("two-factor status") << "settings" << "TwofaStatus";
    }
    void textFollowsTheDesktopFontSize()
    {
        // 13 px at 96 dpi; at 144 dpi the same setting is half as large again.
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QWidget* s = Get<QWidget>(screen);
        s->show();
        QWidget* w = Child(s, control);
        w->ensurePolished();
        const int pixels = QFontInfo(w->font()).pixelSize();
        QVERIFY2(pixels >= 19, qPrintable(QStringLiteral("%1: %2 px").arg(control).arg(pixels)));
        s->hide();
    }

    // The history's rows are as tall as the larger text needs.
    void historyRowsFitTheirText()
    {
        QWidget* activity = Get<QWidget>("activity");
        activity->show();
        auto* table = Child<QTableView>(activity, "table_history");
        table->ensurePolished();
        const int needed = QFontMetrics(table->font()).height();
        QVERIFY2(needed >= 19, qPrintable(QStringLiteral("text %1 px high").arg(needed)));
        QVERIFY2(table->verticalHeader()->defaultSectionSize() >= needed,
                 qPrintable(QStringLiteral("rows %1 px for text %2 px high")
                                .arg(table->verticalHeader()->defaultSectionSize())
                                .arg(needed)));
        activity->hide();
    }
};

AMBERVALE_GUI_TEST_MAIN(ScaleTest)
#include "tst_a11y_scale.moc"
