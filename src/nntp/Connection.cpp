#include "nntp/Connection.h"

#include "base/DialUpLink.h"
#include "base/ErrorMapping.h"
#include "base/Guard.h"
#include "base/Prompter.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "nntp/ServerTexts.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslConfiguration>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <optional>

namespace tolvane {

namespace {

constexpr int GaugeSteps = 50000;  // the gauge runs 0..GaugeSteps over one attempt
constexpr int GaugeTickMs = 100;
constexpr qint64 ReadChunk = 256 * 1024;
// What the socket holds unread: beyond it the server waits, so memory stays flat
// however long a reply is.
constexpr qint64 SocketBuffer = 1024 * 1024;

const QString Unavailable = QStringLiteral("News server unavailable.  Try again later.");

}  // namespace

Connection::Connection(Settings& settings, StatusModel& status, ErrorHandler& errors, Prompter& prompter,
                       DialUpLink& dialUp)
    : dispatcher(*this, status, errors, settings.programFolder()),
      settings_(settings),
      status_(status),
      errors_(errors),
      prompter_(prompter),
      dialUp_(dialUp),
      trust_(settings, prompter),
      readBuffer_(ReadChunk, Qt::Uninitialized)
{
    socket_.setReadBufferSize(SocketBuffer);
    // A certificate that fails holds the handshake until the user has decided.
    socket_.setPauseMode(QAbstractSocket::PauseOnSslErrors);
    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this, [this] { interrupt(server::NotAnswering); });
    connect(&socket_, &QTcpSocket::connected, this, &Connection::connectionOpened);
    connect(&socket_, &QTcpSocket::readyRead, this, &Connection::connectionDataIn);
    connect(&socket_, &QTcpSocket::bytesWritten, this, &Connection::connectionSendReady);
    connect(&socket_, &QTcpSocket::disconnected, this, &Connection::connectionClosed);
    connect(&socket_, &QSslSocket::sslErrors, this, &Connection::connectionCertificateErrors);
    connect(&socket_, &QSslSocket::encrypted, this, [this] { handshaking_ = false; });
    connect(&socket_, &QAbstractSocket::errorOccurred, this, [this] { socketError_ = socket_.errorString(); });
}

// The socket closes when it goes; by then the members its events use are gone.
Connection::~Connection()
{
    disconnect(&socket_, nullptr, this, nullptr);
}

void Connection::ConnectServer()
{
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        return;  // connected, or an attempt is under way
    Guard step(errors_, QStringLiteral("Module: SharedCode (ConnectServer)"));
    interruption_.clear();
    connectCancelled_ = false;
    DisableOnline();
    status_.setGauge(0, GaugeSteps, 0);
    bool connected = false;
    for (ConnectAttempt = 1; ConnectAttempt <= 3 && !connected && !connectCancelled_; ++ConnectAttempt) {
        if (!step([&] { connected = attempt(); }))
            break;
    }
    if (connected)
        greetAndAuthorize(step);
    else if (!step.left() && !connectCancelled_)
        status_.setCurrentStatus(QStringLiteral("Failed to connect to server after 3 attempts"));
    status_.setGaugeValue(0);
    if (!isConnected())
        EnableOnline();
}

