#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <deque>
#include <functional>
#include <optional>

namespace tolvane::testing {

// A news server on 127.0.0.1 that plays scripted replies and records every
// command it receives, for exact protocol tests.
class ScriptedNntpServer : public QObject {
    Q_OBJECT
public:
    // One reply, written piece by piece with a pause before each, so that the
    // client receives the pieces in separate reads.
    struct Reply {
        QList<QByteArray> pieces;
        int pauseMs = 0;
        bool closeAfter = false;  // the server hangs up once the pieces are out
    };

    ScriptedNntpServer();
    quint16 port() const { return server_.serverPort(); }

    // The reply for an exact command. Several replies for one command are used
    // in turn; the last one stays for every further use.
    void on(const QByteArray& command, const QByteArray& reply);
    void on(const QByteArray& command, Reply reply);
    // Asked for commands without a reply of their own; nothing means "500 What?".
    std::function<std::optional<Reply>(const QByteArray& command)> responder;

    // Sent on every new connection; an empty reply: the server never greets.
    Reply greeting{{"200 Scripted news server ready\r\n"}};
    // The greeting of the connection of that number (the first is 1), in place of `greeting`.
    QHash<int, Reply> greetings;

    // A reply cut into pieces of `size` bytes.
    static Reply chunked(const QByteArray& whole, qsizetype size, int pauseMs = 1);
    // A multi-line reply: the status line, the lines dot-stuffed, the terminator; CR LF throughout.
    static QByteArray multiLine(const QByteArray& status, const QList<QByteArray>& lines);

    QList<QByteArray> commands;  // as received, without their line end
    QHash<int, QList<QByteArray>> commandsOn;  // the same, by the number of the connection they came on
    QByteArray received;         // every byte received
    int connections = 0;

    void closeConnections();

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        int number = 0;
        QByteArray inbox;
        std::deque<Reply> outbox;
        bool sending = false;
    };

    void accept();
    void readCommands(Client& client);
    Reply replyTo(const QByteArray& command);
    void queue(Client& client, Reply reply);
    void sendNext(Client& client);

    QTcpServer server_;
    QHash<QByteArray, QList<Reply>> replies_;
    std::deque<Client> clients_;
};

}  // namespace tolvane::testing
