// The chain check of the web views, the only unit linking OpenSSL. It is built
// into the web-engine plugin, so the program itself starts without the library.
#include "WebTrust.h"

#include <QHostAddress>
#include <QSslCertificate>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace webtrust {

namespace {

// Deleters for the OpenSSL objects, so every early return frees what was made so far.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
// sk_X509_pop_free frees each certificate still on the stack, then the stack itself.
struct StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Converts through DER; returns null when d2i_X509 cannot parse the bytes, for example the empty
// DER of a null certificate.
X509Ptr FromQt(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &data, der.size()));
}

} // namespace

bool AcceptUnknownAuthority(const QUrl& url, const QList<QSslCertificate>& chain, const QString& serviceHost,
                            const QList<QSslCertificate>& extraCas, const QDateTime& at)
{
    // With no CAs the store would have no anchor, so that case is refused outright, as are
    // non-https pages and empty chains.
    if (url.scheme() != QLatin1String("https") || chain.isEmpty() || extraCas.isEmpty()) return false;
    const QString host = url.host();
    // A case-insensitive match, so "Example.org" is treated as "example.org"; any other host
    // returns false.
    if (host.isEmpty() || host.compare(serviceHost, Qt::CaseInsensitive) != 0) return false;

    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store) return false;
    for (const QSslCertificate& ca : extraCas) {
        X509Ptr x = FromQt(ca);
        // A single unreadable CA refuses the whole check instead of verifying against fewer
        // anchors.
        if (!x || X509_STORE_add_cert(store.get(), x.get()) != 1) return false;
    }

    X509Ptr leaf = FromQt(chain.first());
    if (!leaf) return false;
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    if (!intermediates) return false;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        X509Ptr x = FromQt(chain.at(i));
        if (!x || !sk_X509_push(intermediates.get(), x.get())) return false;
        x.release(); // the stack owns it now
    }

    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    // The context only borrows store, leaf and intermediates; they are declared before it, so they
    // are destroyed after it.
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // Validity is judged at the given time rather than the system clock, which lets a caller pin
    // the moment.
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(at.toSecsSinceEpoch()));
    const QByteArray hostBytes = host.toUtf8();
    const bool isAddress = !QHostAddress(host).isNull();
    const int hostSet = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, hostBytes.constData())
                                  : X509_VERIFY_PARAM_set1_host(param, hostBytes.constData(), hostBytes.size());
    if (hostSet != 1) return false;
    // Only a result of 1 accepts; both a verification failure and an internal error give false.
    return X509_verify_cert(context.get()) == 1;
}

} // namespace webtrust
