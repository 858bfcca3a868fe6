#include "support/ScriptedNntpServer.h"

#include <QTimer>

namespace tolvane::testing {

ScriptedNntpServer::ScriptedNntpServer()
{
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedNntpServer::accept);
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("The scripted news server cannot listen: %s", qPrintable(server_.errorString()));
}

void ScriptedNntpServer::on(const QByteArray& command, const QByteArray& reply)
{
    on(command, Reply{{reply}});
}

void ScriptedNntpServer::on(const QByteArray& command, Reply reply)
{
    replies_[command].append(std::move(reply));
}

ScriptedNntpServer::Reply ScriptedNntpServer::chunked(const QByteArray& whole, qsizetype size, int pauseMs)
{
    Reply reply;
    reply.pauseMs = pauseMs;
    for (qsizetype at = 0; at < whole.size(); at += size)
        reply.pieces.append(whole.mid(at, size));
    return reply;
}

QByteArray ScriptedNntpServer::multiLine(const QByteArray& status, const QList<QByteArray>& lines)
{
    QByteArray text = status + "\r\n";
    for (const QByteArray& line : lines)
        text += (line.startsWith('.') ? "." + line : line) + "\r\n";
    return text + ".\r\n";
}

void ScriptedNntpServer::closeConnections()
{
    for (Client& client : clients_) {
        if (client.socket)
            client.socket->disconnectFromHost();
    }
}

void ScriptedNntpServer::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Client& client = clients_.emplace_back();
        client.socket = socket;
        client.number = connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, &client] { readCommands(client); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        const Reply greet = greetings.value(client.number, greeting);
        if (!greet.pieces.isEmpty() || greet.closeAfter)
            queue(client, greet);
    }
}

void ScriptedNntpServer::readCommands(Client& client)
{
    const QByteArray bytes = client.socket->readAll();
    received += bytes;
    client.inbox += bytes;
    qsizetype end;
    while ((end = client.inbox.indexOf('\n')) >= 0) {
        QByteArray command = client.inbox.left(end);
        client.inbox.remove(0, end + 1);
        if (command.endsWith('\r'))
            command.chop(1);
        commands.append(command);
        commandsOn[client.number].append(command);
        queue(client, replyTo(command));
    }
}

ScriptedNntpServer::Reply ScriptedNntpServer::replyTo(const QByteArray& command)
{
    auto scripted = replies_.find(command);
    if (scripted != replies_.end())
        return scripted->size() > 1 ? scripted->takeFirst() : scripted->first();
    if (responder) {
        if (auto reply = responder(command))
            return *reply;
    }
    return Reply{{"500 What?\r\n"}};
}

void ScriptedNntpServer::queue(Client& client, Reply reply)
{
    client.outbox.push_back(std::move(reply));
    if (!client.sending)
        sendNext(client);
}

// Pieces go out one timer tick apart, replies in the order of their commands.
void ScriptedNntpServer::sendNext(Client& client)
{
    while (!client.outbox.empty() && client.outbox.front().pieces.isEmpty()) {
        const bool close = client.outbox.front().closeAfter;
        client.outbox.pop_front();
        if (close && client.socket) {
            client.socket->disconnectFromHost();
            client.outbox.clear();
        }
    }
    client.sending = !client.outbox.empty() && client.socket;
    if (!client.sending)
        return;
    Reply& reply = client.outbox.front();
    QTimer::singleShot(reply.pauseMs, this, [this, &client] {
        if (!client.socket) {
            client.outbox.clear();
            client.sending = false;
            return;
        }
        client.socket->write(client.outbox.front().pieces.takeFirst());
        client.socket->flush();
        sendNext(client);
    });
}

}  // namespace tolvane::testing
