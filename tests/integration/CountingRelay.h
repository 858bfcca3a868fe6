#pragma once

#include <QtGlobal>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::testing {

// Stands between the program and the local news server, passing every byte
// both ways unchanged, and counts the connections the server was asked for:
// each connection the relay takes is one connection of its own to the
// server. `upstreamPort(n)` names the server port of the n-th connection
// (from 1), so one relayed "server" may answer differently on later ones.
class CountingRelay {
public:
    explicit CountingRelay(quint16 upstream) : CountingRelay([upstream](int) { return upstream; }) {}

    explicit CountingRelay(std::function<quint16(int connection)> upstreamPort)
        : upstreamPort_(std::move(upstreamPort))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The settings take ports up to 32767 only.
        for (quint16 port = 24000 + ::getpid() % 8000; port < 32768 && port_ == 0; ++port) {
            if (::bind(listener_, address(port), sizeof(sockaddr_in)) == 0 && ::listen(listener_, 16) == 0)
                port_ = port;
        }
        if (port_ != 0)
            acceptor_ = std::thread([this] { acceptAll(); });
    }

    ~CountingRelay()
    {
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        {
            const std::lock_guard lock(mutex_);
            for (int fd : sockets_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& pump : pumps_)
            pump.join();
        for (int fd : sockets_)
            ::close(fd);
        ::close(listener_);
    }

    // 0 when no port below 32768 was free.
    quint16 port() const { return port_; }
    // Connections taken since the start or the last reset.
    int connections() const { return connections_; }
    // The most connections open at the same time.
    int mostAtOnce() const { return mostAtOnce_; }
    void resetCounts()
    {
        connections_ = 0;
        mostAtOnce_ = int(open_);
    }

private:
    static const sockaddr* address(quint16 port)
    {
        static thread_local sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return reinterpret_cast<const sockaddr*>(&a);
    }

    void acceptAll()
    {
        for (int taken = 1;; ++taken) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(server, address(upstreamPort_(taken)), sizeof(sockaddr_in)) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            ++connections_;
            const int open = ++open_;
            int most = mostAtOnce_;
            while (open > most && !mostAtOnce_.compare_exchange_weak(most, open)) {
            }
            const std::lock_guard lock(mutex_);
            sockets_.push_back(client);
            sockets_.push_back(server);
            auto ends = std::make_shared<std::atomic<int>>(2);
            const auto pump = [this, ends](int from, int to) {
                pass(from, to);
                if (--*ends == 0)
                    --open_;
            };
            pumps_.emplace_back(pump, client, server);
            pumps_.emplace_back(pump, server, client);
        }
    }

    // Until `from` ends; then `to` hears the end too.
    static void pass(int from, int to)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t n = ::send(to, buffer + sent, size_t(got - sent), MSG_NOSIGNAL);
                if (n <= 0) {
                    ::shutdown(from, SHUT_RD);
                    return;
                }
                sent += n;
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    std::function<quint16(int)> upstreamPort_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
    std::atomic<int> connections_ = 0;
    std::atomic<int> open_ = 0;
    std::atomic<int> mostAtOnce_ = 0;
};

// Body retrievals are run over one connection and over several.
inline std::string connectionsName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == 1 ? "OneConnection" : std::to_string(info.param) + "Connections";
}

// What a body retrieval of `posts` posts over `connections` connections asks
// the server for: the command's own connection, which hands over, and one
// for each connection that has a post to take.
inline int connectionsOfBodies(int connections, int posts)
{
    return 1 + std::min(connections, posts);
}

}  // namespace tolvane::testing
