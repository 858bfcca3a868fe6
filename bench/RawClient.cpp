#include "bench/RawClient.h"

#include <QElapsedTimer>
#include <QList>

#include <arpa/inet.h>
#include <cstring>
#include <exception>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvane::bench {

namespace {
constexpr qsizetype ChunkSize = 1 << 16;
}

int connectTcp(const QString& host, quint16 port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        throw std::runtime_error("cannot resolve " + host.toStdString());
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        throw std::runtime_error("cannot connect to " + host.toStdString() + ':' + std::to_string(port));
    return fd;
}

struct RawClient::Tls {
    SSL_CTX* context = nullptr;
    SSL* session = nullptr;
    ~Tls()
    {
        SSL_free(session);
        SSL_CTX_free(context);
    }
};

RawClient::RawClient(const Endpoint& server) : fd_(connectTcp(server.host, server.port))
{
    try {
        if (!server.tlsAuthority.isEmpty())
            startTls(server);
        const QByteArray greeting = readLine();
        if (!greeting.startsWith("200") && !greeting.startsWith("201"))
            throw std::runtime_error("no greeting: " + greeting.toStdString());
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

RawClient::~RawClient()
{
    tls_.reset();
    ::close(fd_);
}

// TLS from the first byte; the certificate must be signed by the authority and
// made out to the host connected to, as any careful client checks.
void RawClient::startTls(const Endpoint& server)
{
    tls_ = std::make_unique<Tls>();
    tls_->context = SSL_CTX_new(TLS_client_method());
    const QByteArray authority = server.tlsAuthority.toLocal8Bit();
    if (!tls_->context || SSL_CTX_load_verify_locations(tls_->context, authority.constData(), nullptr) != 1)
        throw std::runtime_error("cannot load the TLS authority " + authority.toStdString());
    SSL_CTX_set_verify(tls_->context, SSL_VERIFY_PEER, nullptr);
    tls_->session = SSL_new(tls_->context);
    const QByteArray host = server.host.toUtf8();
    X509_VERIFY_PARAM* check = SSL_get0_param(tls_->session);
    if (X509_VERIFY_PARAM_set1_ip_asc(check, host.constData()) != 1) {  // a name, not an address
        X509_VERIFY_PARAM_set1_host(check, host.constData(), 0);
        SSL_set_tlsext_host_name(tls_->session, host.constData());
    }
    SSL_set_fd(tls_->session, fd_);
    if (SSL_connect(tls_->session) != 1) {
        const long verified = SSL_get_verify_result(tls_->session);
        const char* why = verified != X509_V_OK ? X509_verify_cert_error_string(verified)
                                                : ERR_reason_error_string(ERR_get_error());
        throw std::runtime_error("TLS handshake with " + host.toStdString() + " failed: " + (why ? why : "closed"));
    }
}

QByteArray RawClient::peerCertificate() const
{
    if (!tls_)
        return {};
    X509* certificate = SSL_get1_peer_certificate(tls_->session);
    unsigned char* der = nullptr;
    const int size = certificate ? i2d_X509(certificate, &der) : 0;
    QByteArray result = size > 0 ? QByteArray(reinterpret_cast<const char*>(der), size) : QByteArray();
    OPENSSL_free(der);
    X509_free(certificate);
    return result;
}

bool RawClient::fill()
{
    if (start_ > 0) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    const qsizetype had = buffer_.size();
    buffer_.resize(had + ChunkSize);
    char* into = buffer_.data() + had;
    const ssize_t got = tls_ ? SSL_read(tls_->session, into, ChunkSize) : ::recv(fd_, into, ChunkSize, 0);
    buffer_.resize(had + std::max<ssize_t>(got, 0));
    received_ += std::max<ssize_t>(got, 0);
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
    const qsizetype wrote = tls_ ? SSL_write(tls_->session, sent.constData(), int(sent.size()))
                                 : ::send(fd_, sent.constData(), sent.size(), 0);
    if (wrote != sent.size())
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

namespace {

// One connection's share: its commands pipelined, every reply read to its end.
Timed pipelineOn(const Endpoint& server, const QList<QByteArray>& commands, int inFlight)
{
    RawClient client(server);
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
    result.bytes = client.received();
    return result;
}

}  // namespace

Timed rawPipelined(const Endpoint& server, const QList<QList<QByteArray>>& perConnection, int inFlight)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<Timed> results(perConnection.size());
    std::vector<std::exception_ptr> failures(perConnection.size());
    std::vector<std::thread> threads;
    for (qsizetype i = 0; i < perConnection.size(); ++i)
        threads.emplace_back([&, i] {
            try {
                results[i] = pipelineOn(server, perConnection[i], inFlight);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    Timed total;
    for (const Timed& one : results) {
        total.lines += one.lines;
        total.bytes += one.bytes;
    }
    total.seconds = clock.nsecsElapsed() / 1e9;
    return total;
}

}  // namespace tolvane::bench
