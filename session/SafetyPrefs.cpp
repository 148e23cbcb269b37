/*
 * Keeps three per-computer safety choices in memory, reads them from a JSON file when constructed,
 * and rewrites the whole file on every change. Each setter first compares the new value with the
 * held one, so an unchanged value neither writes nor signals; a real change is stored first and
 * then announced. The constructor registers the object as the global instance, and the destructor
 * clears that only if it is still the registered one, so a later construction replaces an earlier
 * one.
 */
#include "SafetyPrefs.h"
#include "PasswordChange.h"
#include "PrivateFile.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The most recently constructed instance; null before any exists and after it is destroyed.
SafetyPrefs* g_prefs = nullptr;
}

const QList<int>& SafetyPrefs::LockChoices()
{
    static const QList<int> choices{0, 1, 5, 10, 15, 30, 60};
    return choices;
}

QString SafetyPrefs::DefaultPath()
{
    return privatefile::PathOf(QStringLiteral("safety.json"));
}

SafetyPrefs::SafetyPrefs(QString path, QObject* parent) : QObject(parent), m_path(std::move(path))
{
    setObjectName(QStringLiteral("SafetyPrefs"));
    Load();
    g_prefs = this;
}

SafetyPrefs::~SafetyPrefs()
{
    if (g_prefs == this) g_prefs = nullptr;
}

SafetyPrefs* SafetyPrefs::Instance()
{
    return g_prefs;
}

void SafetyPrefs::Load()
{
    // Anything unreadable keeps the defaults: locking after 10 minutes, figures shown.
    const privatefile::ReadResult file = privatefile::Read(m_path, 64 * 1024);
    if (!file.data) return;
    const QJsonObject o = QJsonDocument::fromJson(*file.data).object();
    const QJsonValue minutes = o.value(QStringLiteral("lock_minutes"));
    // toInt(-1) yields -1 for a fractional number such as 2.5, so that value and any count not
    // offered (such as 7) leave the default of 10 in place.
    if (minutes.isDouble() && LockChoices().contains(minutes.toInt(-1))) m_lockMinutes = minutes.toInt();
    const QJsonValue hide = o.value(QStringLiteral("hide_balances"));
    if (hide.isBool()) m_hideBalances = hide.toBool();
    const QJsonValue madeUp = o.value(QStringLiteral("made_up_password_login"));
    if (madeUp.isString()) m_madeUpPasswordLogin = madeUp.toString();
}

void SafetyPrefs::Store() const
{
    QJsonObject o{{QStringLiteral("lock_minutes"), m_lockMinutes}, {QStringLiteral("hide_balances"), m_hideBalances}};
    // An empty login is left out of the file, and Load accepts only strings, so "no record"
    // survives a round trip.
    if (!m_madeUpPasswordLogin.isEmpty()) o.insert(QStringLiteral("made_up_password_login"), m_madeUpPasswordLogin);
    privatefile::Write(m_path, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool SafetyPrefs::SetLockMinutes(int minutes)
{
    if (!LockChoices().contains(minutes)) return false;
    // An offered but unchanged value counts as success without writing or signalling.
    if (minutes == m_lockMinutes) return true;
    m_lockMinutes = minutes;
    Store();
    emit LockMinutesChanged(minutes);
    return true;
}

void SafetyPrefs::SetHideBalances(bool hide)
{
    if (hide == m_hideBalances) return;
    m_hideBalances = hide;
    Store();
    emit HideBalancesChanged(hide);
}

bool SafetyPrefs::PasswordMadeUp(const QString& login) const
{
    return password::SameLogin(login, m_madeUpPasswordLogin);
}

void SafetyPrefs::SetMadeUpPasswordLogin(const QString& login)
{
    if (login == m_madeUpPasswordLogin) return;
    m_madeUpPasswordLogin = login;
    Store();
    emit MadeUpPasswordLoginChanged(login);
}

void SafetyPrefs::PasswordChosen(const QString& login)
{
    // The record is cleared only when password::SameLogin matches it; clearing stores and emits
    // with an empty login.
    if (PasswordMadeUp(login)) SetMadeUpPasswordLogin(QString());
}
