#pragma once

#include "base/OnlineLink.h"
#include "nntp/CertificateTrust.h"
#include "nntp/Dispatcher.h"
#include "nntp/Operation.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>
#include <functional>
#include <optional>

class QEventLoop;

namespace tolvane {

class DialUpLink;
class ErrorHandler;
class Guard;
class Prompter;
class Settings;
class StatusModel;

// The one connection to the news server. It is opened on demand by every
// online operation and closed at its end; only one operation runs at a time.
class Connection : public QObject, public OnlineLink {
    Q_OBJECT
public:
    Connection(Settings& settings, StatusModel& status, ErrorHandler& errors, Prompter& prompter,
               DialUpLink& dialUp);
    ~Connection() override;

    // Up to three attempts, the greeting, the switch to TLS when the settings
    // ask for STARTTLS, then AUTHINFO when they ask for it. Callers test
    // isConnected() afterwards.
    void ConnectServer();
    void DisconnectServer(Disconnect mode) override;
    // 1 when an operation may start; otherwise tells the user and gives 0.
    qint16 CheckOnline();
    void EnableOnline() override;
    void DisableOnline();
    bool waitSendReady() override;

    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    bool isEncrypted() const { return socket_.isEncrypted(); }

    // Sends a command (its text and CR LF; control characters are refused)
    // whose reply `expect` describes.
    Dispatcher::Ticket send(const QByteArray& command, const Expect& expect);
    // Lets events run until the reply to `ticket` has come. A closed connection
    // or a server that stops answering gives Stopped.
    Reply waitFor(Dispatcher::Ticket ticket);
    Reply sendAndWait(const QByteArray& command, const Expect& expect);
    // Sends the commands `next` gives, one after another, keeping `inFlight` of
    // them ahead of the reply being read, so that the server prepares the next
    // reply while this one is handled. Complete when every reply was; after a
    // refusal no further command goes out, and the wait ends once the commands
    // already sent are answered.
    ReplyEnd sendPipelined(const std::function<std::optional<QByteArray>()>& next, const Expect& expect,
                          qsizetype inFlight = 2);
    // Ends the running operation for `reason`, shown on both status labels:
    // every wait ends with Stopped and the connection closes.
    void interrupt(const QString& reason);
    // Body retrieval's own connections take over from this one, which closes
    // quietly; the status bar shows the program online until handedBack().
    void handOver();
    void handedBack();
    // The connections that took over were lost: as when this one is lost.
    void linkLost(const QString& reason);
    // Why the last connection ended before its operation did; empty after a
    // normal end or the user's stop.
    const QString& interruption() const { return interruption_; }

    Dispatcher dispatcher;
    Operation ActiveOperation = Operation::None;
    bool SendReady = false;
    int ConnectAttempt = 0;

    int connectTimeoutMs = 15000;  // per attempt
    int answerTimeoutMs = 60000;   // silence of the server while a reply is awaited

signals:
    // The user (or a failure answered with leaving) stopped the running operation.
    void stopAsked();
    // The connection closed, whoever closed it: the status bar is reset.
    void closed();
    // The connection was lost while the dial-up link was up: the link has to be
    // brought up again and the interrupted operation started again.
    void lostOverDialUp(tolvane::Operation interruptedOperation);

private:
    bool attempt();
    void greetAndAuthorize(Guard& step);
    bool startTls(Guard& step);
    bool waitEncrypted();
    void execUnderAnswerTimer(QEventLoop& loop);
    QString serverName() const;
    void askTrust(const QList<QSslError>& errors, const QSslCertificate& certificate);
    void authorize(Guard& step);
    void closeSocket();
    void connectionLost(const QString& reason);
    void quickAck();

    void connectionOpened();
    void connectionDataIn();
    void connectionSendReady();
    void connectionClosed();
    void connectionCertificateErrors(const QList<QSslError>& errors);

    Settings& settings_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Prompter& prompter_;
    DialUpLink& dialUp_;

    CertificateTrust trust_;
    QSslSocket socket_;
    QByteArray readBuffer_;
    QTimer answerTimer_;
    QString interruption_;
    Dispatcher::Ticket greeting_ = 0;
    int waits_ = 0;
    bool reading_ = false;
    bool closing_ = false;         // the program itself closes the connection
    bool wasConnected_ = false;
    bool connectCancelled_ = false;
    bool handshaking_ = false;     // TLS is being set up
    QString socketError_;          // the socket's last error, in words
};

}  // namespace tolvane
