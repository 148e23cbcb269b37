/*
 * Login screen: it builds the form, loads any remembered credentials shortly after each showing,
 * and composes the settings and account requests that the service client carries. A settings reply
 * sets ServerLoadPercent to 100. An account reply is sorted by its first character: "{" is an
 * accepted account, "T" schedules an automatic re-login with growing delays, and any other text
 * logs out. The three buttons set PassHash and the remember and guest flags, then call
 * CheckBalance. The reply handler consumes those flags, so typed credentials are saved only once
 * the service accepts them. Registration fields stay hidden until the first click on BtnReg.
 */
#include "Login.h"

#include "AccountModel.h"
#include "AppState.h"
#include "BuildConfig.h"
#include "Credentials.h"
#include "Digest.h"
#include "HttpClient.h"
#include "Json.h"
#include "Requests.h"
#include "SafetyPrefs.h"
#include "ServiceClient.h"
#include "pictures/Pictures.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace {
constexpr auto TelegramLink = "tg://resolve?domain=ambervale";
} // namespace

TFormLogin::TFormLogin(QWidget* parent) : Screen(parent)
{
    ui.setupUi(this);
    // Drawn at build time: the first paint needs no SVG plugin (the form sets no pixmap).
    ui.Image1->setPixmap(pictures::LoginHeader(devicePixelRatioF()));
    ui.Image5->setPixmap(pictures::InfoIcon(devicePixelRatioF()));
    {
        // The symbol at the end of the community button's text is drawn as our
        // own picture, so the first paint needs no emoji font.
        QString shown = ui.Button3->text();
        while (!shown.isEmpty() && shown.back().isSurrogate()) shown.chop(1);
        // The loop drops every trailing UTF-16 surrogate unit, so a symbol made of a surrogate
        // pair is removed whole. DrawAs gets the remaining text together with the picture.
        ui.Button3->DrawAs(shown, pictures::Alien(devicePixelRatioF()));
    }
    InitScreen();

    // FormShow starts this timer, so remembered credentials and settings are fetched 500 ms after
    // the screen is shown.
    ShowTimer = new QTimer(this);
    ShowTimer->setSingleShot(true);
    ShowTimer->setInterval(500);
    connect(ShowTimer, &QTimer::timeout, this, &TFormLogin::ShowTimerTimer);
    // Its delay is set at each start by ScheduleRelogin from the current streak.
    ReloginTimer = new QTimer(this);
    ReloginTimer->setSingleShot(true);
    // A coarse timer may fire 5 % early: the back-off promises whole seconds.
    ReloginTimer->setTimerType(Qt::PreciseTimer);
    // A re-login follows the login button's path and reuses the hash already in PassHash.
    connect(ReloginTimer, &QTimer::timeout, this, [this] { BtnLoginClick(this); });

    // The login screen composes the account and settings requests (it holds
    // the typed login); the service client carries them.
    ServiceClient& service = Service();
    HttpClient* account = service.Client(ServiceClient::Channel::Account);
    HttpClient* settings = service.Client(ServiceClient::Channel::Settings);
    // The account client's signals carry the replies to refreshes, which CheckBalance posts
    // without a callback of its own.
    connect(account, &HttpClient::RequestCompleted, this, &TFormLogin::NetHTTPClient1RequestCompleted);
    connect(account, &HttpClient::RequestError, this, &TFormLogin::NetHTTPClient1RequestError);
    connect(settings, &HttpClient::RequestCompleted, this, &TFormLogin::NetHTTPClient_c_coin_nameRequestCompleted);
    connect(settings, &HttpClient::RequestError, this, &TFormLogin::NetHTTPClient_c_coin_nameRequestError);
    // A refresh passes byUser false, so it skips the one-at-a-time login post and does not disable
    // the buttons.
    connect(&service, &ServiceClient::AccountRefreshWanted, this, [this] { CheckBalance(QStringLiteral("useraccount")); });

    connect(ui.BtnLogin, &QPushButton::clicked, this, [this] { BtnLoginClick(ui.BtnLogin); });
    connect(ui.BtnReg, &QPushButton::clicked, this, &TFormLogin::BtnRegClick);
    connect(ui.BtnGuest, &QPushButton::clicked, this, &TFormLogin::BtnGuestClick);
    connect(ui.PassEdit, &QLineEdit::textChanged, this, &TFormLogin::PassEditChange);
    connect(ui.CheckBox1, &QCheckBox::toggled, this, &TFormLogin::CheckBox1Change);
    connect(ui.Text1, &ClickableLabel::clicked, this, &TFormLogin::PrivacyPolicyTextClick);
    connect(ui.S, &ClickableLabel::clicked, this, &TFormLogin::SClick);
    connect(ui.Image5, &ClickableLabel::clicked, this, &TFormLogin::Image5Click);
    connect(ui.Button3, &QPushButton::clicked, this, &TFormLogin::Button3Click);

    FormCreate();
}

