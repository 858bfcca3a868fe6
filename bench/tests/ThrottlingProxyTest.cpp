// The benchmark's throttling proxy against a small upstream that sends a known
// block of bytes to each connection, then closes it.
#include "bench/RawClient.h"
#include "bench/ThrottlingProxy.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvane::bench;

namespace {

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// Accepts connections on 127.0.0.1; each one is sent `reply` and closed once
// the client's first line has come, which is kept.
class Upstream {
public:
    explicit Upstream(QByteArray reply) : reply_(std::move(reply))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        accepting_ = std::thread([this] { accept(); });
    }
    ~Upstream()
    {
        ::shutdown(listener_, SHUT_RDWR);
        accepting_.join();
        for (std::thread& served : serving_)
            served.join();
        ::close(listener_);
    }
    quint16 port() const { return port_; }
    QList<QByteArray> heard()
    {
        std::lock_guard lock(mutex_);
        return heard_;
    }

private:
    void accept()
    {
        for (int fd; (fd = ::accept(listener_, nullptr, nullptr)) >= 0;)
            serving_.emplace_back([this, fd] { serve(fd); });
    }
    void serve(int fd)
    {
        QByteArray line;
        char c = 0;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
            line.append(c);
        {
            std::lock_guard lock(mutex_);
            heard_.append(line);
        }
        for (qsizetype sent = 0; sent < reply_.size();) {
            const ssize_t put = ::send(fd, reply_.constData() + sent, reply_.size() - sent, MSG_NOSIGNAL);
            if (put <= 0)
                break;
            sent += put;
        }
        ::close(fd);
    }

    QByteArray reply_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread accepting_;
    std::vector<std::thread> serving_;
    std::mutex mutex_;
    QList<QByteArray> heard_;
};

// Sends a line through the proxy and reads until the connection closes.
QByteArray exchange(quint16 port, const QByteArray& line)
{
    const int fd = connectTcp(QStringLiteral("127.0.0.1"), port);
    ::send(fd, line.constData(), line.size(), MSG_NOSIGNAL);
    QByteArray got;
    char chunk[1 << 16];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        got.append(chunk, n);
    ::close(fd);
    return got;
}

constexpr double Rate = 4 << 20;            // bytes a second
constexpr qsizetype Block = 1 << 20;        // a quarter of a second at the rate
constexpr double AtRate = Block / Rate;

}  // namespace

// Everything the server sent comes whole and in order, even though the server
// closes before the capped client side has taken it, and the command went up.
// It takes at least as long as the cap allows, less the first burst.
TEST(ThrottlingProxy, PassesEverythingBothWaysNoFasterThanTheCap)
{
    const QByteArray block = pattern(Block);
    Upstream upstream(block);
    ThrottlingProxy proxy(QStringLiteral("127.0.0.1"), upstream.port(), Rate);
    QElapsedTimer clock;
    clock.start();
    const QByteArray got = exchange(proxy.port(), "BODY 1\r\n");
    const double seconds = clock.nsecsElapsed() / 1e9;
    EXPECT_EQ(got.size(), block.size());
    EXPECT_TRUE(got == block);
    EXPECT_EQ(upstream.heard(), QList<QByteArray>{"BODY 1\r"});
    EXPECT_GE(seconds, AtRate * 0.9);
    EXPECT_EQ(proxy.accepted(), 1);
}

// Every connection is capped and passes its bytes whole. (That the caps are
// each connection's own shows in the benchmark: a lower bound is all a test
// can hold to on a loaded machine.)
TEST(ThrottlingProxy, CapsEveryConnectionAndPassesItsBytesWhole)
{
    const QByteArray block = pattern(Block);
    Upstream upstream(block);
    ThrottlingProxy proxy(QStringLiteral("127.0.0.1"), upstream.port(), Rate);
    std::vector<QByteArray> got(3);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < got.size(); ++i)
        clients.emplace_back([&, i] { got[i] = exchange(proxy.port(), "GROUP g\r\n"); });
    for (std::thread& client : clients)
        client.join();
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (const QByteArray& one : got)
        EXPECT_TRUE(one == block);
    EXPECT_GE(seconds, AtRate * 0.9);
    EXPECT_EQ(proxy.accepted(), 3);
}

// A server that is not there: the client's connection is closed, and the proxy goes on.
TEST(ThrottlingProxy, ClosesTheClientWhenTheServerRefuses)
{
    quint16 closedPort = 0;
    {
        Upstream gone({});
        closedPort = gone.port();
    }
    ThrottlingProxy proxy(QStringLiteral("127.0.0.1"), closedPort, Rate);
    EXPECT_TRUE(exchange(proxy.port(), "QUIT\r\n").isEmpty());
    EXPECT_TRUE(exchange(proxy.port(), "QUIT\r\n").isEmpty());
    EXPECT_EQ(proxy.accepted(), 2);
}
