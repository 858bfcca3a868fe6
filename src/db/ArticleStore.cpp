#include "db/ArticleStore.h"

#include "db/BatchWriter.h"
#include "db/Databases.h"
#include "db/Sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace tolvane {

qint64 ArticleStore::count()
{
    return sql::scalar(databases_.ArticlesDb(), QStringLiteral("SELECT COUNT(*) FROM Articles")).toLongLong();
}

void ArticleStore::prepareHeaderWriter(BatchWriter& writer)
{
    writer.prepare(databases_.ArticlesDb(),
                   "INSERT OR IGNORE INTO Articles (DateRetrieved, ByteSize, Subject, ArticleNumber, NewsGroup, "
                   "Lines, AllParts)",
                   "(?, ?, ?, ?, ?, ?, 0)");
}

QList<ArticleStore::FlaggedRow> ArticleStore::flaggedRows()
{
    QSqlQuery query = sql::prepare(databases_.ArticlesDb(),
                                   QStringLiteral("SELECT Subject, NewsGroup, ArticleNumber, ByteSize FROM Articles "
                                                  "WHERE Download = 'Y' ORDER BY NewsGroup, Subject"));
    query.setForwardOnly(true);
    sql::exec(query, {});
    QList<FlaggedRow> rows;
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong(),
                     query.value(3).toLongLong()});
    return rows;
}

namespace {

// Runs `work` as one transaction: all of it or none.
template <class Work>
void inTransaction(QSqlDatabase& db, Work&& work)
{
    sql::beginTransaction(db);
    try {
        work();
        sql::commit(db);
    } catch (...) {
        db.rollback();
        throw;
    }
}

}  // namespace

void ArticleStore::flagOnlySubjects(const QStringList& subjects)
{
    QSqlDatabase& db = databases_.ArticlesDb();
    inTransaction(db, [&] {
        sql::exec(db, QStringLiteral("UPDATE Articles SET Download = 'T' WHERE Download = 'Y'")).finish();
        QSqlQuery flag = sql::prepare(db, QStringLiteral("UPDATE Articles SET Download = 'Y' WHERE Subject = ?"));
        for (const QString& subject : subjects)
            sql::exec(flag, {subject});
        flag.finish();
    });
}

void ArticleStore::restoreTemporaryMarks()
{
    sql::exec(databases_.ArticlesDb(), QStringLiteral("UPDATE Articles SET Download = 'Y' WHERE Download = 'T'"));
}

qint64 ArticleStore::deleteFetched(const QStringList& subjects)
{
    QSqlDatabase& db = databases_.ArticlesDb();
    qint64 deleted = 0;
    inTransaction(db, [&] {
        QSqlQuery remove = sql::prepare(db, QStringLiteral("DELETE FROM Articles WHERE Subject = ?"));
        for (const QString& subject : subjects) {
            sql::exec(remove, {subject});
            deleted += std::max(remove.numRowsAffected(), 0);
        }
        remove.finish();
    });
    return deleted;
}

}  // namespace tolvane
