#pragma once
// The account-safety choices the user makes on this computer, remembered in
// the data folder ("safety.json", owner-only): the idle time before the client
// locks itself, whether figures are hidden, and which account's password the
// program made up itself (a guest's, which its user never saw). Told through signals.
#include <QObject>

class SafetyPrefs : public QObject {
    Q_OBJECT
public:
    // The idle times offered, in minutes; 0 is "off".
    static const QList<int>& LockChoices();
    static constexpr int DefaultLockMinutes = 10;

    explicit SafetyPrefs(QString path = DefaultPath(), QObject* parent = nullptr);
    ~SafetyPrefs() override;
    static QString DefaultPath();

    // The one alive, or null.
    static SafetyPrefs* Instance();

    int LockMinutes() const { return m_lockMinutes; }
    bool HideBalances() const { return m_hideBalances; }

    // Set, remembered, told; a minute count not offered is refused (false).
    bool SetLockMinutes(int minutes);
    void SetHideBalances(bool hide);

    // The login whose password was made up by the guest entry: its user cannot
    // type it, so nothing may ask for it (the lock). Empty once the password has
    // been changed or another guest took its place.
    QString MadeUpPasswordLogin() const { return m_madeUpPasswordLogin; }
    bool PasswordMadeUp(const QString& login) const;
    void SetMadeUpPasswordLogin(const QString& login);
    // Forgets the record when login is the one it names (its password changed).
    void PasswordChosen(const QString& login);

signals:
    void LockMinutesChanged(int minutes);
    void HideBalancesChanged(bool hide);
    void MadeUpPasswordLoginChanged(const QString& login);

private:
    void Load();
    void Store() const;

    QString m_path;
    int m_lockMinutes = DefaultLockMinutes;
    bool m_hideBalances = false;
    QString m_madeUpPasswordLogin;
};
