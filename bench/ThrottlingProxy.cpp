#include "bench/ThrottlingProxy.h"

#include "bench/RawClient.h"

#include <QByteArray>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tolvane::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr qsizetype ReadChunk = 1 << 16;
// While this much from the server waits for the client, the proxy reads no
// more, so that the server, too, sees the cap through TCP's flow control.
constexpr qsizetype MostHeld = 1 << 18;

void prepare(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Bytes read from one side that the other side has not taken yet.
class Held {
public:
    qsizetype size() const { return bytes_.size() - start_; }
    const char* data() const { return bytes_.constData() + start_; }
    void consume(qsizetype n)
    {
        start_ += n;
        if (start_ == bytes_.size()) {
            bytes_.clear();
            start_ = 0;
        }
    }
    // Reads at most `most` bytes from fd; false when the peer closed or failed.
    bool readFrom(int fd, qsizetype most)
    {
        if (start_ > bytes_.size() / 2) {  // what was sent goes, or the array would only grow
            bytes_.remove(0, start_);
            start_ = 0;
        }
        const qsizetype had = bytes_.size();
        bytes_.resize(had + most);
        const ssize_t got = ::recv(fd, bytes_.data() + had, most, 0);
        bytes_.resize(had + std::max<ssize_t>(got, 0));
        return got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
    }
    // Writes at most `most` bytes to fd; returns how many went, -1 when the peer is gone.
    qsizetype writeTo(int fd, qsizetype most)
    {
        const ssize_t put = ::send(fd, data(), std::min(most, size()), MSG_NOSIGNAL);
        if (put < 0)
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        consume(put);
        return put;
    }

private:
    QByteArray bytes_;
    qsizetype start_ = 0;
};

// One client's connection and its own connection to the server.
struct Link {
    int client = -1;
    int server = -1;
    Held toClient;
    Held toServer;
    double tokens = 0;
    Clock::time_point refilled = Clock::now();
    bool serverClosed = false;
    bool dead = false;

    void refill(double rate, double burst)
    {
        const Clock::time_point now = Clock::now();
        tokens = std::min(burst, tokens + rate * std::chrono::duration<double>(now - refilled).count());
        refilled = now;
    }
    // Whole bytes the bucket lets through now.
    qsizetype allowance() const { return qsizetype(tokens); }
};

}  // namespace

ThrottlingProxy::ThrottlingProxy(const QString& host, quint16 port, double bytesPerSecond)
    : host_(host), upstreamPort_(port), bytesPerSecond_(bytesPerSecond)
{
    if (!(bytesPerSecond > 0))
        throw std::runtime_error("the proxy's rate must be above 0");
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe(wake_) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("the throttling proxy cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread(&ThrottlingProxy::run, this);
}

ThrottlingProxy::~ThrottlingProxy()
{
    const char stop = 0;
    [[maybe_unused]] const ssize_t woken = ::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(listener_);
}

void ThrottlingProxy::run()
{
    // A burst of 10 ms of the rate (at least 4 KiB) keeps the writes few
    // without letting a connection run ahead of its cap.
    const double burst = std::max(4096.0, bytesPerSecond_ / 100);
    std::vector<Link> links;
    std::vector<pollfd> watched;
    for (;;) {
        watched.assign({{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}});
        int timeoutMs = -1;
        for (Link& link : links) {
            link.refill(bytesPerSecond_, burst);
            const bool waiting = link.toClient.size() > 0;
            const qsizetype wanted = std::min<qsizetype>(link.toClient.size(), qsizetype(burst));
            if (waiting && link.allowance() < wanted) {
                const int ms = std::max(1, int(std::ceil((wanted - link.tokens) / bytesPerSecond_ * 1000)));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
            const short serverEvents = (!link.serverClosed && link.toClient.size() < MostHeld ? POLLIN : 0)
                                       | (link.toServer.size() > 0 ? POLLOUT : 0);
            watched.push_back({link.client, short(POLLIN | (waiting && link.allowance() >= wanted ? POLLOUT : 0)), 0});
            watched.push_back({link.server, serverEvents, 0});
        }
        if (::poll(watched.data(), watched.size(), timeoutMs) < 0 && errno != EINTR)
            return;
        if (watched[0].revents)
            break;
        for (std::size_t i = 0; i < links.size(); ++i) {
            Link& link = links[i];
            const short fromClient = watched[2 + 2 * i].revents;
            const short fromServer = watched[3 + 2 * i].revents;
            if (fromClient & (POLLIN | POLLHUP | POLLERR))
                link.dead |= !link.toServer.readFrom(link.client, ReadChunk);
            if ((fromServer & (POLLIN | POLLHUP | POLLERR)) && link.toClient.size() < MostHeld)
                link.serverClosed |= !link.toClient.readFrom(link.server, std::min(ReadChunk, MostHeld - link.toClient.size()));
            if (link.toServer.size() > 0)
                link.dead |= link.toServer.writeTo(link.server, link.toServer.size()) < 0;
            link.refill(bytesPerSecond_, burst);
            if (link.toClient.size() > 0 && link.allowance() > 0) {
                const qsizetype put = link.toClient.writeTo(link.client, link.allowance());
                link.dead |= put < 0;
                link.tokens -= std::max<qsizetype>(put, 0);
            }
            link.dead |= link.serverClosed && link.toClient.size() == 0;
        }
        for (Link& link : links)
            if (link.dead) {
                ::close(link.client);
                ::close(link.server);
            }
        std::erase_if(links, [](const Link& link) { return link.dead; });
        if (watched[1].revents & POLLIN) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            ++accepted_;
            try {
                Link link;
                link.client = client;
                link.tokens = burst;  // a bucket starts full
                link.server = connectTcp(host_, upstreamPort_);
                prepare(link.client);
                prepare(link.server);
                links.push_back(std::move(link));
            } catch (const std::exception&) {
                ::close(client);  // the client sees the server's refusal as a closed connection
            }
        }
    }
    for (Link& link : links) {
        ::close(link.client);
        ::close(link.server);
    }
}

}  // namespace tolvane::bench
