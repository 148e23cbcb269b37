// The network module arrives after the program has started: requests sent
// before it is in wait in their client and all go out once it is, each once,
// and answer as any other request does. Loading happens once per process, so
// the first function here runs before anything has loaded it.

#include "FakeService.h"
#include "HttpClient.h"
#include "Tls.h"
#include "Transport.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

constexpr int kWaitMs = 20000;

HttpClient::Options MakeOptions()
{
    HttpClient::Options o;
    o.connectTimeoutMs = o.sendTimeoutMs = o.responseTimeoutMs = 15000;
    return o;
}

QUrl ApiUrl(const FakeService& fake)
{
    return fake.baseUrl().resolved(QUrl(QStringLiteral("api.php")));
}

// The request's number: a POST's field n, a GET's query n.
QString Number(const RecordedRequest& r)
{
    if (r.method == "GET") return QUrlQuery(QUrl(QString::fromUtf8(r.path)).query()).queryItemValue(QStringLiteral("n"));
    return r.field(QStringLiteral("n"));
}

} // namespace

class TransportTest : public QObject {
    Q_OBJECT

private slots:
    void requestsBeforeTheModuleWaitForIt();
    void theModuleIsLoadedOnce();
    void trustedListHoldsTheSystemsAndTheAddedCas();
};

void TransportTest::requestsBeforeTheModuleWaitForIt()
{
    QVERIFY2(!transport::Loaded(), "nothing may have loaded the module before this test");
    FakeService fake;
    QVERIFY2(fake.isListening(), qPrintable(fake.errorString()));
    fake.setHandler([](const RecordedRequest& r) {
        return ScriptedReply{.body = (QStringLiteral("n=") + Number(r)).toUtf8()};
    });

    // Two clients (the module makes one channel for each) and a mix of POSTs
    // and GETs, one of them asked by a context that goes before the module comes.
    HttpClient a(QStringLiteral("a"), MakeOptions());
    HttpClient b(QStringLiteral("b"), MakeOptions());
    QStringList answered;
    const auto record = [&answered](const QString& who) {
        return [&answered, who](const HttpClient::Outcome& o) {
            answered << who + QLatin1Char(':') + (o.ok ? o.body : QStringLiteral("error ") + o.description);
        };
    };
    auto gone = std::make_unique<QObject>();
    a.Post(ApiUrl(fake), {{"n", "1"}}, &a, record("a"));
    b.Post(ApiUrl(fake), {{"n", "2"}}, &b, record("b"));
    a.Post(ApiUrl(fake), {{"n", "3"}}, gone.get(), record("gone"));
    QUrl get = ApiUrl(fake);
    get.setQuery(QStringLiteral("n=4"));
    a.Get(get, &a, record("a"));
    gone.reset();
    QVERIFY(answered.isEmpty()); // nothing answers inside the calls
    QVERIFY(!transport::Loaded());

    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 3, kWaitMs);
    QVERIFY(transport::Loaded());
    QVERIFY(fake.waitForRequestCount(4, kWaitMs));
    QTest::qWait(200); // a request sent twice, or a late answer, would show here
    // Over separate connections the arrival order is the network's; each went once.
    QStringList sent;
    for (const RecordedRequest& r : fake.requests()) sent << Number(r);
    std::sort(sent.begin(), sent.end());
    QCOMPARE(sent, QStringList({"1", "2", "3", "4"}));
    std::sort(answered.begin(), answered.end());
    QCOMPARE(answered, QStringList({"a:n=1", "a:n=4", "b:n=2"}));
}

void TransportTest::theModuleIsLoadedOnce()
{
    transport::Module* first = transport::Loaded();
    QVERIFY(first);
    QCOMPARE(transport::LoadNow(), first);
    QVERIFY(transport::LoadError().isEmpty());

    // Once it is in, a request goes straight out and still answers later.
    FakeService fake;
    QVERIFY2(fake.isListening(), qPrintable(fake.errorString()));
    fake.setDefaultReply({.body = "later"});
    HttpClient client(QStringLiteral("after"), MakeOptions());
    QStringList bodies;
    client.Post(ApiUrl(fake), {{"a", "x"}}, &client, [&bodies](const HttpClient::Outcome& o) { bodies << o.body; });
    QVERIFY(bodies.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(bodies, QStringList{"later"}, kWaitMs);
    QCOMPARE(transport::Loaded(), first);
}

void TransportTest::trustedListHoldsTheSystemsAndTheAddedCas()
{
    const QList<QSslCertificate> before = QSslCertificate::fromData(tls::TrustedCasPem(), QSsl::Pem);
    for (const QSslCertificate& ca : QSslConfiguration::systemCaCertificates())
        QVERIFY2(before.contains(ca), qPrintable(ca.subjectDisplayName()));

    FakeService https(FakeService::Transport::Https);
    QVERIFY2(https.isListening(), qPrintable(https.errorString()));
    const QSslCertificate own = https.caCertificates().at(0);
    QVERIFY(!before.contains(own));
    QCOMPARE(tls::TrustExtraCaFile(https.caCertificatePath()), 1);
    const QList<QSslCertificate> after = QSslCertificate::fromData(tls::TrustedCasPem(), QSsl::Pem);
    QVERIFY(after.contains(own));
    QCOMPARE(after.size(), before.size() + 1);
}

QTEST_GUILESS_MAIN(TransportTest)
#include "tst_session_transport.moc"
