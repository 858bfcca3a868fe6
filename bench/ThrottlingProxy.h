#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace tolvane::bench {

// A forwarding proxy on 127.0.0.1 between clients and a news server that caps
// what the server sends on each connection, as providers do: every accepted
// connection gets one upstream connection of its own, and the bytes from the
// server reach the client no faster than `bytesPerSecond` (a token bucket).
// Commands go up unhindered. It runs on a thread of its own, so that it never
// slows the threads of the client it measures.
class ThrottlingProxy {
public:
    ThrottlingProxy(const QString& host, quint16 port, double bytesPerSecond);
    ~ThrottlingProxy();
    ThrottlingProxy(const ThrottlingProxy&) = delete;
    ThrottlingProxy& operator=(const ThrottlingProxy&) = delete;

    // The port it listens on, on 127.0.0.1.
    quint16 port() const { return port_; }
    // Connections accepted so far.
    int accepted() const { return accepted_; }

private:
    void run();

    QString host_;
    quint16 upstreamPort_;
    double bytesPerSecond_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a byte on the pipe ends the thread
    quint16 port_ = 0;
    std::atomic<int> accepted_ = 0;
    std::thread thread_;
};

}  // namespace tolvane::bench
