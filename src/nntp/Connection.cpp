#include "nntp/Connection.h"

#include "base/DialUpLink.h"
#include "base/ErrorMapping.h"
#include "base/Guard.h"
#include "base/Prompter.h"
#include "base/Settings.h"
#include "base/StatusModel.h"

#include <QElapsedTimer>
#include <QEventLoop>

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

const QString ConnectionLost = QStringLiteral("News server connection has been lost");
const QString NotAnswering = QStringLiteral("News server is not answering.  Try again later.");
const QString Unavailable = QStringLiteral("News server unavailable.  Try again later.");
const QString LogOnRefused = QStringLiteral("News server refused the user name or password.");

bool greetingArrived(int s)
{
    return s != state::AwaitingReply;
}

}  // namespace

Connection::Connection(Settings& settings, StatusModel& status, ErrorHandler& errors, Prompter& prompter,
                       DialUpLink& dialUp)
    : dispatcher(*this, status, errors, settings.programFolder()),
      settings_(settings),
      status_(status),
      errors_(errors),
      prompter_(prompter),
      dialUp_(dialUp),
      readBuffer_(ReadChunk, Qt::Uninitialized)
{
    socket_.setReadBufferSize(SocketBuffer);
    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this, [this] { interrupt(NotAnswering); });
    connect(&socket_, &QTcpSocket::connected, this, &Connection::IPPort1_Connected);
    connect(&socket_, &QTcpSocket::readyRead, this, &Connection::IPPort1_DataIn);
    connect(&socket_, &QTcpSocket::bytesWritten, this, &Connection::IPPort1_ReadyToSend);
    connect(&socket_, &QTcpSocket::disconnected, this, &Connection::IPPort1_Disconnected);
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
    dispatcher.setResponseState(state::AwaitingReply);  // the greeting moves it on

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
    // The stored 16-bit port, read as the unsigned number it is.
    socket_.connectToHost(settings_.LastHost, static_cast<quint16>(settings_.NNTPPort));
    if (!error && socket_.state() != QAbstractSocket::ConnectedState
        && socket_.state() != QAbstractSocket::UnconnectedState)
        loop.exec();

    if (isConnected())
        return true;
    socket_.abort();
    if (error && !connectCancelled_)
        throw socketFailure(*error, socket_.errorString());
    return false;
}

void Connection::greetAndAuthorize(Guard& step)
{
    const int greeting = waitFor(greetingArrived);
    if (!isConnected())
        return;  // closed meanwhile: the reason is shown already
    if (greeting != state::Greeted) {
        interrupt(Unavailable);
        return;
    }
    status_.setConnectionIndicator(true);
    if (settings_.Authorization == QLatin1String("1"))
        authorize(step);
}

// USER and PASS go out back to back; the operation starts only once the server
// has accepted them.
void Connection::authorize(Guard& step)
{
    status_.setCurrentStatus(QStringLiteral("Authorizing user on news server...."));
    dispatcher.awaitingAuthorization = true;
    int reply = state::Stopped;
    step([&] {
        dispatcher.setResponseState(state::AwaitingReply);
        send("AUTHINFO USER " + settings_.UserName.toUtf8());
        send("AUTHINFO PASS " + settings_.Password.toUtf8());
        reply = waitFor(state::endsWait);
    });
    dispatcher.awaitingAuthorization = false;
    if (reply != state::Complete && isConnected())
        interrupt(LogOnRefused);
}

void Connection::DisconnectServer(int mode)
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (DisconnectServer)"));
    step.treat(Err::ConnectionClosed, ErrorAction::Next);
    if (mode == 2) {
        status_.setBothStatus(QStringLiteral("Disconnecting from News Server..."));
        connectCancelled_ = true;
    }
    step([&] { closeSocket(); });
    dispatcher.setResponseState(mode == 2 ? state::Stopped : state::Complete);
    ActiveOperation = operation::None;
}