void TFormLogin::FormCreate()
{
    SetRegistrationFieldsVisible(false);
    ui.WebBrowser1->hide(); // never shown and given no address: nothing loads behind the user's back
    ui.VerApp->setText(QStringLiteral("v") + ReadFileVersion());
}

void TFormLogin::FormShow()
{
    ShowLoading();
    ShowTimer->start();
}

void TFormLogin::ShowTimerTimer()
{
    ShowTimer->stop(); // once per showing
    SaveOpenWallet(QStringLiteral("open"));
    HideLoading();
    // ServerLoadPercent stays 0 until a settings reply arrives and drops back to 0 on a settings
    // error, so settings are asked for again on each showing until they have loaded.
    if (State().ServerLoadPercent == 0) c_name_coin();
}

void TFormLogin::FormCloseQuery(bool& CanClose)
{
    CanClose = true;
    QCoreApplication::quit(); // the main window: closing it ends the program
}

void TFormLogin::SetRegistrationFieldsVisible(bool visible)
{
    for (QWidget* w :
         {static_cast<QWidget*>(ui.RePassEdit), static_cast<QWidget*>(ui.Label1), static_cast<QWidget*>(ui.InvCode),
          static_cast<QWidget*>(ui.Label2), static_cast<QWidget*>(ui.CheckBox1), static_cast<QWidget*>(ui.Text1)})
        w->setVisible(visible);
}

// ---- helpers shared by every screen ----

void TFormLogin::ShowErrorMessage(const QString& mes, const QString& formname)
{
    ::ShowMessage(mes, formname);
}

QString TFormLogin::MD5(const QString& texto) const
{
    return digest::MD5(texto);
}

QString TFormLogin::Gen_New_Session() const
{
    return digest::Gen_New_Session();
}

void TFormLogin::launchBrowser(const QString& myURL)
{
    QDesktopServices::openUrl(QUrl(myURL)); // the result is of no use to the user here
}

QString TFormLogin::ReadFileVersion()
{
    return QStringLiteral(AMBERVALE_VERSION);
}

quint32 TFormLogin::GuestNumber()
{
    return QRandomGenerator::system()->bounded(1000000000u);
}

// ---- platform settings ----

void TFormLogin::c_name_coin()
{
    // One settings request is posted per action, here a single one; the reply handlers hide the
    // loading shown below.
    static const QStringList actions{QStringLiteral("all_json_setting")};
    for (const QString& action : actions)
        Service().Client(ServiceClient::Channel::Settings)->Post(State().ApiUrl(), api::Settings(action, Gen_New_Session()));
    ShowLoading();
}

void TFormLogin::NetHTTPClient_c_coin_nameRequestCompleted(const QString& body)
{
    Guard(QStringLiteral("Error Client_c_coin_nameRequest: "), [&] {
        // An empty reply throws inside Guard, so loading is not hidden and the load is not marked
        // complete.
        if (body.isEmpty()) throw json::JsonError(QStringLiteral("the reply is empty"));
        // A reply that is not JSON is not applied, yet the load still counts as complete.
        if (body.startsWith(QLatin1Char('{'))) {
            Account().ApplySettings(json::ParseObject(body));
        }
        HideLoading();
        State().ServerLoadPercent = 100;
        // AutoLoginPending is set when an account reply arrives before the settings. The login is
        // sent first and the flag cleared after, so this reply starts at most one login.
        if (!State().PassHash.isEmpty() && State().AutoLoginPending == 1) {
            BtnLoginClick(this);
            State().AutoLoginPending = 0;
        }
    });
}

