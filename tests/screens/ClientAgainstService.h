#pragma once
// The real client against the real service: screens found as the user meets
// them (by object name), a login typed into the login screen.
#include "AppState.h"
#include "ScreenTestSupport.h"
#include "ServiceHarness.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace support {

inline QWidget* TopScreen(const char* objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(objectName)) return w;
    qFatal("no screen named %s", objectName);
}

// Fresh screens pointed at the service; u logs in through the login screen
// and the dashboard is up afterwards (or the test has failed).
inline void LogInThroughScreens(const svc::Service& service, const svc::User& u)
{
    FreshScreens(nullptr);
    State().ServerScheme = QStringLiteral("https");
    State().ServerAddress = QStringLiteral("://127.0.0.1:%1/").arg(service.port());
    QWidget* login = TopScreen("FormLogin");
    login->show();
    login->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(State().ServerLoadPercent, 100, 20000);
    QTest::keyClicks(Child<QLineEdit>(login, "LoginEdit"), u.login);
    QTest::keyClicks(Child<QLineEdit>(login, "PassEdit"), u.password);
    QTest::mouseClick(Child<QPushButton>(login, "BtnLogin"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(TopScreen("FormDashboard")->isVisible(), 20000);
}

// Clicks the dashboard's row of a coin, as the user picks it.
inline void ClickCoinRow(const QString& code)
{
    auto* list = Child<QListWidget>(TopScreen("FormDashboard"), "ListBox1");
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == code.toUpper()) {
            list->setCurrentRow(i);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
            return;
        }
    QFAIL("coin not in the list");
}

} // namespace support
