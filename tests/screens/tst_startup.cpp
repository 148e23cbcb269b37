// What the login window needs for its first paint: its pictures come drawn from
// our SVGs at the size it shows them, no SVG image plugin is loaded before the
// window has painted, the message panel has no style sheet of its own, the
// loading indicator's frames come drawn, and the window paints with the first
// part of the style sheet exactly as it looks with the whole of it; the
// privacy panel it keeps hidden is made after that paint.
#include "ScreenTestSupport.h"

#include "common/FrameAnimation.h"
#include "Login.h"
#include "pictures/LoadingFrame.h"
#include "pictures/Pictures.h"

#include <QFile>
#include <QFontInfo>
#include <QMap>
#include <QPushButton>
#include <QPainter>
#include <QSvgRenderer>

#include <functional>

using namespace support;

namespace {

// Whether a library whose path contains part is mapped into this process now.
bool Mapped(const QByteArray& part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains(part);
}

// What one control of a window looks like: where it is and its pixels.
struct Look {
    QRect geometry;
    QImage pixels;
};

// The named controls the window shows, as they look now; not the loading
// animation, which turns, nor the focused control, whose cursor blinks.
QMap<QString, Look> Looks(QWidget* window)
{
    QMap<QString, Look> looks;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || !w->isVisible() || w->hasFocus()) continue;
        if (w->objectName() == QLatin1String("LoadingAnim")) continue;
        looks.insert(w->objectName(), {QRect(w->mapTo(window, QPoint()), w->size()), w->grab().toImage()});
    }
    return looks;
}

// Notes, at the window's first paint, whether the SVG image plugin was loaded by
// then, and how the window's controls look (on the next turn of the event loop,
// before the start-up makes the other screens).
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    bool painted = false;
    bool svgPluginLoaded = false;
    QString styleSheet; // the application's, when the window was painted
    bool privacyPanelMade = true;
    QMap<QString, Look> looks;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            svgPluginLoaded = Mapped("imageformats/libqsvg");
            styleSheet = qApp->styleSheet();
            privacyPanelMade = m_window->findChild<QWidget*>(QStringLiteral("PanelPrivacyPolicy")) != nullptr;
            QMetaObject::invokeMethod(this, [this] { looks = Looks(m_window); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_window;
};

// The SVG drawn stretched over width x height, as the window shows it.
QImage DrawSvg(const QString& path, int width, int height)
{
    QSvgRenderer svg(path);
    if (!svg.isValid()) qFatal("cannot read %s", qPrintable(path));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

// The largest difference of one channel between two images of the same size.
int LargestDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])), std::abs(qBlue(p[col]) - qBlue(q[col])),
                                std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
    return largest;
}

using PictureFn = std::function<QPixmap(qreal)>;

} // namespace

Q_DECLARE_METATYPE(PictureFn)

class StartupTest : public ScreenTest {
    Q_OBJECT
    bool m_painted = false;
    bool m_svgPluginAtFirstPaint = true;
    QString m_styleAtFirstPaint;
    bool m_privacyPanelAtFirstPaint = true;
    QMap<QString, Look> m_looksAtFirstPaint;

private slots:
    // The program's own start-up, before any case makes fresh screens.
    void initTestCase()
    {
        QVERIFY2(!Mapped("imageformats/libqsvg"), "loaded before the start-up began");
        StartScreens();
        FirstPaintProbe probe(Get<TFormLogin>("login"));
        QTRY_VERIFY_WITH_TIMEOUT(probe.painted, 30000);
        m_painted = probe.painted;
        m_svgPluginAtFirstPaint = probe.svgPluginLoaded;
        m_styleAtFirstPaint = probe.styleSheet;
        m_privacyPanelAtFirstPaint = probe.privacyPanelMade;
        // The other screens follow the first paint; they may use SVG icons.
        QTRY_VERIFY_WITH_TIMEOUT(ScreenNamed(QStringLiteral("lottery")) != nullptr, 30000);
        m_looksAtFirstPaint = probe.looks;
    }

    // The window paints first with part of the style sheet; once the whole sheet
    // is in (the other screens are made), every control it showed is where it was
    // and looks the same, pixel for pixel.
    void loginWindowLooksTheSameWithTheWholeStyleSheet()
    {
        QFile file(QStringLiteral(":/style.qss"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(qApp->styleSheet(), QString::fromUtf8(file.readAll()));
        QVERIFY2(m_styleAtFirstPaint.size() < qApp->styleSheet().size(), "painted with the whole sheet");

        auto* login = Get<TFormLogin>("login");
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login));
        QVERIFY(m_looksAtFirstPaint.size() >= 10); // the header, labels, edits and buttons
        const QMap<QString, Look> now = Looks(login);
        for (auto it = m_looksAtFirstPaint.cbegin(); it != m_looksAtFirstPaint.cend(); ++it) {
            QVERIFY2(now.contains(it.key()), qPrintable(it.key()));
            const Look& later = now[it.key()];
            QCOMPARE(later.geometry, it->geometry);
            QVERIFY2(LargestDifference(later.pixels, it->pixels) == 0, qPrintable(it.key()));
        }
    }

