#pragma once

#include "base/Settings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class QSslSocket;

namespace tolvane {

class ReceivedLog;

// What a connection of its own needs to log on, taken from the settings on
// the window's thread before the workers start.
struct ServerLogin {
    QString host;
    quint16 port = 119;
    Encryption encryption = Encryption::None;
    bool authorize = false;
    QString userName;
    QString password;
    // The fingerprint of the certificate the user trusts for this server, when
    // the system's authorities do not vouch for it; empty when none.
    QString trustedCertificate;
    int connectTimeoutMs = 15000;
    int answerTimeoutMs = 60000;  // silence of the server while a reply is awaited

    static ServerLogin from(const Settings& settings);
    // The fill server's; none when no fill server is set.
    static std::optional<ServerLogin> fillFrom(const Settings& settings);
};

// One conversation with the news server on the thread that made it, in plain
// blocking steps: log on, send commands, read the reply lines. Lines are
// views into the read buffer, valid until the next read. Every wait ends
// within a tenth of a second of `stop` being set.
class ServerSession {
public:
    static constexpr qsizetype MaxLineBytes = 4 * 1024 * 1024;

    // Every line read goes to `log` too while it is on.
    ServerSession(ServerLogin login, const std::atomic<bool>& stop, ReceivedLog* log = nullptr);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // Connects, takes the greeting, switches to TLS as asked and logs on.
    // Empty when the conversation can begin, else why not, in a sentence.
    QString open();
    // Sends a command and its CR LF; false when the connection is gone.
    bool send(QByteArrayView command);
    // The next line without its line end; none when the connection ended,
    // the server fell silent or the stop was asked (why() says which).
    std::optional<QByteArrayView> readLine();
    // Why the conversation ended early; empty while it goes on or after a stop.
    const QString& why() const { return why_; }
    bool isEncrypted() const;
    // The TLS protocol and cipher, for the status bar; empty in clear text.
    QString encryptionDescription() const;
    // Ends the conversation for `why` (a refusal after which it cannot go on).
    void endWith(const QString& why) { end(why); }
    void close();

private:
    bool connectSocket();
    bool startTls();
    bool waitEncrypted();
    QString logOn();
    std::optional<QByteArrayView> statusLine(QByteArrayView command);
    bool fill();
    bool waitForData();
    void end(const QString& why);

    ServerLogin login_;
    const std::atomic<bool>& stop_;
    ReceivedLog* log_;
    std::unique_ptr<QSslSocket> socket_;
    QByteArray buffer_;
    qsizetype begin_ = 0;  // of the unread bytes in buffer_
    qsizetype end_ = 0;
    bool overlong_ = false;  // the line being read is past MaxLineBytes: its rest is dropped
    QString why_;
};

}  // namespace tolvane
