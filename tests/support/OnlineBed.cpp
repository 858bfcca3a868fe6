#include "support/OnlineBed.h"

#include "db/Sql.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tolvane::testing {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return done();
}

void runEventsFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

OnlineBed::OnlineBed()
{
    setUp();
}

OnlineBed::OnlineBed(DialUp& dialUp) : t(dialUp)
{
    setUp();
}

void OnlineBed::setUp()
{
    Program& program = p();
    program.databases.CreateNewDatabase(program.errors);
    program.databases.open(program.errors, QStringLiteral("test"));
    program.settings.LastHost = QStringLiteral("127.0.0.1");
    program.settings.NNTPPort = static_cast<qint16>(server.port());
    // One conversation, so that the scripted server sees the commands in order.
    program.settings.Connections = 1;
    program.settings.LineMinimum = QStringLiteral("0");
    program.connection.connectTimeoutMs = 3000;
    program.connection.answerTimeoutMs = 3000;
    server.responder = [this](const QByteArray& command) { return serve(command); };
}

void OnlineBed::addGroup(const QString& name, bool subscribed, qint64 lastRetrieved)
{
    sql::exec(p().databases.GroupsDb(),
              QStringLiteral("INSERT INTO NewsGroups (NewsGroup, DateAdded, Subscribed, FirstArticle, LastArticle, "
                             "LastRetrieved) VALUES (?, ?, ?, 0, 0, ?)"),
              {name, QStringLiteral("2024-01-01T00:00:00"), subscribed, lastRetrieved});
}

void OnlineBed::serveGroup(const QByteArray& name, qint64 first, qint64 last, std::function<QByteArray(qint64)> line)
{
    served_.insert(name, {first, last, std::move(line)});
}

QByteArray OnlineBed::standardLine(qint64 number)
{
    return overviewLine(number, "Post number " + QByteArray::number(number));
}

QByteArray OnlineBed::overviewLine(qint64 number, const QByteArray& subject, qint64 lines, qint64 bytes)
{
    return QByteArray::number(number) + '\t' + subject + "\tposter@example.org\tMon, 1 Jan 2024 00:00:00 +0000\t<"
           + QByteArray::number(number) + "@example.org>\t\t" + QByteArray::number(bytes) + '\t'
           + QByteArray::number(lines) + "\tXref: example.org g:" + QByteArray::number(number);
}

std::optional<ScriptedNntpServer::Reply> OnlineBed::serve(const QByteArray& command)
{
    if (command.startsWith("GROUP ")) {
        selected_ = command.mid(6);
        const auto group = served_.constFind(selected_);
        if (group == served_.constEnd())
            return ScriptedNntpServer::Reply{{"411 No such group " + selected_ + "\r\n"}};
        return ScriptedNntpServer::Reply{{"211 " + QByteArray::number(group->last - group->first + 1) + ' '
                                          + QByteArray::number(group->first) + ' ' + QByteArray::number(group->last)
                                          + ' ' + selected_ + "\r\n"}};
    }
    if (command.startsWith("XOVER ")) {
        const auto group = served_.constFind(selected_);
        const QList<QByteArray> range = command.mid(6).split('-');
        if (group == served_.constEnd() || range.size() != 2)
            return ScriptedNntpServer::Reply{{"412 No newsgroup selected\r\n"}};
        QList<QByteArray> lines;
        for (qint64 n = std::max(range[0].toLongLong(), group->first); n <= std::min(range[1].toLongLong(), group->last);
             ++n)
            lines.append(group->line(n));
        return ScriptedNntpServer::Reply{{ScriptedNntpServer::multiLine("224 Overview information follows", lines)}};
    }
    return std::nullopt;
}

QVariant OnlineBed::value(Databases::File file, const QString& select, std::initializer_list<QVariant> values)
{
    return sql::scalar(p().databases.handle(file), select, values);
}

qint64 OnlineBed::lastRetrieved(const QString& group)
{
    return value(Databases::Groups, QStringLiteral("SELECT LastRetrieved FROM NewsGroups WHERE NewsGroup = ?"), {group})
        .toLongLong();
}

QList<qint64> OnlineBed::storedNumbers(const QString& group)
{
    QSqlQuery rows = sql::exec(p().databases.ArticlesDb(),
                               QStringLiteral("SELECT ArticleNumber FROM Articles WHERE NewsGroup = ? "
                                              "ORDER BY ArticleNumber"),
                               {group});
    QList<qint64> numbers;
    while (rows.next())
        numbers.append(rows.value(0).toLongLong());
    return numbers;
}

}  // namespace tolvane::testing
