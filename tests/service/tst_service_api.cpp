// Answer shapes of every action and path of the real service, with the
// client's own field lists; hostile fields; caps; throttling; the log.
#include "ServiceHarness.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <QFile>
#include <QRegularExpression>

using namespace svc;

namespace {

// Form body from the client's fields, with one field's value replaced by raw
// bytes (which a QString could not carry: NUL, invalid UTF-8).
std::string WithRawField(const FormFields& fields, const QString& name, const QByteArray& raw, bool drop = false)
{
    // Builds the body by hand in the order of the client's fields, so that only the named field
    // differs from a normal request. QByteArray::toPercentEncoding turns every byte of the raw
    // value into text that survives the form, so a NUL becomes %00 and a stray UTF-8 lead byte
    // becomes %C3. With drop set, the named field is left out entirely, which is not the same as
    // sending it with an empty value. If no field has that name, the body is the client's fields
    // unchanged.
    QByteArray out;
    for (const auto& [n, v] : fields) {
        if (n == name && drop) continue;
        // The '&' goes only between pairs, so the body never starts with a separator.
        if (!out.isEmpty()) out += '&';
        out += form::EncodeComponent(n) + '=';
        // Only the named field takes the raw bytes; every other value keeps the client's own
        // encoding.
        out += n == name ? raw.toPercentEncoding() : form::EncodeComponent(v);
    }
    return out.toStdString();
}

bool IsPlainText(const Response& r)
{
    // Requires that an answer arrived and is non-empty, and rejects a first byte of '{' or '[' (a
    // JSON object or array). An empty body is therefore not plain text, which keeps it apart from
    // the empty failure body of the deposit-address action.
    return r.ok && !r.body.empty() && r.body[0] != '{' && r.body[0] != '[';
}

} // namespace

// The slots share one Service, started in initTestCase and restarted by the slots that stop it.
// Only slowClientsAreCutOff starts an instance of its own.
class ServiceApiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Service> m_service;
    // Filled by post() and by hostileFields. cleanupTestCase checks it once, after every slot has
    // run.
    QStringList m_texts; // every text reply seen, for the "T" rule

    Response post(Client& c, const FormFields& f)
    {
        Response r = c.post(f);
        // Records every reply that arrived and is not a JSON object, empty bodies included.
        // Requests sent with c.post directly, such as the deposit failure cases, bypass this
        // helper and are not recorded.
        if (r.ok && (r.body.empty() || r.body[0] != '{')) m_texts << r.text();
        return r;
    }