void TFormLogin::NetHTTPClient_c_coin_nameRequestError(const QString& description)
{
    State().SwitchSchemeAfterSettingsFailure(); // the account request keeps its scheme
    State().ServerLoadPercent = 0;
    HideLoading();
    ShowErrorMessage(QStringLiteral("c_coin_name:") + description, QString());
}

// ---- the account request ----

void TFormLogin::CheckBalance(const QString& com, bool byUser)
{
    AppState& st = State();
    st.UserLogin = ui.LoginEdit->text();
    // The fields are built before the check, with the login read from the edit at the time of the
    // call.
    const FormFields fields = api::Account(com, ui.InvCode->text(), st.UserLogin, st.PassHash, Gen_New_Session());
    // Outside registration BtnLoginClick and PassEditChange keep both fields equal, so in practice
    // only a mistyped registration stops here. The check applies to refreshes as well.
    if (ui.RePassEdit->text() != ui.PassEdit->text()) {
        m_rememberOnAccept = false;
        HideLoading(); // nothing is awaited
        ShowErrorMessage(QStringLiteral("Check if the password is written correctly"), QString());
        return;
    }
    if (!byUser) {
        Service().Client(ServiceClient::Channel::Account)->Post(st.SecureApiUrl(), fields);
        return;
    }
    // Post returns false when a login is already out. In that case nothing is sent and the buttons
    // keep their state. The callback re-enables them before passing the outcome to the same
    // handlers the refresh uses.
    const bool sent = Service().Post(QStringLiteral("login"), ServiceClient::Channel::Account, st.SecureApiUrl(),
                                     fields, this, [this](const HttpClient::Outcome& outcome) {
                                         SetAccountButtonsEnabled(true);
                                         if (outcome.ok)
                                             NetHTTPClient1RequestCompleted(outcome.body);
                                         else
                                             NetHTTPClient1RequestError(outcome.description);
                                     });
    if (sent) SetAccountButtonsEnabled(false);
}

void TFormLogin::SetAccountButtonsEnabled(bool enabled)
{
    // BtnReg's state is saved before it is disabled. If the privacy box was unchecked, BtnReg
    // stays disabled after the answer. CheckBox1Change updates the saved state while a login is
    // out.
    if (!enabled) m_regEnabled = ui.BtnReg->isEnabled();
    ui.BtnLogin->setEnabled(enabled);
    ui.BtnGuest->setEnabled(enabled);
    ui.BtnReg->setEnabled(enabled && m_regEnabled);
}

void TFormLogin::NetHTTPClient1RequestCompleted(const QString& body)
{
    Guard(QStringLiteral("Error Client1Request: "), [&] {
        AppState& st = State();
        // An account answer that arrives before the settings is not used as a login.
        if (st.ServerLoadPercent < 100) {
            // The service answered over the starting scheme, so it is back: fetch
            // the settings there and log in as soon as they arrive, without a
            // second click.
            ShowErrorMessage(QStringLiteral("Wait for the server to fully load and try again"), QString());
            st.ReturnToStartingScheme();
            if (!st.PassHash.isEmpty()) st.AutoLoginPending = 1;
            c_name_coin();
            return;
        }
        HideLoading();
        if (body.isEmpty()) throw json::JsonError(QStringLiteral("the reply is empty"));
        // Any reply that gets this far and does not start with "T" resets the back-off. An empty
        // reply throws before this point and leaves the streak as it was.
        if (!body.startsWith(QLatin1Char('T'))) m_reloginStreak = 0;
        // Both flags are read and cleared together, so they apply to this one reply only. A later
        // refresh reply never saves credentials.
        const bool remember = std::exchange(m_rememberOnAccept, false);
        const bool guest = std::exchange(m_guestOnAccept, false);
        if (body.startsWith(QLatin1Char('{'))) {
            const QJsonObject account = json::ParseObject(body);
            // Written only once the service took them: a refused attempt must
            // not replace the way back into the account last used.
            if (remember) SaveOpenWallet(QStringLiteral("save"));
            st.LoggedIn = true;
            // Records that this login's password was made up by the program, which SecurityTab
            // reads to disable the lock choice.
            if (remember && guest)
                if (SafetyPrefs* prefs = SafetyPrefs::Instance()) prefs->SetMadeUpPasswordLogin(st.UserLogin);
            ParseJsonUserAcc(account);
            // A failed derivation keeps the screens as they are: opening the dashboard
            // would replace its message with a later step's "member not found".
            if (!m_snapshotFailed && (IsShown(QStringLiteral("dashboard")) || isVisible())) OpenWalletFunc();
        } else if (body.startsWith(QLatin1Char('T'))) {
            // ScheduleRelogin returns early while a re-login is already waiting, so a burst of "T"
            // replies advances the streak only once.
            ScheduleRelogin();
            ShowErrorMessage(body, QStringLiteral("FormDashboard"));
        } else {
            // OpenWalletFunc then shows this screen and hides the dashboard.
            st.LoggedIn = false;
            OpenWalletFunc();
            ShowErrorMessage(body, QString());
        }
    });
}