// One attempt, ended by the socket's signals or the time-out; the gauge shows
// how much of the time-out has gone.
bool Connection::attempt()
{
    status_.setCurrentStatus(QStringLiteral("Connecting to News Server...(Attempt %1)").arg(ConnectAttempt));
    status_.repaint();
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer elapsed;
    std::optional<QAbstractSocket::SocketError> error;
    connect(&socket_, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    connect(&socket_, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        error = e;
        loop.quit();
    });
    connect(&socket_, &QTcpSocket::stateChanged, &loop, [&](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::UnconnectedState)
            loop.quit();
    });
    connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 gone = elapsed.elapsed();
        if (gone >= connectTimeoutMs)
            loop.quit();
        else
            status_.setGaugeValue(static_cast<int>(gone * GaugeSteps / std::max(connectTimeoutMs, 1)));
    });
    elapsed.start();
    tick.start(GaugeTickMs);
    // The system's authorities, taken afresh for each connection.
    socket_.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    socketError_.clear();
    handshaking_ = settings_.NNTPEncryption == Encryption::Tls;
    if (handshaking_)
        socket_.connectToHostEncrypted(settings_.LastHost, settings_.NNTPPort);
    else
        socket_.connectToHost(settings_.LastHost, settings_.NNTPPort);
    if (!error && socket_.state() != QAbstractSocket::ConnectedState
        && socket_.state() != QAbstractSocket::UnconnectedState)
        loop.exec();

    if (isConnected())
        return true;
    socket_.abort();
    if (error && !connectCancelled_)
        throw socketFailure(*error, QStringLiteral("Could not connect to %1 port %2: %3.")
                                        .arg(settings_.LastHost)
                                        .arg(settings_.NNTPPort)
                                        .arg(socketError_));
    return false;
}

void Connection::greetAndAuthorize(Guard& step)
{
    const Reply greeting = waitFor(greeting_);
    if (!isConnected())
        return;  // closed meanwhile: the reason is shown already
    if (greeting.outcome != ReplyEnd::Complete) {
        interrupt(Unavailable);
        return;
    }
    if (settings_.NNTPEncryption == Encryption::StartTls && !startTls(step))
        return;
    if (!socket_.isEncrypted()) {
        status_.setConnectionIndicator(true);
    } else {
        status_.setConnectionIndicator(true, server::encryptionDescription(socket_));
        status_.setCurrentStatus(QStringLiteral("News server connected (encrypted)!"));
    }
    if (settings_.Authorization == QLatin1String("1"))
        authorize(step);
}

// RFC 4642: STARTTLS goes first, before anything that could give a listener
// something; a server that does not switch to TLS gets nothing more at all.
bool Connection::startTls(Guard& step)
{
    status_.setCurrentStatus(QStringLiteral("Encrypting the connection to the news server...."));
    Reply reply;
    step([&] { reply = sendAndWait("STARTTLS", {{382}}); });
    if (reply.code == 0 && !isConnected())
        return false;  // lost or stopped: the reason is shown already
    if (reply.code != 382) {
        const QString answer = reply.statusLine.isEmpty() ? QStringLiteral("nothing")
                                                          : QString::fromLatin1(reply.statusLine.left(200));
        interrupt(server::StartTlsRefused.arg(answer));
        return false;
    }
    handshaking_ = true;
    socket_.startClientEncryption();
    return waitEncrypted();
}

// Ends with the handshake, a closed connection, the user's stop or the time-out.
// A silent server ends the wait through the answer timer; nested waits share it.
void Connection::execUnderAnswerTimer(QEventLoop& loop)
{
    ++waits_;
    answerTimer_.start(answerTimeoutMs);
    loop.exec();
    if (--waits_ == 0)
        answerTimer_.stop();
}

