/*
 * Holds the network module's trust state behind one mutex: the CA certificates added from files,
 * and a cached SSL configuration built from the defaults, the system roots, the built-in CAs and
 * the added ones. Adding certificates drops the cache, so the next Configuration() call rebuilds
 * it. TrustedCas builds its own list without duplicates on each call.
 */
#include "TlsConfiguration.h"
#include "BuiltInCa.h"

#include <QMutex>
#include <QMutexLocker>
#include <optional>

namespace tls {
namespace {

struct Trust {
    QMutex mutex;
    QList<QSslCertificate> added;
    std::optional<QSslConfiguration> cached;
};

Trust& Shared()
{
    static Trust trust;
    return trust;
}

} // namespace

QList<QSslCertificate> BuiltInCaCertificates()
{
    // Parsed on first use only; a function-local static is initialised once, even across threads.
    static const QList<QSslCertificate> certs = QSslCertificate::fromData(QByteArray(kBuiltInCaPem), QSsl::Pem);
    return certs;
}

QSslConfiguration Configuration()
{
    Trust& t = Shared();
    QMutexLocker lock(&t.mutex);
    if (!t.cached) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // With no built-in or added certificates, conf keeps the default CA set unchanged.
        const QList<QSslCertificate> extra = BuiltInCaCertificates() + t.added;
        // Adding to the default set would switch off the on-demand system roots,
        // so the system's list is read in full, once.
        if (!extra.isEmpty()) conf.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
        t.cached = conf;
    }
    return *t.cached;
}

int AddExtraCaFile(const QString& pemPath)
{
    const auto certs = QSslCertificate::fromPath(pemPath, QSsl::Pem);
    Trust& t = Shared();
    QMutexLocker lock(&t.mutex);
    t.added += certs;
    // A file with no certificates leaves the cache as it is and returns 0.
    if (!certs.isEmpty()) t.cached.reset();
    return int(certs.size());
}

QList<QSslCertificate> TrustedCas()
{
    QList<QSslCertificate> cas;
    QList<QSslCertificate> extra;
    {
        Trust& t = Shared();
        QMutexLocker lock(&t.mutex);
        // Only the extras are copied under the lock; the system roots are read after it is
        // released.
        extra = BuiltInCaCertificates() + t.added;
    }
    // The extras come first, so the order is built-in, then added, then system; an equal
    // certificate appearing later is skipped.
    for (const QSslCertificate& c : extra + QSslConfiguration::systemCaCertificates())
        if (!cas.contains(c)) cas << c;
    return cas;
}

} // namespace tls
