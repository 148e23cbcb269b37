/*
 * Security tab of a screen: it shows the auto-lock and hide-balances preferences and the
 * two-factor code setup inside a scroll area. The two preference controls read SafetyPrefs at
 * construction and write every change back. Hide-balances also follows changes made elsewhere.
 * Two-factor setup is a chain: SetupClick posts a setup request, SetupAnswered shows the QR code,
 * key and code field, and EnableClick sends the typed code. DisableClick sends the password's
 * digest with a code. Refresh decides which rows are visible from the login state, the account's
 * two-factor flag and whether the password was made up. It runs at start, on every account change
 * and when the made-up-password record changes.
 */
#include "SecurityTab.h"

#include "AccountModel.h"
#include "AppState.h"
#include "Digest.h"
#include "QrCode.Tools.h"
#include "SafetyPrefs.h"
#include "ServiceClient.h"
#include "TwoFactor.h"
#include "common/Screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// 0 reads "Off" and 60 reads "1 hour". Other values are counted in minutes, so 15 reads "15
// minutes" and 120 reads "120 minutes".
QString LockCaption(int minutes)
{
    if (minutes == 0) return QStringLiteral("Off");
    if (minutes == 1) return QStringLiteral("1 minute");
    if (minutes == 60) return QStringLiteral("1 hour");
    return QStringLiteral("%1 minutes").arg(minutes);
}

QLineEdit* CodeField(QWidget* parent, const QString& name, const QString& accessible)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setPlaceholderText(QStringLiteral("6-digit code"));
    e->setMaxLength(6);
    // These are only hints to the input method. The field itself accepts any six characters, and
    // CleanCode's result decides whether a code was given.
    e->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    e->setAccessibleName(accessible);
    return e;
}

} // namespace