bool Connection::waitEncrypted()
{
    if (isConnected() && !socket_.isEncrypted()) {
        QEventLoop loop;
        connect(&socket_, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
        connect(&socket_, &QTcpSocket::stateChanged, &loop, [&](QAbstractSocket::SocketState s) {
            if (s != QAbstractSocket::ConnectedState)
                loop.quit();
        });
        execUnderAnswerTimer(loop);
    }
    return isConnected() && socket_.isEncrypted();
}

QString Connection::serverName() const
{
    return CertificateTrust::server(settings_.LastHost, settings_.NNTPPort);
}

// A certificate trusted before for this server passes at once; any other holds
// the handshake (the socket pauses) until the user has answered, which is asked
// once the socket's own work is done.
void Connection::connectionCertificateErrors(const QList<QSslError>& errors)
{
    const QSslCertificate certificate = socket_.peerCertificate();
    if (trust_.isTrusted(serverName(), certificate)) {
        socket_.ignoreSslErrors(errors);
        return;
    }
    QMetaObject::invokeMethod(this, [this, errors, certificate] { askTrust(errors, certificate); },
                              Qt::QueuedConnection);
}

void Connection::askTrust(const QList<QSslError>& errors, const QSslCertificate& certificate)
{
    if (!isConnected())
        return;
    Guard step(errors_, QStringLiteral("Form: MainForm (IPPort1_SslErrors)"));
    answerTimer_.stop();  // the user's time to think is not the server's silence
    const QString server = serverName();
    const bool trusted = trust_.ask(server, certificate, errors);
    if (!isConnected())
        return;
    if (!trusted) {
        interrupt(server::NotTrusted);
        return;
    }
    step([&] { trust_.trust(server, certificate); });
    socket_.ignoreSslErrors(errors);
    if (waits_ > 0)
        answerTimer_.start(answerTimeoutMs);
    socket_.resume();
}

// The password goes out only when the server asks for it (381); a server that
// takes the user name alone answers 281 (RFC 4643).
void Connection::authorize(Guard& step)
{
    status_.setCurrentStatus(QStringLiteral("Authorizing user on news server...."));
    Reply reply;
    step([&] { reply = sendAndWait("AUTHINFO USER " + settings_.UserName.toUtf8(), {{281, 381}}); });
    if (reply.outcome == ReplyEnd::Complete && reply.code == 381)
        step([&] { reply = sendAndWait("AUTHINFO PASS " + settings_.Password.toUtf8(), {{281}}); });
    if (reply.code != 281 && isConnected())
        interrupt(server::LogOnRefused);
}

void Connection::DisconnectServer(Disconnect mode)
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (DisconnectServer)"));
    step.treat(Err::ConnectionClosed, ErrorAction::Next);
    if (mode == Disconnect::Stop) {
        status_.setBothStatus(QStringLiteral("Disconnecting from News Server..."));
        connectCancelled_ = true;
        emit stopAsked();
    }
    step([&] { closeSocket(); });
}

void Connection::handOver()
{
    interruption_.clear();
    const QString encryption = socket_.isEncrypted() ? server::encryptionDescription(socket_) : QString();
    closeSocket();
    status_.setStopEnabled(true);
    status_.setConnectionIndicator(true, encryption);
    DisableOnline();
}

void Connection::handedBack()
{
    status_.setStopEnabled(false);
    status_.setConnectionIndicator(false);
    EnableOnline();
    emit closed();
}

void Connection::linkLost(const QString& reason)
{
    connectionLost(reason);
}

void Connection::interrupt(const QString& reason)
{
    interruption_ = reason;
    status_.setBothStatus(reason);
    closeSocket();
}

void Connection::closeSocket()
{
    closing_ = true;
    socket_.abort();
    closing_ = false;
    dispatcher.reset();
}

qint16 Connection::CheckOnline()
{
    if (ActiveOperation == Operation::None || ActiveOperation == Operation::Batch)
        return 1;
    prompter_.message(QStringLiteral("The current version of Tolvane cannot simultaneously perform multiple online "
                                     "operations.  You must stop the current online process, and then start "
                                     "another online operation."),
                      QStringLiteral("Multiple Online Operations Not Supported"), Prompter::Icon::None);
    return 0;
}

void Connection::EnableOnline()
{
    status_.setOnlineEnabled(true);
}

void Connection::DisableOnline()
{
    status_.setOnlineEnabled(false);
}

Dispatcher::Ticket Connection::send(const QByteArray& command, const Expect& expect)
{
    if (!isConnected())
        throw Failure(Err::ConnectionClosed, QStringLiteral("The connection to the news server is closed."));
    for (const char c : command) {
        if (static_cast<uchar>(c) < 32 || c == 127)
            throw Failure(Err::General, QStringLiteral("A command to the news server cannot hold control characters."));
    }
    SendReady = false;
    if (socket_.write(command + "\r\n") < 0)
        throw socketFailure(socket_.error(), socket_.errorString());
    socket_.flush();
    // Only a command that went out is answered.
    return dispatcher.expect(expect);
}

Reply Connection::sendAndWait(const QByteArray& command, const Expect& expect)
{
    return waitFor(send(command, expect));
}

