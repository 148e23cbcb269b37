#pragma once
// The network module's side of the trusted CA list (see ../Tls.h).
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace tls {

// The configuration every request uses: the system's trusted roots, the CA
// certificates built into the program and any added. The combined list is
// made once, not per request.
QSslConfiguration Configuration();

// The CA certificates built into the program.
QList<QSslCertificate> BuiltInCaCertificates();

// The PEM certificates of the file join the trusted list; returns how many.
int AddExtraCaFile(const QString& pemPath);

// The system's list and the extra ones, each once.
QList<QSslCertificate> TrustedCas();

} // namespace tls