    // The privacy panel, hidden until the user opens the policy, is made after
    // the window's first paint, with the other screens, and is there hidden.
    void privacyPanelIsMadeAfterTheFirstPaint()
    {
        QVERIFY(!m_privacyPanelAtFirstPaint);
        auto* panel = Child<QFrame>(Get<TFormLogin>("login"), "PanelPrivacyPolicy");
        QVERIFY(panel->isHidden());
        QCOMPARE(Child<QPushButton>(panel, "Button1")->accessibleName(), QStringLiteral("Close the privacy policy"));
    }

    // The loading indicator shows frames drawn at build time; they are what
    // its drawing gives, frame by frame.
    void loadingFramesAreTheDrawingsOfEachFrame_data()
    {
        QTest::addColumn<int>("frame");
        for (int f : {0, 1, FrameAnimation::FrameCount / 2, FrameAnimation::FrameCount - 1})
            QTest::addRow("frame %d", f) << f;
    }
    void loadingFramesAreTheDrawingsOfEachFrame()
    {
        QFETCH(int, frame);
        const int side = pictures::LoadingFrameSide;
        QImage drawn(side, side, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        pictures::DrawLoadingFrame(painter, frame, FrameAnimation::FrameCount);
        painter.end();
        const QImage shown = pictures::LoadingFrame(frame, FrameAnimation::FrameCount).toImage();
        QCOMPARE(shown.size(), drawn.size());
        QCOMPARE(LargestDifference(shown, drawn), 0);
        // Something is drawn, and the frames differ as the ring turns.
        int covered = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) covered += qAlpha(drawn.pixel(x, y)) > 0;
        QVERIFY2(covered > 50, qPrintable(QString::number(covered)));
        const QImage next = pictures::LoadingFrame((frame + 1) % FrameAnimation::FrameCount,
                                                   FrameAnimation::FrameCount).toImage();
        QVERIFY(LargestDifference(shown, next) > 0);
    }

    void loginWindowPaintsWithoutTheSvgPlugin()
    {
        QVERIFY(m_painted);
        QVERIFY(!m_svgPluginAtFirstPaint);
    }

