#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace tolvane::bench {

// Where a raw client connects: a news server, in clear or, with an authority
// file, over TLS from the first byte, checked against that authority.
struct Endpoint {
    QString host;
    quint16 port = 0;
    QString tlsAuthority;  // a PEM file; empty for plain NNTP
};

// A connected TCP socket to host:port; throws when there is none.
int connectTcp(const QString& host, quint16 port);

// A bare NNTP client: the least work any client must do to read a reply. Its
// time is the limit the program's own figures are compared with.
class RawClient {
public:
    RawClient(const QString& host, quint16 port) : RawClient(Endpoint{host, port, {}}) {}
    explicit RawClient(const Endpoint& server);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Sends a command and returns its status line (without CRLF).
    QByteArray command(const QByteArray& line);
    // Reads a multi-line reply to its terminator; returns the number of data lines.
    qint64 drainMultiLine();
    // Sends a command without waiting for its reply.
    void send(const QByteArray& line);
    // The next status line (without CRLF).
    QByteArray statusLine() { return readLine(); }
    // Bytes read from the server so far.
    qint64 received() const { return received_; }
    // The server's certificate (DER) over TLS, checked against the authority; empty in clear.
    QByteArray peerCertificate() const;

private:
    struct Tls;
    QByteArray readLine();
    bool fill();
    void startTls(const Endpoint& server);

    int fd_ = -1;
    std::unique_ptr<Tls> tls_;
    QByteArray buffer_;
    qsizetype start_ = 0;
    qint64 received_ = 0;
};

struct Timed {
    qint64 lines = 0;
    qint64 bytes = 0;
    double seconds = 0;
};

// The raw reads the benchmarks compare with.
Timed rawXover(const QString& host, quint16 port, const QString& group);
Timed rawList(const QString& host, quint16 port);
// One connection for each list of commands, all at once, each on a thread of
// its own: it connects, sends its commands keeping `inFlight` of them ahead of
// the reply being read, and reads every reply to its end. lines counts the data
// lines, bytes what the server sent, seconds the time until the last one ended.
Timed rawPipelined(const Endpoint& server, const QList<QList<QByteArray>>& perConnection, int inFlight);

}  // namespace tolvane::bench
