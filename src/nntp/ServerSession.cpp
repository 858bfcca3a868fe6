#include "nntp/ServerSession.h"

#include "base/TraceLog.h"
#include "nntp/CertificateTrust.h"
#include "nntp/ReceivedLog.h"
#include "nntp/ReplyLines.h"
#include "nntp/ServerTexts.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

namespace tolvane {

namespace {

constexpr int WaitStepMs = 100;  // how soon a wait sees the stop
constexpr qsizetype ReadChunk = 512 * 1024;  // the read buffer's first size; it grows for a longer line
constexpr qint64 SocketBuffer = 1024 * 1024;


QString lineText(QByteArrayView line)
{
    return oneLineText(toText(line.first(std::min<qsizetype>(line.size(), 200))));
}

int codeOf(QByteArrayView line)
{
    return line.size() >= 3 ? toNumber(line.first(3)).value_or(0) : 0;
}

}  // namespace

ServerLogin ServerLogin::from(const Settings& settings)
{
    ServerLogin login;
    login.host = settings.LastHost;
    login.port = settings.NNTPPort;
    login.encryption = settings.NNTPEncryption;
    login.authorize = settings.Authorization == QLatin1String("1");
    login.userName = settings.UserName;
    login.password = settings.Password;
    login.trustedCertificate = settings.trustedCertificate(CertificateTrust::server(login.host, login.port));
    return login;
}

std::optional<ServerLogin> ServerLogin::fillFrom(const Settings& settings)
{
    if (settings.FillHost.isEmpty())
        return std::nullopt;
    ServerLogin login;
    login.host = settings.FillHost;
    login.port = settings.FillPort;
    login.encryption = settings.FillEncryption;
    login.authorize = !settings.FillUser.isEmpty();
    login.userName = settings.FillUser;
    login.password = settings.FillPassword;
    login.trustedCertificate = settings.trustedCertificate(CertificateTrust::server(login.host, login.port));
    return login;
}

ServerSession::ServerSession(ServerLogin login, const std::atomic<bool>& stop, ReceivedLog* log)
    : login_(std::move(login)), stop_(stop), log_(log), buffer_(ReadChunk, Qt::Uninitialized)
{
}

ServerSession::~ServerSession()
{
    close();
}

void ServerSession::close()
{
    if (socket_)
        socket_->abort();
}

bool ServerSession::isEncrypted() const
{
    return socket_ && socket_->isEncrypted();
}

QString ServerSession::encryptionDescription() const
{
    if (!isEncrypted())
        return {};
    return server::encryptionDescription(*socket_);
}

void ServerSession::end(const QString& why)
{
    if (why_.isEmpty() && !stop_)
        why_ = why;
    close();
}

QString ServerSession::open()
{
    socket_ = std::make_unique<QSslSocket>();
    socket_->setReadBufferSize(SocketBuffer);
    socket_->setSslConfiguration(QSslConfiguration::defaultConfiguration());
    // A certificate the system does not vouch for passes only when it is the
    // one the user trusted for this server; nobody is asked from here.
    QObject::connect(socket_.get(), &QSslSocket::sslErrors, socket_.get(), [this] {
        const QString& trusted = login_.trustedCertificate;
        if (!trusted.isEmpty()
            && trusted.compare(CertificateTrust::fingerprint(socket_->peerCertificate()), Qt::CaseInsensitive) == 0)
            socket_->ignoreSslErrors();
    }, Qt::DirectConnection);
    if (!connectSocket())
        return why_;
    const std::optional<QByteArrayView> greeting = readLine();
    if (!greeting)
        return why_;
    const int code = codeOf(*greeting);
    if (code != 200 && code != 201) {
        end(QStringLiteral("The news server refused the connection (\"%1\").").arg(lineText(*greeting)));
        return why_;
    }
    if (login_.encryption == Encryption::StartTls && !startTls())
        return why_;
    if (login_.authorize)
        return logOn();
    return {};
}

bool ServerSession::connectSocket()
{
    if (login_.encryption == Encryption::Tls)
        socket_->connectToHostEncrypted(login_.host, login_.port);
    else
        socket_->connectToHost(login_.host, login_.port);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!socket_->waitForConnected(WaitStepMs)) {
        if (stop_) {
            close();
            return false;
        }
        if (socket_->state() == QAbstractSocket::UnconnectedState || elapsed.hasExpired(login_.connectTimeoutMs)) {
            end(QStringLiteral("Could not connect to %1 port %2: %3.")
                    .arg(login_.host)
                    .arg(login_.port)
                    .arg(socket_->state() == QAbstractSocket::UnconnectedState ? socket_->errorString()
                                                                                : QStringLiteral("no answer")));
            return false;
        }
    }
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);  // commands go out at once
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    return login_.encryption != Encryption::Tls || waitEncrypted();
}

