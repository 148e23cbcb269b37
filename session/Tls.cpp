#include "Tls.h"
#include "Transport.h"

namespace tls {

// Asked outside any request (a test, the web views' certificate check): the
// module is loaded here and now.
int TrustExtraCaFile(const QString& pemPath)
{
    transport::Module* module = transport::LoadNow();
    return module ? module->TrustExtraCaFile(pemPath) : 0;
}

QByteArray TrustedCasPem()
{
    transport::Module* module = transport::LoadNow();
    return module ? module->TrustedCasPem() : QByteArray();
}

} // namespace tls