private slots:
    void initTestCase()
    {
        // On a PostgreSQL run with no cluster named, this skips the run before any service or
        // database is created.
        SVC_REQUIRE_STORE();
        m_service = std::make_unique<Service>();
    }
    void cleanupTestCase()
    {
        // No text reply of this whole run began with "T" (the client would log in again at once).
        for (const QString& t : m_texts) QVERIFY2(!t.startsWith('T'), qPrintable(t));
        // The 'T' check proves little over a handful of replies, so the run must have seen more
        // than 30 of them.
        QVERIFY(m_texts.size() > 30);
        // Runs the service's verify command on the same data folder and store, after every slot
        // and every restart.
        QVERIFY(m_service->verify());
    }

    void settingsShape()
    {
        Client c = m_service->client();
        const Response r = c.post(api::Settings("all_json_setting", FreshToken()));
        QVERIFY(r.ok);
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
        QVERIFY(o.value("min_withdraw_coin").isObject());
        const QJsonObject limits = o.value("min_withdraw_coin").toObject();
        bool isInt = false;
        // The withdrawal percentage must parse as an integer, not a decimal.
        limits.value("perc_withdraw").toString().toInt(&isInt);
        QVERIFY(isInt);
        QVERIFY(!limits.value("bonus_deposit").toString().isEmpty());
        const QJsonArray names = o.value("arr_name_coin").toArray();
        const QJsonArray fullNames = o.value("arr_fullname_coin").toArray();
        // The coin lists must match Coins() in size and in order, so index i names the same coin
        // in both.
        QCOMPARE(names.size(), Coins().size());
        QCOMPARE(fullNames.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            const QString c = names.at(i).toString();
            QCOMPARE(c, Coins().at(i));
            QVERIFY(!fullNames.at(i).toString().isEmpty());
            // Each per-coin minimum is a plain decimal: digits with an optional fraction, and no
            // sign, exponent or comma.
            QVERIFY2(QRegularExpression("^[0-9]+(\\.[0-9]+)?$").match(limits.value(c).toString()).hasMatch(),
                     qPrintable(c));
            QVERIFY(
                QRegularExpression("^[0-9]+(\\.[0-9]+)?$").match(limits.value("Mindep_" + c).toString()).hasMatch());
            limits.value("APR_" + c).toString().toInt(&isInt);
            QVERIFY2(isInt, qPrintable("APR_" + c));
        }
    }

    void accountShapeOnRegisterAndLogin()
    {
        Client c = m_service->client();
        // The loop depends on its order. tg_new_user creates this fixed login first, then
        // useraccount logs into it, and both must answer the same shape.
        const User u{"shape_user", "secret"};
        for (const char* action : {"tg_new_user", "useraccount"}) {
            const Response r = post(c, api::Account(action, "", u.login, u.digest(), FreshToken()));
            QVERIFY2(r.body.rfind("{", 0) == 0, r.body.c_str());
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
            for (const QString& coin : Coins()) {
                for (const char* p : {"wall_", "inv_", "dep_val_", "earned_inv_", "earned_ref_"}) {
                    const QString v = o.value(p + coin).toString();
                    // Every amount member has exactly eight decimals, which is the form that
                    // Units() reads exactly.
                    QVERIFY2(QRegularExpression("^[0-9]+\\.[0-9]{8}$").match(v).hasMatch(), qPrintable(p + coin));
                }
                QVERIFY(o.contains("rental_days_" + coin));
            }
            QVERIFY(QRegularExpression("^[A-Z0-9]{8}$").match(o.value("refcode").toString()).hasMatch());
            // toInt(-1) turns a missing or non-numeric refcol into -1, so only an actual 0 passes.
            QCOMPARE(o.value("refcol").toInt(-1), 0);
        }
        // The same login again, in another letter case too: refused with a text.
        for (const QString& login : {u.login, u.login.toUpper()}) {
            const Response again = post(c, api::Account("tg_new_user", "", login, u.digest(), FreshToken()));
            QVERIFY(IsPlainText(again));
        }
    }

    void guestRegistersLikeTheClient()
    {
        Client c = m_service->client();
        const QString login = "Guest" + QString::number(QRandomGenerator::global()->bounded(999999999));
        // Follows the client's guest path: a random "Guest" login and a password of "pass" plus an
        // MD5. The service receives only the MD5 of that password, and Account then logs in with
        // the same pair.
        const QString password = "pass" + digest::MD5(QString::number(12345));
        const Response r = post(c, api::Account("tg_new_user", "", login, digest::MD5(password), FreshToken()));
        QVERIFY2(r.body.rfind("{", 0) == 0, r.body.c_str());
        QVERIFY(!Account(c, User{login, password}).isEmpty());
    }

    void sessionTokenFormAndRepeats_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("accepted");
        // Only the client's own token is accepted. The rows show that the token must be exactly 32
        // characters of upper-case hex, so a lower-cased copy, 31 or 33 characters, 'G' or an
        // empty value are all refused.
        QTest::newRow("client token") << digest::SessionToken(QDateTime::currentDateTime()) << true;
        QTest::newRow("lower case") << digest::SessionToken(QDateTime::currentDateTime()).toLower() << false;
        QTest::newRow("31 digits") << QString(31, '0') << false;
        QTest::newRow("33 digits") << QString(33, 'A') << false;
        QTest::newRow("not hex") << QString(32, 'G') << false;
        QTest::newRow("empty") << QString() << false;
    }
    void sessionTokenFormAndRepeats()
    {
        QFETCH(QString, token);
        QFETCH(bool, accepted);
        Client c = m_service->client();
        const User u = NewUser(c, "token");
        // The same token twice in a row (two requests in one second) is fine.
        for (int i = 0; i < 2; ++i) {
            const Response r = post(c, api::Account("useraccount", "", u.login, u.digest(), token));
            QCOMPARE(r.body.rfind("{", 0) == 0, accepted);
            if (!accepted) QVERIFY(IsPlainText(r));
        }
    }

    void wrongPasswordIsAText()
    {
        Client c = m_service->client();
        const User u = NewUser(c, "wrongpw");
        const Response r = post(c, api::Account("useraccount", "", u.login, Digest("not it"), FreshToken()));
        QVERIFY(IsPlainText(r));
        const Response unknown = post(c, api::Account("useraccount", "", "nobody_here", Digest("x"), FreshToken()));
        // Both failures return the same bytes, so the answer does not reveal whether the login
        // exists.
        QCOMPARE(unknown.body, r.body); // no hint whether the login exists
    }

    void depositAddressesStableAndUnique()
    {
        Client c = m_service->client();
        // Two users with seven pairs each give 14 addresses. All of them must be distinct, and
        // each must be the same on a second request.
        const User a = NewUser(c, "dep"), b = NewUser(c, "dep");
        QSet<QString> seen;
        for (const User& u : {a, b}) {
            for (const auto& [coin, network] : QList<QPair<QString, QString>>{{"btc", "Main"},
                                                                              {"usdt", "Main"},
                                                                              {"usdt", "trc20"},
                                                                              {"usdt", "bep20"},
                                                                              {"matic", "prc20"},
                                                                              {"shib", "erc20"},
                                                                              {"eth", "Main"}}) {
                const QString cg = api::DepositCoin(coin, network);
                const Response first = post(c, api::DepositAddress(cg, u.login, u.digest(), FreshToken()));
                const Response second = post(c, api::DepositAddress(cg, u.login, u.digest(), FreshToken()));
                QVERIFY2(!first.body.empty(), qPrintable(cg));
                QCOMPARE(second.body, first.body);
                QVERIFY(!first.text().startsWith('T'));
                QVERIFY2(!seen.contains(first.text()), qPrintable(cg));
                seen << first.text();
            }
        }
        // Pairs that do not exist: the client's failure case, an empty body.
        for (const char* cg : {"btc.omni", "usdt.omni", "xyz", "doge.bep2", "usdt.", ""}) {
            const Response r = c.post(api::DepositAddress(cg, a.login, a.digest(), FreshToken()));
            QVERIFY(r.ok);
            QVERIFY2(r.body.empty(), qPrintable(cg));
        }
    }

    // Every text-answering action answers a text for the user, never JSON and never "T...".
    void textActions_data()
    {
        QTest::addColumn<int>("which");
        // One row per entry of calls in textActions, so adding a call there means raising this
        // count.
        for (int i = 0; i < 12; ++i) QTest::newRow(qPrintable(QString::number(i))) << i;
    }
    void textActions()
    {
        QFETCH(int, which);
        Client c = m_service->client();
        const User u = NewUser(c, "text");
        const QString d = u.digest();
        // Every call of a row shares this one token and a freshly registered user that was never
        // credited.
        const QString t = FreshToken();
        const QList<FormFields> calls{
            api::InvestCoin("3", "btc", "0.5", u.login, d, t),
            api::InvestCoin("0", "btc", "0.5", u.login, d, t),
            api::Withdraw("btc", ValidAddress("btc"), "Main", "0.5", u.login, d, t),
            api::Withdraw("usdt", "", "TRC-20 (Tron)", "10", u.login, d, t),
            api::SwapCoin("swap", "ETH", "USDT", "1", u.login, d, t),
            api::SwapCoin("get", "ETH", "ETH", "1", u.login, d, t),
            api::ChangePass(u.login, "new", "wrong old", t),
            api::ResetPass(u.login, t),
            api::FreeCoin(u.login, d, t),
            api::BuyLotto(u.login, d, "TRX", "5", t),
            api::BuyLotto(u.login, Digest("wrong"), "TRX", "5", t),
            {{"a", "no_such_action"}, {"session", t}},
        };
        const Response r = post(c, calls.at(which));
        QVERIFY2(IsPlainText(r), r.body.c_str());
    }

    void swapQuoteIsABareDecimal()
    {
        Client c = m_service->client();
        // The quote needs no valid login: an unknown user with any digest still receives the
        // number. The regex requires a dot, so "2" alone would fail.
        const Response r = c.post(api::SwapCoin("get", "ETH", "USDT", "2", "anyone", Digest("x"), FreshToken()));
        QVERIFY2(QRegularExpression("^[0-9]+\\.[0-9]+$").match(r.text()).hasMatch(), r.body.c_str());
        QVERIFY(r.text().toDouble() > 0);
    }

    void getPaths()
    {
        Client c = m_service->client();
        for (const QString& coin : Coins()) {
            // Each coin has two lottery paths, and both must answer 200 with a JSON array.
            for (const QString& path : {"/lotto/" + coin + ".json", "/lotto/winner_" + coin + ".json"}) {
                const Response r = c.get(path.toStdString());
                QCOMPARE(r.status, 200);
                QVERIFY2(QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).isArray(), qPrintable(path));
            }
        }
        for (const char* ad : {"/morec/ads/a-ads_1.php", "/morec/ads/a-ads_2.php"}) {
            const Response r = c.get(ad);
            QCOMPARE(r.status, 200);
            QVERIFY(r.text().contains("<html"));
        }
        // The %3C and %3E arrive decoded as < and >. The page must show them HTML-escaped and must
        // never contain a literal <script>.
        const Response invite = c.get("/invite_user/?ref=AB12%3Cscript%3E");
        QCOMPARE(invite.status, 200);
        QVERIFY(invite.text().contains("AB12&lt;script&gt;"));
        QVERIFY(!invite.text().contains("<script>"));
        // GET on /api.php is also unknown: that path answers only POST, and here it gets a 404
        // with plain text.
        for (const char* unknown : {"/", "/lotto/xyz.json", "/lotto/.json", "/etc/passwd", "/api.php"}) {
            const Response r = c.get(unknown);
            QVERIFY2(IsPlainText(r), unknown);
            QCOMPARE(r.status, 404);
        }
    }

    void hostileFields_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("drop");
        // The 19 values are each tried against the amount field of all four actions, which makes
        // 76 rows.
        const QList<QPair<const char*, QByteArray>> values{
            {"overlong", QByteArray(5000, '1')},
            {"NUL byte", QByteArray("1\0", 2) + "5"},
            {"invalid UTF-8", QByteArray("1\xC3\x28", 3)},
            {"overlong UTF-8", QByteArray("\xC0\xB1", 2)},
            {"SQL fragment", "1'); DROP TABLE balances; --"},
            {"SQL or", "1 OR 1=1"},
            {"negative", "-1"},
            {"negative zero", "-0.5"},
            {"NaN", "NaN"},
            {"infinity", "inf"},
            {"1e308", "1e308"},
            {"10^30", "1000000000000000000000000000000"},
            {"several separators", "1.2.3"},
            {"mixed separators", "1,2.3"},
            {"nine decimals", "0.123456789"},
            {"space", " 1"},
            {"hex", "0x10"},
            {"empty", ""},
            {"zero", "0"},
        };
        for (const auto& [name, raw] : values) {
            QTest::newRow(qPrintable(QString("withdraw val ") + name)) << "withdraw"
                                                                       << "val" << raw << false;
            QTest::newRow(qPrintable(QString("invest value ") + name)) << "invest"
                                                                       << "value" << raw << false;
            QTest::newRow(qPrintable(QString("swap val ") + name)) << "swap"
                                                                   << "val" << raw << false;
            QTest::newRow(qPrintable(QString("lottery val ") + name)) << "lottery"
                                                                      << "val" << raw << false;
        }
        QTest::newRow("unknown coin withdraw") << "withdraw"
                                               << "coin" << QByteArray("xyz") << false;
        QTest::newRow("unknown coin invest") << "invest"
                                             << "coin" << QByteArray("BTC'--") << false;
        QTest::newRow("unknown coin lottery") << "lottery"
                                              << "coin" << QByteArray("DOGECOIN") << false;
        QTest::newRow("unknown coin swap") << "swap"
                                           << "cur1" << QByteArray("XYZ") << false;
        QTest::newRow("unknown network") << "withdraw"
                                         << "network" << QByteArray("Lightning") << false;
        QTest::newRow("network name in other case") << "withdraw"
                                                    << "network" << QByteArray("trc-20 (tron)") << false;
        QTest::newRow("address with spaces") << "withdraw"
                                             << "addr" << QByteArray("bc1 q; rm -rf") << false;
        QTest::newRow("address overlong") << "withdraw"
                                          << "addr" << QByteArray(200, 'a') << false;
        QTest::newRow("rental code 5") << "invest"
                                       << "rental_code" << QByteArray("5") << false;
        QTest::newRow("rental code -1") << "invest"
                                        << "rental_code" << QByteArray("-1") << false;
        QTest::newRow("login NUL") << "withdraw"
                                   << "s" << QByteArray("rich\0", 5) << false;
        QTest::newRow("digest lower case") << "withdraw"
                                           << "pass" << QByteArray(32, 'a') << false;
        // Drop rows remove the field entirely. Their raw value is ignored by WithRawField.
        for (const char* f : {"val", "coin", "addr", "network", "s", "pass", "session", "a"})
            QTest::newRow(qPrintable(QString("withdraw missing ") + f)) << "withdraw" << f << QByteArray() << true;
        for (const char* f : {"value", "coin", "rental_code"})
            QTest::newRow(qPrintable(QString("invest missing ") + f)) << "invest" << f << QByteArray() << true;
        for (const char* f : {"val", "cur0", "cur1"})
            QTest::newRow(qPrintable(QString("swap missing ") + f)) << "swap" << f << QByteArray() << true;
        QTest::newRow("lottery missing coin") << "lottery"
                                              << "coin" << QByteArray() << true;
    }
    void hostileFields()
    {
        QFETCH(QString, action);
        QFETCH(QString, field);
        QFETCH(QByteArray, raw);
        QFETCH(bool, drop);
        // A user with money in every coin the requests touch.
        static User rich;
        Client c = m_service->client();
        if (rich.login.isEmpty()) {
            rich = NewUser(c, "rich");
            for (const char* coin : {"btc", "usdt", "trx"})
                QCOMPARE(m_service->command({"credit", rich.login, coin, "1000"}).exitCode, 0);
        }
        // Snapshot of the whole account reply. Any changed member after the hostile request fails
        // the comparison at the end.
        const QJsonObject before = Account(c, rich);
        const QString t = FreshToken();
        const QString d = rich.digest();
        // Each baseline request is valid on its own, with amount 1, a valid btc address and the
        // Main network, so that only the hostile field can be the reason for a refusal.
        FormFields f = action == "withdraw" ? api::Withdraw("btc", ValidAddress("btc"), "Main", "1", rich.login, d, t)
                       : action == "invest" ? api::InvestCoin("3", "btc", "1", rich.login, d, t)
                       : action == "swap"   ? api::SwapCoin("swap", "BTC", "USDT", "1", rich.login, d, t)
                                            : api::BuyLotto(rich.login, d, "TRX", "1", t);
        const Response r = c.postRaw(WithRawField(f, field, raw, drop));
        QVERIFY2(IsPlainText(r), r.body.c_str());
        QVERIFY2(!r.text().startsWith('T'), r.body.c_str());
        // postRaw bypasses post(), so the reply is recorded here for the 'T' check.
        m_texts << r.text();
        QCOMPARE(Account(c, rich), before); // nothing changed
    }

    void oversizedBodyAndHeaders()
    {
        Client c = m_service->client();
        // A body of more than 20000 bytes must get status 413 with a text, not a dropped
        // connection.
        const Response big = c.postRaw("a=useraccount&s=" + std::string(20000, 'x'));
        QCOMPARE(big.status, 413);
        QVERIFY(IsPlainText(big));
        // The service still serves afterwards.
        Client again = m_service->client();
        QVERIFY(again.post(api::Settings("all_json_setting", FreshToken())).ok);
    }

    void plainHttpGetsNoAnswer()
    {
        namespace net = boost::asio;
        net::io_context ioc;
        net::ip::tcp::socket s(ioc);
        // Plain TCP to the TLS port, with no handshake.
        s.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(m_service->port())});
        net::write(s, net::buffer(std::string("POST /api.php HTTP/1.1\r\nHost: x\r\nContent-Length: 22\r\n\r\n"
                                              "a=all_json_setting&s=")));
        std::array<char, 1024> buf;
        boost::system::error_code ec;
        const size_t n = s.read_some(net::buffer(buf), ec);
        // The read must end in an error, meaning the peer closed the connection, and whatever
        // bytes came must not include an HTTP status line.
        QVERIFY(ec);                                                               // closed without a reply...
        QVERIFY(std::string(buf.data(), n).find("HTTP/1.1") == std::string::npos); // ...and no HTTP answer
    }

    void slowClientsAreCutOff()
    {
        namespace net = boost::asio;
        // The extra arguments replace DefaultArgs, so this instance runs without --test-clock and
        // --sync. On PostgreSQL it gets a database of its own, because sharedWith is null.
        Service quick({"--read-timeout", "1"});
        // Opens raw TCP, optionally completes a TLS handshake, and writes the given bytes. It then
        // reads until the server closes and returns the seconds that took together with every byte
        // received.
        auto closedWithin = [&](const std::string& bytes, bool tls) {
            net::io_context ioc;
            net::ssl::context ctx(net::ssl::context::tls_client);
            net::ssl::stream<net::ip::tcp::socket> s(ioc, ctx);
            s.next_layer().connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(quick.port())});
            if (tls) s.handshake(net::ssl::stream_base::client);
            if (!bytes.empty()) net::write(s, net::buffer(bytes));
            const auto start = std::chrono::steady_clock::now();
            std::array<char, 256> buf;
            boost::system::error_code ec;
            std::string got;
            // Ends only on an error such as end of stream, so the measured time is how long the
            // server kept the connection open.
            while (!ec) {
                const size_t n =
                    tls ? s.read_some(net::buffer(buf), ec) : s.next_layer().read_some(net::buffer(buf), ec);
                got.append(buf.data(), n);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return std::make_pair(seconds, got);
        };
        // Silent after connecting: no handshake within the time-out.
        auto [silent, silentGot] = closedWithin("", false);
        // With a one-second time-out, the 5-second bound leaves room for a slow machine.
        QVERIFY2(silent < 5, qPrintable(QString::number(silent)));
        QVERIFY(silentGot.empty());
        // Half a request, then nothing: cut off without an answer.
        auto [half, halfGot] =
            closedWithin("POST /api.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 50\r\n\r\na=use", true);
        QVERIFY2(half < 5, qPrintable(QString::number(half)));
        QVERIFY(halfGot.find("HTTP/1.1") == std::string::npos);
        // Other clients are served all along.
        Client c = quick.client();
        QVERIFY(c.post(api::Settings("all_json_setting", FreshToken())).ok);
    }

    void failedLoginsArePausedPerLogin()
    {
        Client c = m_service->client();
        const User u = NewUser(c, "throttle"), other = NewUser(c, "throttle");
        // Five wrong passwords in a row. After them, even the correct password gets a text
        // containing "paused".
        for (int i = 0; i < 5; ++i)
            QVERIFY(IsPlainText(post(c, api::Account("useraccount", "", u.login, Digest("guess"), FreshToken()))));
        const Response paused = post(c, api::Account("useraccount", "", u.login, u.digest(), FreshToken()));
        QVERIFY2(IsPlainText(paused), paused.body.c_str());
        QVERIFY(paused.text().contains("paused"));
        // The second user logs in at once, so the pause applies per login and not per address.
        QVERIFY(!Account(c, other).isEmpty()); // another login is not affected
        // Moves the test clock 301 seconds forward, which needs the --test-clock of DefaultArgs.
        // The pause has ended by then.
        m_service->advance(301);
        QVERIFY(!Account(c, u).isEmpty());
    }

    void repeatedMoneyRequestRunsOnce()
    {
        Client c = m_service->client();
        const User u = NewUser(c, "twice");
        QCOMPARE(m_service->command({"credit", u.login, "btc", "1"}).exitCode, 0);
        // The same fields, token included, are sent twice. The second answer repeats the first,
        // and only 0.25 btc (25000000 units) is invested.
        const FormFields f = api::InvestCoin("2", "btc", "0.25", u.login, u.digest(), FreshToken());
        const Response first = post(c, f);
        const Response second = post(c, f);
        QCOMPARE(second.body, first.body);
        QCOMPARE(Units(Account(c, u), "inv_btc"), 25000000);
        // The same amount again under a new token is a new investment.
        post(c, api::InvestCoin("2", "btc", "0.25", u.login, u.digest(), FreshToken()));
        QCOMPARE(Units(Account(c, u), "inv_btc"), 50000000);
    }

    void accessLogHoldsNoSecrets()
    {
        Client c = m_service->client();
        const User u = NewUser(c, "logged");
        // Changes the password while the old one is still the real password, then asks for a
        // reset.
        post(c, api::ChangePass(u.login, "brand new", u.password, FreshToken()));
        post(c, api::ResetPass(u.login, FreshToken()));
        const QString mails = m_service->command({"reset-codes"}).out;
        // reset-codes prints the login, a tab and the code. The 8-digit capture is then sent as
        // the old password of a second change.
        const QString code = QRegularExpression(u.login + "\\t([0-9]{8})").match(mails).captured(1);
        QCOMPARE(code.size(), 8);
        post(c, api::ChangePass(u.login, "newer", code, FreshToken()));
        // Stopping the service lets the whole access log be read. start() later reuses the same
        // port and data folder and skips init.
        m_service->stop(); // flushes the log
        QFile log(m_service->dataDir() + "/access.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray all = log.readAll();
        int lines = 0;
        for (const QByteArray& line : all.split('\n')) {
            if (line.isEmpty()) continue;
            ++lines;
            QVERIFY(QJsonDocument::fromJson(line).isObject());
        }
        // The log covers every request this service has served so far, not just this slot's, so
        // more than 20 lines is expected.
        QVERIFY(lines > 20);
        QVERIFY(all.contains("\"action\":\"changepass\""));
        for (const QString& secret : {u.digest(), u.password, QString("brand new"), Digest("brand new")})
            QVERIFY2(!all.contains(secret.toUtf8()), qPrintable(secret));
        // The code must not appear as a run of digits of its own. Digits around it show that a
        // match is part of a longer number.
        QVERIFY(!QRegularExpression("(?<![0-9])" + code + "(?![0-9])").match(QString::fromUtf8(all)).hasMatch());
        m_service->start();
    }

    void sigtermStopsCleanly()
    {
        // terminate sends SIGTERM on Unix. The service must exit normally with code 0 within 8
        // seconds, and it is restarted so cleanupTestCase can still run verify.
        m_service->process().terminate();
        QVERIFY(m_service->process().waitForFinished(8000));
        QCOMPARE(m_service->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_service->process().exitCode(), 0);
        m_service->start();
    }
};

// Uses a QCoreApplication with no GUI. Including the .moc is needed because this .cpp declares a
// Q_OBJECT class.
QTEST_GUILESS_MAIN(ServiceApiTest)
#include "tst_service_api.moc"
