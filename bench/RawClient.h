#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane::bench {

// A bare NNTP client: the least work any client must do to read a reply. Its
// time is the limit the program's own figures are compared with.
class RawClient {
public:
    RawClient(const QString& host, quint16 port);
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

private:
    QByteArray readLine();
    bool fill();

    int fd_ = -1;
    QByteArray buffer_;
    qsizetype start_ = 0;
};

struct Timed {
    qint64 lines = 0;
    double seconds = 0;
};

// The raw reads the benchmarks compare with.
Timed rawXover(const QString& host, quint16 port, const QString& group);
Timed rawList(const QString& host, quint16 port);
// Connects, sends `commands` keeping `inFlight` of them ahead of the reply
// being read, and reads every reply to its end; lines counts the data lines.
Timed rawPipelined(const QString& host, quint16 port, const QList<QByteArray>& commands, int inFlight);

}  // namespace tolvane::bench