bool ServerSession::waitEncrypted()
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!socket_->isEncrypted()) {
        if (stop_) {
            close();
            return false;
        }
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            end(socket_->sslHandshakeErrors().isEmpty()
                    ? server::HandshakeFailed.arg(socket_->errorString())
                    : server::NotTrusted);
            return false;
        }
        if (elapsed.hasExpired(login_.answerTimeoutMs)) {
            end(server::NotAnswering);
            return false;
        }
        socket_->waitForEncrypted(WaitStepMs);
    }
    return true;
}

// RFC 4642: STARTTLS goes first; a server that does not switch gets nothing more.
bool ServerSession::startTls()
{
    const std::optional<QByteArrayView> reply = statusLine("STARTTLS");
    if (!reply)
        return false;
    if (codeOf(*reply) != 382) {
        end(server::StartTlsRefused.arg(lineText(*reply)));
        return false;
    }
    socket_->startClientEncryption();
    return waitEncrypted();
}

// The password goes out only when the server asks for it (381; RFC 4643).
QString ServerSession::logOn()
{
    std::optional<QByteArrayView> reply = statusLine("AUTHINFO USER " + login_.userName.toUtf8());
    if (reply && codeOf(*reply) == 381)
        reply = statusLine("AUTHINFO PASS " + login_.password.toUtf8());
    if (!reply)
        return why_;
    if (codeOf(*reply) != 281)
        end(server::LogOnRefused);
    return why_;
}

std::optional<QByteArrayView> ServerSession::statusLine(QByteArrayView command)
{
    if (!send(command))
        return std::nullopt;
    return readLine();
}

bool ServerSession::send(QByteArrayView command)
{
    for (const char c : command) {
        if (static_cast<uchar>(c) < 32 || c == 127)
            return false;  // a command cannot hold control characters
    }
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        end(server::ConnectionLost);
        return false;
    }
    QByteArray line;
    line.reserve(command.size() + 2);
    line.append(command.data(), command.size()).append("\r\n", 2);
    if (socket_->write(line) != line.size()) {
        end(server::ConnectionLost);
        return false;
    }
    socket_->flush();
    return true;
}

std::optional<QByteArrayView> ServerSession::readLine()
{
    for (;;) {
        const char* from = buffer_.constData() + begin_;
        if (const void* found = std::memchr(from, '\n', size_t(end_ - begin_))) {
            QByteArrayView line(from, static_cast<const char*>(found) - from);
            begin_ += line.size() + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            if (log_ && log_->isOn())
                log_->writeQuietly(line);
            return line;
        }
        if (!fill())
            return std::nullopt;
    }
}

// Reads more into the buffer, after the unread bytes. A line longer than
// MaxLineBytes keeps its first MaxLineBytes; the rest up to its end is dropped.
bool ServerSession::fill()
{
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.constData() + begin_, size_t(end_ - begin_));
        end_ -= begin_;
        begin_ = 0;
    }
    const qsizetype keep = MaxLineBytes;
    if (end_ == buffer_.size() && buffer_.size() < keep + ReadChunk)
        buffer_.resize(std::min(buffer_.size() * 2, keep + ReadChunk));
    if (end_ >= keep)
        overlong_ = true;
    if (overlong_)
        end_ = keep;
    for (;;) {
        const qint64 n = socket_ ? socket_->read(buffer_.data() + end_, buffer_.size() - end_) : -1;
        if (n <= 0) {
            if (!waitForData())
                return false;
            continue;
        }
        const int on = 1;
        ::setsockopt(int(socket_->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        if (!overlong_) {
            end_ += n;
            return true;
        }
        const char* fresh = buffer_.constData() + end_;
        const void* found = std::memchr(fresh, '\n', size_t(n));
        if (!found)
            continue;  // still inside the long line: dropped
        // The line end follows the part kept.
        const qsizetype tail = fresh + n - static_cast<const char*>(found);
        std::memmove(buffer_.data() + end_, found, size_t(tail));
        end_ += tail;
        overlong_ = false;
        return true;
    }
}

bool ServerSession::waitForData()
{
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        if (stop_) {
            close();
            return false;
        }
        if (socket_->bytesAvailable() > 0)
            return true;
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            end(server::ConnectionLost);
            return false;
        }
        if (socket_->waitForReadyRead(WaitStepMs))
            return true;
        if (silence.hasExpired(login_.answerTimeoutMs)) {
            end(server::NotAnswering);
            return false;
        }
    }
}

}  // namespace tolvane
