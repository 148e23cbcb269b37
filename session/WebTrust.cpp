#include "WebTrust.h"

namespace webtrust {

QString HostName(const QString& serverAddress)
{
    QString hostPort = serverAddress;
    if (hostPort.startsWith(QLatin1String("://"))) hostPort.remove(0, 3);
    while (hostPort.endsWith(QLatin1Char('/'))) hostPort.chop(1);
    return QUrl(QStringLiteral("https://") + hostPort + QLatin1Char('/')).host();
}

} // namespace webtrust
