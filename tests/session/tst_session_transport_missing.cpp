// A program whose network module cannot be loaded (a broken install): every
// request, those that waited for the module included, fails with the reason,
// later and once; nothing hangs and nothing is lost.

#include "FakeService.h"
#include "HttpClient.h"
#include "Tls.h"
#include "Transport.h"

#include <QtTest>

class TransportMissingTest : public QObject {
    Q_OBJECT

private slots:
    void everyRequestFailsWithTheReason();
};

void TransportMissingTest::everyRequestFailsWithTheReason()
{
    transport::SetModulePath(QStringLiteral("/nonexistent/libambervale_transport.so"));
    FakeService fake;
    QVERIFY2(fake.isListening(), qPrintable(fake.errorString()));
    fake.setDefaultReply({.body = "never"});
    const QUrl url = fake.baseUrl().resolved(QUrl(QStringLiteral("api.php")));

    HttpClient client(QStringLiteral("missing"), HttpClient::Options{});
    QStringList errors;
    QStringList bodies;
    connect(&client, &HttpClient::RequestCompleted, this, [&bodies](const QString& b) { bodies << b; });
    connect(&client, &HttpClient::RequestError, this, [&errors](const QString& e) { errors << e; });
    client.Post(url, {{"n", "1"}});
    client.Get(url);
    QVERIFY(errors.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, 20000);

    // After the failed load, a further request fails the same way, not inside the call.
    client.Post(url, {{"n", "3"}});
    QCOMPARE(errors.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 3, 20000);
    QTest::qWait(200);
    QCOMPARE(errors.size(), 3);
    for (const QString& e : errors) {
        QVERIFY2(e.startsWith(QLatin1String("the network module could not be loaded: ")), qPrintable(e));
        QVERIFY2(e.contains(QLatin1String("libambervale_transport.so")), qPrintable(e));
    }
    QCOMPARE(bodies, QStringList());
    QCOMPARE(fake.requestCount(), 0);
    QVERIFY(!transport::Loaded());
    QCOMPARE(tls::TrustExtraCaFile(QStringLiteral("/nonexistent/ca.pem")), 0);
    QVERIFY(tls::TrustedCasPem().isEmpty());
}

QTEST_GUILESS_MAIN(TransportMissingTest)
#include "tst_session_transport_missing.moc"
