#include "nntp/ServerTexts.h"

#include <QSslCipher>
#include <QSslSocket>

namespace tolvane::server {

QString encryptionDescription(const QSslSocket& socket)
{
    QString protocol;
    switch (socket.sessionProtocol()) {
    case QSsl::TlsV1_2: protocol = QStringLiteral("TLS 1.2"); break;
    case QSsl::TlsV1_3: protocol = QStringLiteral("TLS 1.3"); break;
    default: protocol = QStringLiteral("TLS"); break;
    }
    const QString cipher = socket.sessionCipher().name();
    return cipher.isEmpty() ? protocol : protocol + QStringLiteral(", ") + cipher;
}

}  // namespace tolvane::server