SecurityTab::SecurityTab(Screen* screen) : m_screen(screen)
{
    setObjectName(QStringLiteral("security"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAccessibleName(QStringLiteral("Security"));
    // Not a Tab stop of its own: it scrolls to whichever of its controls has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* form = new QFormLayout(body);

    m_lock = new QComboBox(body);
    m_lock->setObjectName(QStringLiteral("AutoLockList"));
    m_lock->setAccessibleName(QStringLiteral("Lock after"));
    // Each item carries its minutes as data, which the handler below stores and findData looks up.
    for (int minutes : SafetyPrefs::LockChoices()) m_lock->addItem(LockCaption(minutes), minutes);
    form->addRow(QStringLiteral("Lock after:"), m_lock);
    // Refresh shows this note only for a logged-in user whose password the program made up.
    m_lockNote = new QLabel(
        QStringLiteral("This guest account's password was made up by the program, so the client does not lock it."),
        body);
    m_lockNote->setObjectName(QStringLiteral("AutoLockNote"));
    m_lockNote->setTextFormat(Qt::PlainText);
    m_lockNote->setWordWrap(true);
    m_lockNote->setProperty("secondary", true);
    form->addRow(m_lockNote);

    m_hide = new QCheckBox(QStringLiteral("Hide balances"), body);
    m_hide->setObjectName(QStringLiteral("HideBalances"));
    form->addRow(m_hide);

    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("TwofaStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    form->addRow(m_status);

    m_setup = new QPushButton(QStringLiteral("Set up two-factor codes"), body);
    m_setup->setObjectName(QStringLiteral("TwofaSetup"));
    form->addRow(m_setup);
    m_qr = new QLabel(body);
    m_qr->setObjectName(QStringLiteral("TwofaQr"));
    // The fixed size sets the QR picture's size: at a device pixel ratio of 2 Generate renders 360
    // by 360 pixels.
    m_qr->setFixedSize(180, 180);
    m_qr->setAccessibleName(QStringLiteral("QR code for the authenticator app"));
    form->addRow(m_qr);
    m_secret = new QLabel(body);
    m_secret->setObjectName(QStringLiteral("TwofaSecret"));
    m_secret->setTextFormat(Qt::PlainText);
    m_secret->setWordWrap(true);
    // Selectable so the key can be copied into an authenticator app by hand.
    m_secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form->addRow(m_secret);
    m_code = CodeField(body, QStringLiteral("TwofaCode"), QStringLiteral("Code to turn two-factor codes on"));
    m_enable = new QPushButton(QStringLiteral("Turn on"), body);
    m_enable->setObjectName(QStringLiteral("TwofaEnable"));
    form->addRow(m_code, m_enable);

    m_offPass = new QLineEdit(body);
    m_offPass->setObjectName(QStringLiteral("TwofaPass"));
    m_offPass->setEchoMode(QLineEdit::Password);
    m_offPass->setPlaceholderText(QStringLiteral("Password"));
    m_offPass->setAccessibleName(QStringLiteral("Password"));
    form->addRow(m_offPass);
    m_offCode = CodeField(body, QStringLiteral("TwofaOffCode"), QStringLiteral("Code to turn two-factor codes off"));
    m_disable = new QPushButton(QStringLiteral("Turn off"), body);
    m_disable->setObjectName(QStringLiteral("TwofaDisable"));
    form->addRow(m_offCode, m_disable);

    if (SafetyPrefs* prefs = SafetyPrefs::Instance()) {
        // findData gives -1 when the saved minutes are not among the choices, and the first choice
        // is then shown.
        m_lock->setCurrentIndex(std::max(0, m_lock->findData(prefs->LockMinutes())));
        m_hide->setChecked(prefs->HideBalances());
        connect(prefs, &SafetyPrefs::HideBalancesChanged, m_hide, &QCheckBox::setChecked);
        connect(prefs, &SafetyPrefs::MadeUpPasswordLoginChanged, this, &SecurityTab::Refresh);
    }
    // Connected after the saved values are loaded, so loading them does not write them back.
    connect(m_lock, &QComboBox::currentIndexChanged, this, [this] {
        if (SafetyPrefs* prefs = SafetyPrefs::Instance()) prefs->SetLockMinutes(m_lock->currentData().toInt());
    });
    connect(m_hide, &QCheckBox::toggled, this, [](bool on) {
        if (SafetyPrefs* prefs = SafetyPrefs::Instance()) prefs->SetHideBalances(on);
    });
    connect(m_setup, &QPushButton::clicked, this, &SecurityTab::SetupClick);
    connect(m_enable, &QPushButton::clicked, this, &SecurityTab::EnableClick);
    connect(m_disable, &QPushButton::clicked, this, &SecurityTab::DisableClick);
    connect(&Account(), &AccountModel::AccountChanged, this, &SecurityTab::Refresh);
    // Setup widgets start hidden, then Refresh sets the remaining rows for the current login.
    ForgetSetup();
    Refresh();
}

void SecurityTab::Refresh()
{
    const bool in = State().LoggedIn;
    const bool on = in && Account().TwoFactorOn();
    const SafetyPrefs* prefs = SafetyPrefs::Instance();
    const bool madeUp = in && prefs && prefs->PasswordMadeUp(State().UserLogin);
    // The lock cannot be changed for a made-up password, and the note explains why.
    m_lock->setEnabled(!madeUp);
    m_lockNote->setVisible(madeUp);
    if (!in)
        m_status->setText(QStringLiteral("Log in to set up two-factor codes."));
    else if (on)
        m_status->setText(QStringLiteral("Two-factor codes are on: withdrawals and password changes ask for a code."));
    else
        m_status->setText(QStringLiteral("Two-factor codes are off."));
    m_setup->setVisible(in && !on);
    m_offPass->setVisible(on);
    m_offCode->setVisible(on);
    m_disable->setVisible(on);
    // An open setup survives only while the user is logged in with codes off. Logging out or
    // turning codes on clears the shown key.
    if (on || !in) ForgetSetup();
}

void SecurityTab::ForgetSetup()
{
    // The secret is shown only until codes are on (or the setup is left).
    m_qr->clear();
    m_qr->hide();
    m_secret->clear();
    m_secret->hide();
    m_code->clear();
    m_code->hide();
    m_enable->hide();
}

void SecurityTab::SetupClick()
{
    const AppState& st = State();
    // The QPointer lets the reply skip re-enabling a button that no longer exists.
    const QPointer<QPushButton> button = m_setup;
    const bool sent = Service().Post(
        QStringLiteral("twofa_setup"), ServiceClient::Channel::Message, st.SecureApiUrl(),
        twofa::SetupFields(st.UserLogin, st.PassHash, digest::Gen_New_Session()), this,
        [this, button](const HttpClient::Outcome& outcome) {
            if (button) button->setEnabled(true);
            if (!outcome.ok) {
                m_screen->ShowMessage(QStringLiteral("MessageResult:") + outcome.description);
                return;
            }
            SetupAnswered(outcome.body);
        });
    // The button is disabled only when the request was actually sent; the callback enables it
    // again on success or failure.
    if (sent) m_setup->setEnabled(false);
}

void SecurityTab::SetupAnswered(const QString& body)
{
    const std::optional<twofa::Setup> setup = twofa::ParseSetup(body);
    if (!setup) {
        // A refusal is a text ("Already on: ..."); anything else is not shown as a code.
        ForgetSetup();
        // A text refusal is shown as the service wrote it. A JSON body that does not parse as a
        // setup gets a generic message instead.
        m_screen->ShowMessage(body.startsWith(QLatin1Char('{')) ? QStringLiteral("The service's answer is not a setup.")
                                                                : body);
        return;
    }
    m_qr->show();
    TQrCodeTools::Generate(setup->uri, m_qr);
    m_secret->setText(QStringLiteral("Scan the code with your authenticator app, or type this key: ") + setup->secret);
    m_secret->show();
    m_code->show();
    m_enable->show();
    // Focus moves to the code field so the user can type the app's code straight away.
    m_code->setFocus(Qt::OtherFocusReason);
}

void SecurityTab::EnableClick()
{
    const QString code = twofa::CleanCode(m_code->text());
    if (code.isEmpty()) {
        m_screen->ShowMessage(QStringLiteral("Type the 6-digit code from your authenticator app."));
        return;
    }
    const AppState& st = State();
    m_screen->SendMessage(QStringLiteral("twofa_enable"),
                          twofa::EnableFields(st.UserLogin, st.PassHash, code, digest::Gen_New_Session()), m_enable,
                          [this](const QString& reply) {
                              // Only a "Done:" reply ends the setup. The account refresh then lets
                              // Refresh see codes on and switch to the turn-off rows.
                              if (reply.startsWith(QLatin1String("Done:"))) {
                                  ForgetSetup();
                                  Service().RefreshAccount();
                              }
                          });
}

void SecurityTab::DisableClick()
{
    const QString code = twofa::CleanCode(m_offCode->text());
    // The password is checked before the code, so an empty password is reported first.
    if (m_offPass->text().isEmpty()) {
        m_screen->ShowMessage(QStringLiteral("Enter the password"));
        return;
    }
    if (code.isEmpty()) {
        m_screen->ShowMessage(QStringLiteral("Type the 6-digit code from your authenticator app."));
        return;
    }
    const AppState& st = State();
    // The digest is taken before both fields are cleared, so the typed password does not stay in
    // the form while the request is out.
    const QString digest = digest::MD5(m_offPass->text());
    m_offPass->clear();
    m_offCode->clear();
    m_screen->SendMessage(QStringLiteral("twofa_disable"),
                          twofa::DisableFields(st.UserLogin, digest, code, digest::Gen_New_Session()), m_disable,
                          [](const QString& reply) {
                              if (reply.startsWith(QLatin1String("Done:"))) Service().RefreshAccount();
                          });
}