ReplyEnd Connection::sendPipelined(const std::function<std::optional<QByteArray>()>& next, const Expect& expect,
                                  qsizetype inFlight)
{
    std::deque<Dispatcher::Ticket> sent;
    bool more = true;
    const auto sendNext = [&] {
        if (const std::optional<QByteArray> command = next())
            sent.push_back(send(*command, expect));
        else
            more = false;
    };
    while (more && qsizetype(sent.size()) < inFlight)
        sendNext();
    ReplyEnd outcome = ReplyEnd::Complete;
    while (!sent.empty()) {
        const Reply reply = waitFor(sent.front());
        sent.pop_front();
        if (reply.outcome == ReplyEnd::Stopped)
            return ReplyEnd::Stopped;
        if (reply.outcome == ReplyEnd::Refused) {
            outcome = ReplyEnd::Refused;
            more = false;
        }
        if (!isConnected())
            return ReplyEnd::Stopped;  // closed by the reply just read
        if (more)
            sendNext();
    }
    return outcome;
}

// Every way a connection ends lets go of the commands waiting on it, which
// ends the wait; a silent server ends it through the answer timer.
Reply Connection::waitFor(Dispatcher::Ticket ticket)
{
    if (!dispatcher.answered(ticket) && isConnected()) {
        QEventLoop loop;
        connect(&dispatcher, &Dispatcher::replied, &loop, [&] {
            if (dispatcher.answered(ticket))
                loop.quit();
        });
        execUnderAnswerTimer(loop);
    }
    return dispatcher.take(ticket);
}

bool Connection::waitSendReady()
{
    if (isConnected() && !SendReady && socket_.bytesToWrite() > 0) {
        QEventLoop loop;
        connect(&socket_, &QTcpSocket::bytesWritten, &loop, &QEventLoop::quit);
        connect(&socket_, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        loop.exec();
    }
    SendReady = false;
    return isConnected();
}

void Connection::connectionOpened()
{
    wasConnected_ = true;
    greeting_ = dispatcher.connected();
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);  // commands go out at once
    socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    status_.setStopEnabled(true);
}

void Connection::connectionDataIn()
{
    if (reading_)
        return;  // a nested event loop: the loop below takes these bytes in order
    reading_ = true;
    if (answerTimer_.isActive())
        answerTimer_.start();
    while (socket_.bytesAvailable() > 0) {
        const qint64 n = socket_.read(readBuffer_.data(), readBuffer_.size());
        if (n <= 0)
            break;
        dispatcher.feed(QByteArrayView(readBuffer_.constData(), n));
    }
    reading_ = false;
    quickAck();
}

// The server writes a status line and its data in two writes; with a delayed
// acknowledgement the second waits for about 40 ms. Acknowledging at once
// after each read removes that stall.
void Connection::quickAck()
{
    const qintptr fd = socket_.socketDescriptor();
    if (fd < 0)
        return;
    const int on = 1;
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void Connection::connectionSendReady()
{
    SendReady = true;
}

void Connection::connectionClosed()
{
    if (!wasConnected_)
        return;
    wasConnected_ = false;
    const bool lost = !closing_;
    const bool inHandshake = std::exchange(handshaking_, false);
    if (lost && !inHandshake)
        connectionDataIn();  // what the server sent before it closed still counts
    status_.setStopEnabled(false);
    status_.setConnectionIndicator(false);
    dispatcher.reset();
    EnableOnline();
    emit closed();
    if (lost)
        connectionLost(inHandshake ? server::HandshakeFailed.arg(socketError_.isEmpty()
                                                             ? QStringLiteral("the server closed the connection")
                                                             : socketError_)
                                   : server::ConnectionLost);
}

void Connection::connectionLost(const QString& reason)
{
    interruption_ = reason;
    status_.setBothStatus(reason);
    if (!dialUp_.RasConnected)
        return;
    dialUp_.RasConnected = false;
    // The "Reestablish Connection" window of the dial-up networking does not
    // exist here: there is nothing to bring to the front.
    emit lostOverDialUp(ActiveOperation);
}

}  // namespace tolvane