int TFormLogin::ReloginDelayMs(int streak)
{
    // The clamp keeps the shift from overflowing. Streak 0 gives 1000 ms, 3 gives 8000, 6 gives
    // 64000 capped to 60000, and 10 is clamped to 6 and also gives 60000.
    return std::min(1000 << std::clamp(streak, 0, 6), 60000);
}

void TFormLogin::ScheduleRelogin()
{
    if (ReloginTimer->isActive()) return; // one re-login at a time, however many "T" replies arrive
    ReloginTimer->start(ReloginDelayMs(m_reloginStreak));
    // The streak grows only when a re-login is actually scheduled.
    ++m_reloginStreak;
}

void TFormLogin::NetHTTPClient1RequestError(const QString& description)
{
    // A failed request must not let a later reply save the credentials that were typed.
    m_rememberOnAccept = false;
    HideLoading();
    ShowErrorMessage(QStringLiteral("Error:") + description, QString());
}

void TFormLogin::OpenWalletFunc()
{
    // A logged-in user goes to the dashboard. Otherwise this screen comes back and any existing
    // dashboard is hidden.
    if (State().LoggedIn) {
        Open(QStringLiteral("dashboard"));
    } else {
        show();
        if (Screen* dashboard = ScreenByName(QStringLiteral("dashboard"))) dashboard->hide();
    }
}

void TFormLogin::ParseJsonUserAcc(const QJsonObject& account)
{
    // Set before Guard and cleared only if TakeSnapshot returns without throwing. When not logged
    // in nothing is taken, but the flag is still cleared.
    m_snapshotFailed = true;
    Guard(QStringLiteral("Error ParseJsonUserAcc: "), [&] {
        // The dashboard redraws from the model.
        if (State().LoggedIn) Account().TakeSnapshot(account);
        m_snapshotFailed = false;
    });
}

// ---- remembered credentials ----

void TFormLogin::SaveOpenWallet(const QString& com)
{
    const QString path = credentials::FilePath();
    if (com == QLatin1String("save")) {
        credentials::Save(path, State().UserLogin, State().PassHash);
    } else if (com == QLatin1String("open")) {
        // Login and password hash are each optional. The guest button is hidden only when the
        // loaded credentials are complete.
        const credentials::Loaded loaded = credentials::Open(path);
        if (loaded.login) ui.LoginEdit->setText(*loaded.login);
        if (loaded.pass) State().PassHash = *loaded.pass;
        if (loaded.complete()) ui.BtnGuest->hide();
    }
}

// ---- buttons ----

void TFormLogin::BtnLoginClick(QObject* Sender)
{
    Q_UNUSED(Sender);
    // A hash already held, whether remembered or from an earlier attempt, is reused.
    // PassEditChange clears it when the user types, so a new password is hashed here.
    if (State().PassHash.isEmpty()) State().PassHash = MD5(ui.PassEdit->text());
    // Copying the password makes CheckBalance's comparison pass on a plain login.
    ui.RePassEdit->setText(ui.PassEdit->text());
    SetRegistrationFieldsVisible(false);
    ShowLoading();
    m_rememberOnAccept = true;
    m_guestOnAccept = false;
    CheckBalance(QStringLiteral("useraccount"), true);
}

