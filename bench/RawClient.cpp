#include "bench/RawClient.h"

#include <QElapsedTimer>
#include <QList>

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::bench {

namespace {
constexpr qsizetype ChunkSize = 1 << 16;
}

RawClient::RawClient(const QString& host, quint16 port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        throw std::runtime_error("cannot resolve " + host.toStdString());
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
        fd_ = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd_ >= 0 && ::connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    freeaddrinfo(found);
    if (fd_ < 0)
        throw std::runtime_error("cannot connect to " + host.toStdString());
    const QByteArray greeting = readLine();
    if (!greeting.startsWith("200") && !greeting.startsWith("201"))
        throw std::runtime_error("no greeting: " + greeting.toStdString());
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawClient::fill()
{
    if (start_ > 0) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    const qsizetype had = buffer_.size();
    buffer_.resize(had + ChunkSize);
    const ssize_t got = ::recv(fd_, buffer_.data() + had, ChunkSize, 0);
    buffer_.resize(had + std::max<ssize_t>(got, 0));
    return got > 0;
}

QByteArray RawClient::readLine()
{
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n', start_);
        if (end >= 0) {
            QByteArray line = buffer_.mid(start_, end - start_);
            start_ = end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        if (!fill())
            throw std::runtime_error("connection closed");
    }
}

QByteArray RawClient::command(const QByteArray& line)
{
    send(line);
    return readLine();
}

void RawClient::send(const QByteArray& line)
{
    const QByteArray sent = line + "\r\n";
    if (::send(fd_, sent.constData(), sent.size(), 0) != sent.size())
        throw std::runtime_error("send failed");
}

qint64 RawClient::drainMultiLine()
{
    qint64 lines = 0;
    for (;;) {
        const char* data = buffer_.constData();
        const qsizetype size = buffer_.size();
        while (start_ < size) {
            const void* eol = std::memchr(data + start_, '\n', size - start_);
            if (!eol)
                break;
            const qsizetype end = static_cast<const char*>(eol) - data;
            const qsizetype length = end - start_;
            if ((length == 2 && data[start_] == '.' && data[start_ + 1] == '\r') || (length == 1 && data[start_] == '.')) {
                start_ = end + 1;
                return lines;
            }
            ++lines;
            start_ = end + 1;
        }
        if (!fill())
            throw std::runtime_error("connection closed inside a reply");
    }
}

Timed rawXover(const QString& host, quint16 port, const QString& group)
{
    RawClient client(host, port);
    const QList<QByteArray> reply = client.command("GROUP " + group.toUtf8()).split(' ');
    if (reply.size() < 4 || reply[0] != "211")
        throw std::runtime_error("GROUP refused");
    QElapsedTimer clock;
    clock.start();
    if (!client.command("XOVER " + reply[2] + '-' + reply[3]).startsWith("224"))
        throw std::runtime_error("XOVER refused");
    Timed result;
    result.lines = client.drainMultiLine();
    result.seconds = clock.nsecsElapsed() / 1e9;
    return result;
}

Timed rawList(const QString& host, quint16 port)
{
    RawClient client(host, port);
    QElapsedTimer clock;
    clock.start();
    if (!client.command("LIST").startsWith("215"))
        throw std::runtime_error("LIST refused");
    Timed result;
    result.lines = client.drainMultiLine();
    result.seconds = clock.nsecsElapsed() / 1e9;
    return result;
}

Timed rawPipelined(const QString& host, quint16 port, const QList<QByteArray>& commands, int inFlight)
{
    QElapsedTimer clock;
    clock.start();
    RawClient client(host, port);
    Timed result;
    qsizetype sent = 0;
    for (qsizetype read = 0; read < commands.size(); ++read) {
        while (sent < commands.size() && sent - read < inFlight)
            client.send(commands[sent++]);
        const QByteArray status = client.statusLine();
        if (status.startsWith("221") || status.startsWith("222"))
            result.lines += client.drainMultiLine();
        else if (!status.startsWith("211"))
            throw std::runtime_error("refused: " + status.toStdString());
    }
    result.seconds = clock.nsecsElapsed() / 1e9;
    return result;
}

}  // namespace tolvane::bench