    void picturesAreTheSvgsDrawnAtTheShownSize_data()
    {
        QTest::addColumn<PictureFn>("picture");
        QTest::addColumn<QString>("svg");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<qreal>("ratio");
        const PictureFn header = pictures::LoginHeader;
        const PictureFn info = pictures::InfoIcon;
        QTest::newRow("header 1x") << header << ":/icons/header.svg" << QSize(576, 110) << 1.0;
        QTest::newRow("header 2x") << header << ":/icons/header.svg" << QSize(576, 110) << 2.0;
        QTest::newRow("header 1.5x uses 2x") << header << ":/icons/header.svg" << QSize(576, 110) << 1.5;
        QTest::newRow("info 1x") << info << ":/icons/info.svg" << QSize(32, 32) << 1.0;
        QTest::newRow("info 2x") << info << ":/icons/info.svg" << QSize(32, 32) << 2.0;
        const PictureFn alien = pictures::Alien;
        QTest::newRow("alien 1x") << alien << ":/icons/alien.svg" << QSize(16, 16) << 1.0;
        QTest::newRow("alien 2x") << alien << ":/icons/alien.svg" << QSize(16, 16) << 2.0;
    }
    void picturesAreTheSvgsDrawnAtTheShownSize()
    {
        QFETCH(PictureFn, picture);
        QFETCH(QString, svg);
        QFETCH(QSize, shown);
        QFETCH(qreal, ratio);
        const QPixmap pixmap = picture(ratio);
        const int scale = ratio > 1.0 ? 2 : 1;
        QCOMPARE(pixmap.devicePixelRatio(), qreal(scale));
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), shown);
        QCOMPARE(pixmap.size(), shown * scale);
        QVERIFY2(LargestDifference(pixmap.toImage(), DrawSvg(svg, shown.width() * scale, shown.height() * scale)) <= 2,
                 "the picture is not the SVG drawn at this size");
    }

    // The login window shows them at the size they were drawn at: no scaling at paint.
    void loginWindowShowsThePictures()
    {
        auto* login = Get<TFormLogin>("login");
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login));
        const struct {
            const char* name;
            QPixmap expected;
        } shown[] = {{"Image1", pictures::LoginHeader(1.0)}, {"Image5", pictures::InfoIcon(1.0)}};
        for (const auto& s : shown) {
            auto* label = Child<QLabel>(login, s.name);
            QCOMPARE(label->size(), s.expected.size());
            QCOMPARE(LargestDifference(label->pixmap().toImage(), s.expected.toImage()), 0);
            // What the label paints, without the controls laid over the header.
            QImage painted(label->size(), QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            label->render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
            QCOMPARE(LargestDifference(painted, s.expected.toImage()), 0);
        }
    }

    // The community button keeps its whole text for whoever reads it, but its
    // symbol is our picture drawn after the word: no emoji font is needed to
    // measure or paint it.
    void communityButtonDrawsItsSymbolAsOurPicture()
    {
        auto* login = Get<TFormLogin>("login");
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login));
        auto* button = Child<QPushButton>(login, "Button3");
        QCOMPARE(button->text(), QStringLiteral("Telegram\U0001F47E"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Telegram"));
        // Wide enough for the word and the picture, measured without the symbol.
        const int word = button->fontMetrics().horizontalAdvance(QStringLiteral("Telegram"));
        QVERIFY2(button->width() >= word + 16, qPrintable(QString::number(button->width())));
        const QImage shot = button->grab().toImage();
        const QImage alien = pictures::Alien(shot.devicePixelRatio()).toImage();
        // The picture's body colour shows on the button, right of its centre
        // (after the word), and only there.
        const QColor body(0x5B, 0x2D, 0xB8);
        int left = shot.width(), right = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == body) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        QVERIFY2(right >= 0, "the picture is not on the button");
        QVERIFY2(left > shot.width() / 2, qPrintable(QString::number(left)));
        QVERIFY(right - left + 1 <= alien.width());
        // And the word is drawn in the button's text colour left of it.
        const QColor text = button->palette().color(QPalette::ButtonText);
        bool wordDrawn = false;
        for (int y = 0; y < shot.height() && !wordDrawn; ++y)
            for (int x = 0; x < left && !wordDrawn; ++x) wordDrawn = shot.pixelColor(x, y) == text;
        QVERIFY(wordDrawn);
    }

    // Texts measured before the style sheet applies use the font it gives
    // every widget, so one font engine serves both.
    void applicationFontIsTheStyleSheetSize()
    {
        auto* login = Get<TFormLogin>("login");
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login));
        const QFontInfo app(QApplication::font());
        auto* edit = Child<QLineEdit>(login, "LoginEdit");
        QCOMPARE(QFontInfo(edit->font()).pixelSize(), app.pixelSize());
    }

    // The panel every screen carries takes its look from the application's style
    // alone (a style sheet of its own is parsed and polished again per screen),
    // and its text still lies on the panel's own background.
    void messagePanelTakesItsLookFromTheApplicationStyle()
    {
        auto* login = Get<TFormLogin>("login");
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login));
        auto* panel = Child<MessagePanel>(login, "PanelErrorMessage");
        QVERIFY(panel->styleSheet().isEmpty());
        for (QWidget* w : panel->findChildren<QWidget*>())
            QVERIFY2(w->styleSheet().isEmpty(), qPrintable(w->objectName()));

        login->ShowErrorMessage(QStringLiteral("short"), QString());
        QVERIFY(PanelShown(login));
        const QImage shot = panel->grab().toImage();
        const QColor panelColour(0x2A, 0x2F, 0x3D);
        // Inside the border, beside the panel's frame, in the text's area and left of the centred word.
        auto* label = Child<QLabel>(panel, "message_label");
        const QPoint inText = label->mapTo(panel, QPoint(4, label->height() / 2));
        QCOMPARE(shot.pixelColor(inText * shot.devicePixelRatio()), panelColour);
        QCOMPARE(shot.pixelColor(QPoint(4, panel->height() / 2) * shot.devicePixelRatio()), panelColour);
    }

    // The text of a message shown can be selected with the mouse, to be copied
    // (the panel's label becomes selectable when it first shows).
    void shownMessageCanBeSelectedWithTheMouse()
    {
        auto* login = Get<TFormLogin>("login");
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login));
        const QString message = QStringLiteral("Reference 4711 was refused");
        login->ShowErrorMessage(message, QString());
        QVERIFY(PanelShown(login));
        auto* label = Child<QLabel>(Child<MessagePanel>(login, "PanelErrorMessage"), "message_label");
        QVERIFY(!label->hasSelectedText());
        // A drag along the first line, from left of the centred text to right of it.
        const int y = label->contentsRect().top() + label->fontMetrics().height() / 2;
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(1, y));
        QTest::mouseMove(label, QPoint(label->width() / 2, y));
        QTest::mouseMove(label, QPoint(label->width() - 2, y));
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() - 2, y));
        QCOMPARE(label->selectedText(), message);
    }
};

AMBERVALE_GUI_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