void Connection::interrupt(const QString& reason)
{
    interruption_ = reason;
    status_.setBothStatus(reason);
    dispatcher.setResponseState(state::Stopped);
    closeSocket();
    ActiveOperation = operation::None;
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
    if (ActiveOperation == operation::None || ActiveOperation == operation::Batch)
        return 1;
    prompter_.message(QStringLiteral("The current version of Tolv cannot simultaneously perform multiple online "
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

void Connection::send(const QByteArray& command)
{
    if (!isConnected())
        throw Failure(Err::ConnectionClosed, QStringLiteral("The connection to the news server is closed."));
    for (const char c : command) {
        if (static_cast<uchar>(c) < 32 || c == 127)
            throw Failure(Err::General, QStringLiteral("A command to the news server cannot hold control characters."));
    }
    SendReady = false;
    if (socket_.write(command + '\n') < 0)
        throw socketFailure(socket_.error(), socket_.errorString());
    socket_.flush();
}

int Connection::sendAndWait(const QByteArray& command)
{
    dispatcher.setResponseState(state::AwaitingReply);
    send(command);
    return waitFor(state::endsWait);
}

// Lets events run until the reply state satisfies `done`. Every way a
// connection ends sets a state that ends the wait; a silent server ends it
// through the answer timer.
int Connection::sendPipelined(const QList<QByteArray>& commands, qsizetype inFlight)
{
    dispatcher.setResponseState(state::AwaitingReply);
    const quint64 endedBefore = dispatcher.repliesEnded();
    const quint64 refusedBefore = dispatcher.repliesRefused();
    const auto refused = [&] { return dispatcher.repliesRefused() > refusedBefore; };
    qsizetype sent = 0;
    while (sent < std::min(inFlight, commands.size()))
        send(commands[sent++]);
    for (qsizetype answered = 1; answered <= sent; ++answered) {
        const int reached = waitFor([&](int s) {
            return s == state::Stopped || dispatcher.repliesEnded() - endedBefore >= quint64(answered);
        });
        if (reached == state::Stopped)
            return state::Stopped;
        // Between two replies: a refusal the state table does not name must end the next wait too.
        if (answered < sent && dispatcher.ResponseState() == state::Complete)
            dispatcher.setResponseState(state::AwaitingReply);
        if (!refused() && sent < commands.size())
            send(commands[sent++]);
    }
    return refused() ? state::Refused : state::Complete;
}

int Connection::waitFor(const std::function<bool(int state)>& done)
{
    int reached = dispatcher.ResponseState();
    if (done(reached))
        return reached;
    if (!isConnected()) {
        dispatcher.setResponseState(state::Stopped);
        return state::Stopped;
    }
    QEventLoop loop;
    connect(&dispatcher, &Dispatcher::responseStateChanged, &loop, [&](int s) {
        if (done(s)) {
            reached = s;
            loop.quit();
        }
    });
    ++waits_;
    answerTimer_.start(answerTimeoutMs);
    loop.exec();
    if (--waits_ == 0)
        answerTimer_.stop();
    return reached;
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

void Connection::IPPort1_Connected()
{
    wasConnected_ = true;
    dispatcher.reset();
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);  // commands go out at once
    socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    status_.setStopEnabled(true);
}

void Connection::IPPort1_DataIn()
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

void Connection::IPPort1_ReadyToSend()
{
    SendReady = true;
}

void Connection::IPPort1_Disconnected()
{
    if (!wasConnected_)
        return;
    wasConnected_ = false;
    const bool lost = !closing_;
    if (lost)
        IPPort1_DataIn();  // what the server sent before it closed still counts
    status_.setStopEnabled(false);
    status_.setConnectionIndicator(false);
    dispatcher.ReplyCode.clear();
    dispatcher.reset();
    ServerGroup.clear();
    EnableOnline();
    emit closed();
    if (lost)
        connectionLost();
    else
        ActiveOperation = operation::None;
}

void Connection::connectionLost()
{
    interruption_ = ConnectionLost;
    status_.setBothStatus(ConnectionLost);
    dispatcher.setResponseState(state::Stopped);  // no wait outlives its connection
    if (!dialUp_.RasConnected) {
        ActiveOperation = operation::None;
        return;
    }
    dialUp_.RasConnected = false;
    // The "Reestablish Connection" window of the dial-up networking does not
    // exist here: there is nothing to bring to the front.
    emit lostOverDialUp(ActiveOperation);
}

}  // namespace tolvane