void TFormLogin::BtnRegClick()
{
    // The first click only reveals the registration fields with an empty repeat field; the second
    // click registers.
    if (ui.RePassEdit->isHidden()) {
        ui.RePassEdit->clear();
        SetRegistrationFieldsVisible(true);
        return;
    }
    // Registration always hashes the typed password, even if a remembered hash is held.
    State().PassHash = MD5(ui.PassEdit->text());
    ShowLoading();
    m_rememberOnAccept = true;
    m_guestOnAccept = false;
    CheckBalance(QStringLiteral("tg_new_user"), true);
}

void TFormLogin::BtnGuestClick()
{
    // Two separate draws: one for the login name and one as the seed of the password, which is
    // "pass" followed by that seed's MD5.
    ui.LoginEdit->setText(QStringLiteral("Guest") + QString::number(GuestNumber()));
    ui.PassEdit->setText(QStringLiteral("pass") + MD5(QString::number(GuestNumber())));
    ui.RePassEdit->setText(ui.PassEdit->text());
    State().PassHash = MD5(ui.PassEdit->text());
    ShowLoading();
    m_rememberOnAccept = true;
    m_guestOnAccept = true;
    CheckBalance(QStringLiteral("tg_new_user"), true);
}

void TFormLogin::PassEditChange()
{
    State().PassHash.clear();
    // While the registration fields are hidden, the repeat field follows the password so
    // CheckBalance's comparison holds.
    if (ui.RePassEdit->isHidden()) ui.RePassEdit->setText(ui.PassEdit->text());
}

void TFormLogin::CheckBox1Change()
{
    // While a login is out the button stays disabled and takes this state after.
    if (Service().Busy(QStringLiteral("login")))
        m_regEnabled = ui.CheckBox1->isChecked();
    else
        ui.BtnReg->setEnabled(ui.CheckBox1->isChecked());
}

void TFormLogin::MakePrivacyPanel()
{
    // The panel is built once and then shown and hidden.
    if (m_privacyPanel) return;
    m_privacyPanel = new QFrame(this);
    m_privacyPanel->setObjectName(QStringLiteral("PanelPrivacyPolicy"));
    // The fixed geometry only sets the size; PrivacyPolicyTextClick centres the panel before each
    // showing.
    m_privacyPanel->setGeometry(30, 30, 516, 464);
    m_privacyPanel->setAccessibleName(QStringLiteral("Privacy policy"));
    auto* layout = new QVBoxLayout(m_privacyPanel);
    layout->setObjectName(QStringLiteral("PrivacyLayout"));
    layout->setContentsMargins(10, 10, 10, 10);
    m_privacyText = new QPlainTextEdit(m_privacyPanel);
    m_privacyText->setObjectName(QStringLiteral("Memo"));
    m_privacyText->setReadOnly(true);
    m_privacyText->setAccessibleName(QStringLiteral("Privacy policy text"));
    layout->addWidget(m_privacyText);
    auto* close = new QPushButton(QStringLiteral("\u274CClose"), m_privacyPanel);
    close->setObjectName(QStringLiteral("Button1"));
    close->setAccessibleName(QStringLiteral("Close the privacy policy"));
    close->setAccessibleDescription(QStringLiteral("Enter or Escape closes it too"));
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, this, &TFormLogin::Button1Click);
    m_privacyPanel->hide();
    AddModalPanel(m_privacyPanel, m_privacyText, close, close);
}

void TFormLogin::PrivacyPolicyTextClick()
{
    MakePrivacyPanel();
    // The file is read only while the text is empty. If it cannot be opened, the panel shows empty
    // and the next opening tries again.
    if (m_privacyText->document()->isEmpty()) {
        // Laid out on first reading, not at start: a long text costs start-up time.
        QFile terms(QStringLiteral(":/terms.txt"));
        if (terms.open(QIODevice::ReadOnly)) m_privacyText->setPlainText(QString::fromUtf8(terms.readAll()));
    }
    CentreIn(m_privacyPanel, rect());
    m_privacyPanel->show();
}

void TFormLogin::Button1Click()
{
    // The panel may not exist yet if the policy was never opened.
    if (m_privacyPanel) m_privacyPanel->hide();
}

void TFormLogin::SClick()
{
    Open(QStringLiteral("settings"));
}

void TFormLogin::Image5Click()
{
    Open(QStringLiteral("info"));
}

void TFormLogin::Button3Click()
{
    launchBrowser(QString::fromLatin1(TelegramLink));
}
