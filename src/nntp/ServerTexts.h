#pragma once

#include <QString>

class QSslSocket;

// What the program says of a conversation with the news server, whichever
// of its connections the conversation was on.
namespace tolvane::server {

inline const QString ConnectionLost = QStringLiteral("News server connection has been lost");
inline const QString NotAnswering = QStringLiteral("News server is not answering.  Try again later.");
inline const QString LogOnRefused = QStringLiteral("News server refused the user name or password.");
inline const QString NotTrusted =
    QStringLiteral("The news server's certificate was not trusted: the connection was closed.");
// %1: what STARTTLS was answered with.
inline const QString StartTlsRefused =
    QStringLiteral("News server did not start encryption (STARTTLS answered \"%1\"): the connection was closed "
                   "and nothing was sent.");
// %1: why the handshake failed.
inline const QString HandshakeFailed = QStringLiteral("Encryption with the news server could not be set up (%1).  Check "
                                                      "the port and the encryption in Options > Preferences.");

// The TLS protocol and cipher of an encrypted socket, for the status bar: "TLS 1.3, TLS_AES_256_GCM_SHA384".
QString encryptionDescription(const QSslSocket& socket);

}  // namespace tolvane::server
