#pragma once
// Which certificate authorities the client's HTTPS requests trust: the
// system's roots, the CA certificates built into the program
// (AMBERVALE_EXTRA_CA_FILE when it was configured) and any added below. Peers
// are always verified. The list itself lives in the network module
// (session/transport/TlsConfiguration.h); these load it when needed.
#include <QByteArray>
#include <QString>

namespace tls {

// Trusts the PEM certificates of the file in addition to the others, so a
// service with its own CA is reachable without weakening verification (tests
// and tools; the program itself has its extra CA built in).
// Returns the number of certificates added (0 when the file holds none, or
// when the network module cannot be loaded).
int TrustExtraCaFile(const QString& pemPath);

// Every CA certificate the HTTPS requests trust, each once, as PEM: the
// system's list and the extra ones. The web views check the service's pages
// against the same (empty when the network module cannot be loaded).
QByteArray TrustedCasPem();

} // namespace tls
