#include "db/Sql.h"

#include "base/ErrorMapping.h"

#include <QSqlError>

namespace tolvane::sql {

namespace {
void bindAll(QSqlQuery& query, std::initializer_list<QVariant> values)
{
    int i = 0;
    for (const QVariant& value : values)
        query.bindValue(i++, value);
}
}  // namespace

QSqlQuery prepare(const QSqlDatabase& db, const QString& statement)
{
    if (!db.isOpen())
        throw Failure(Err::General, QStringLiteral("The database %1 is not open.").arg(db.connectionName()));
    QSqlQuery query(db);
    if (!query.prepare(statement))
        throw sqlFailure(query.lastError());
    return query;
}

void exec(QSqlQuery& prepared, std::initializer_list<QVariant> values)
{
    bindAll(prepared, values);
    if (!prepared.exec())
        throw sqlFailure(prepared.lastError());
}

QSqlQuery exec(const QSqlDatabase& db, const QString& statement, std::initializer_list<QVariant> values)
{
    QSqlQuery query = prepare(db, statement);
    exec(query, values);
    return query;
}

QVariant scalar(const QSqlDatabase& db, const QString& statement, std::initializer_list<QVariant> values)
{
    QSqlQuery query = exec(db, statement, values);
    return query.next() ? query.value(0) : QVariant();
}

QVariant value(const QSqlDatabase& db, const QString& statement, std::initializer_list<QVariant> values)
{
    QSqlQuery query = exec(db, statement, values);
    if (!query.next())
        throw Failure(Err::NoCurrentRecord, QStringLiteral("No current record."));
    return query.value(0);
}

void beginTransaction(QSqlDatabase& db)
{
    if (!db.transaction())
        throw sqlFailure(db.lastError());
}

void commit(QSqlDatabase& db)
{
    if (!db.commit())
        throw sqlFailure(db.lastError());
}

QString dateTime(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString likePattern(const QString& wildcardPattern)
{
    QString like;
    like.reserve(wildcardPattern.size());
    for (const QChar c : wildcardPattern) {
        if (c == u'*')
            like += u'%';
        else if (c == u'?')
            like += u'_';
        else if (c == u'%' || c == u'_' || c == u'\\')
            like += u'\\' + QString(c);
        else
            like += c;
    }
    return like;
}

}  // namespace tolvane::sql
