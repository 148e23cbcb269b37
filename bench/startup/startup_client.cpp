// The program's start-up exactly as main() does it, ending at the login window's first paint.
#include "FirstPaintExit.h"
#include "Screens.h"
#include "Transport.h"
#include "common/Screen.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // --login-only: the login screen alone, as a native start makes it before its
    // first paint. Under valgrind the start-up's 300 ms fallback would make the
    // other ten screens first, which no native start does (callgrind counts).
    if (argc > 1 && qstrcmp(argv[1], "--login-only") == 0) {
        CreateLoginScreen();
        ScreenNamed("login")->show();
    } else {
        StartScreens();
    }
    transport::LoadAfterFirstPaint(ScreenNamed("login"));
    // Installed last, so it sees the first paint before the start-up does and
    // the clock stops before the other screens are made.
    startup_bench::FirstPaintExit exitAtPaint(ScreenNamed("login"), sinceMain);
    return app.exec();
}
