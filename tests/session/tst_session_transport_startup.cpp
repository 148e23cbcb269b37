// The program's start-up loads no Qt Network: the login window paints first,
// and the network module (with Qt Network) comes in right after. This program
// links the screens as the program does, and nothing else of the network.

#include "Screens.h"
#include "Transport.h"
#include "common/Screen.h"

#include <QEvent>
#include <QFile>
#include <QtTest>

namespace {

bool NetworkMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains("libQt6Network.so");
}

// Notes the first paint of a window, and whether Qt Network was in by then.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool networkAtPaint = false;
    bool moduleAtPaint = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            networkAtPaint = NetworkMapped();
            moduleAtPaint = transport::Loaded() != nullptr;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TransportStartupTest : public QObject {
    Q_OBJECT

private slots:
    void theNetworkComesAfterTheFirstPaint()
    {
        QVERIFY2(!NetworkMapped(), "Qt Network is loaded before the program starts");
        StartScreens();
        QWidget* login = ScreenNamed(QStringLiteral("login"));
        QVERIFY(login);
        PaintWatch watch;
        login->installEventFilter(&watch);
        transport::LoadAfterFirstPaint(login);
        QVERIFY(!transport::Loaded());

        QTRY_VERIFY_WITH_TIMEOUT(transport::Loaded(), 20000);
        QVERIFY(watch.painted);
        QVERIFY(!watch.networkAtPaint);
        QVERIFY(!watch.moduleAtPaint);
        QVERIFY(NetworkMapped());
        login->removeEventFilter(&watch);
        DestroyScreens();
    }
};

QTEST_MAIN(TransportStartupTest)
#include "tst_session_transport_startup.moc"
