#include "db/GroupStore.h"

#include "base/ErrorMapping.h"
#include "db/BatchWriter.h"
#include "db/Sql.h"

#include <QSqlError>
#include <QSqlQueryModel>

namespace tolvane {

namespace {

const QString Columns =
    QStringLiteral("NewsGroup, DateAdded, Subscribed, FirstArticle, LastArticle, LastRetrieved FROM NewsGroups");
const QString ListInNameOrder = QStringLiteral(" WHERE Subscribed = ? ORDER BY NewsGroup");

GroupStore::Row readRow(const QSqlQuery& query)
{
    return {query.value(0).toString(),   query.value(1).toString(),   query.value(2).toBool(),
            query.value(3).toLongLong(), query.value(4).toLongLong(), query.value(5).toLongLong()};
}

}  // namespace

void GroupStore::setSubscribed(const QString& name, bool subscribed)
{
    sql::exec(databases_.GroupsDb(), QStringLiteral("UPDATE NewsGroups SET Subscribed = ? WHERE NewsGroup = ?"),
              {subscribed, name});
}

void GroupStore::setAllSubscribed(bool subscribed)
{
    sql::exec(databases_.GroupsDb(), QStringLiteral("UPDATE NewsGroups SET Subscribed = ?"), {subscribed});
}

void GroupStore::remove(const QString& name)
{
    sql::exec(databases_.GroupsDb(), QStringLiteral("DELETE FROM NewsGroups WHERE NewsGroup = ?"), {name});
}

void GroupStore::add(const QString& name, bool subscribed, const QDateTime& added)
{
    sql::exec(databases_.GroupsDb(),
              QStringLiteral("INSERT INTO NewsGroups (NewsGroup, FirstArticle, LastArticle, DateAdded, Subscribed, "
                             "LastRetrieved) VALUES (?, 0, 0, ?, ?, 0)"),
              {name, sql::dateTime(added), subscribed});
}

void GroupStore::setArticleRange(const QString& name, qint64 first, qint64 last)
{
    sql::exec(databases_.GroupsDb(),
              QStringLiteral("UPDATE NewsGroups SET FirstArticle = ?, LastArticle = ? WHERE NewsGroup = ?"),
              {first, last, name});
}

void GroupStore::setLastRetrieved(const QString& name, qint64 number)
{
    sql::exec(databases_.GroupsDb(), QStringLiteral("UPDATE NewsGroups SET LastRetrieved = ? WHERE NewsGroup = ?"),
              {number, name});
}

qint64 GroupStore::removeMatching(const QString& mask)
{
    return sql::exec(databases_.GroupsDb(),
                     QStringLiteral("DELETE FROM NewsGroups WHERE NewsGroup LIKE ? ESCAPE '\\'"),
                     {sql::likePattern(mask)})
        .numRowsAffected();
}

qint64 GroupStore::removeAll()
{
    return sql::exec(databases_.GroupsDb(), QStringLiteral("DELETE FROM NewsGroups")).numRowsAffected();
}

std::optional<GroupStore::Row> GroupStore::find(const QString& name)
{
    QSqlQuery query =
        sql::exec(databases_.GroupsDb(), QStringLiteral("SELECT ") + Columns + QStringLiteral(" WHERE NewsGroup = ?"),
                  {name});
    if (!query.next())
        return std::nullopt;
    return readRow(query);
}

QList<GroupStore::Row> GroupStore::subscribedGroups()
{
    QSqlQuery query = sql::exec(databases_.GroupsDb(), QStringLiteral("SELECT ") + Columns + ListInNameOrder, {true});
    QList<Row> rows;
    while (query.next())
        rows.append(readRow(query));
    return rows;
}

int GroupStore::position(bool subscribed, const QString& name)
{
    return sql::scalar(databases_.view(Databases::Groups),
                       QStringLiteral("SELECT COUNT(*) FROM NewsGroups WHERE Subscribed = ? AND NewsGroup < ?"),
                       {subscribed, name})
        .toInt();
}

void GroupStore::showList(QSqlQueryModel& model, bool subscribed, Databases::Reader reader)
{
    QSqlDatabase& view = databases_.view(Databases::Groups, reader);
    QSqlQuery query = sql::exec(view, QStringLiteral("SELECT ") + Columns + ListInNameOrder, {subscribed});
    model.setQuery(std::move(query));
    if (model.lastError().isValid())
        throw sqlFailure(model.lastError());
}

qint64 GroupStore::count()
{
    return sql::scalar(databases_.GroupsDb(), QStringLiteral("SELECT COUNT(*) FROM NewsGroups")).toLongLong();
}

void GroupStore::prepareListWriter(BatchWriter& writer)
{
    databases_.addWriter(Databases::Groups, writer);
    writer.prepare(databases_.GroupsDb(),
                   "INSERT OR IGNORE INTO NewsGroups (NewsGroup, FirstArticle, LastArticle, DateAdded, Subscribed, "
                   "LastRetrieved)",
                   "(?, ?, ?, ?, 0, ?)");
}

}  // namespace tolvane
