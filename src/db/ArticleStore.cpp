#include "db/ArticleStore.h"

#include "db/BatchWriter.h"
#include "db/Databases.h"
#include "db/Sql.h"

#include <QSqlDatabase>

namespace tolvane {

qint64 ArticleStore::count()
{
    return sql::scalar(databases_.ArticlesDb(), QStringLiteral("SELECT COUNT(*) FROM Articles")).toLongLong();
}

void ArticleStore::prepareHeaderWriter(BatchWriter& writer)
{
    databases_.addWriter(Databases::Articles, writer);
    writer.prepare(databases_.ArticlesDb(),
                   "INSERT OR IGNORE INTO Articles (DateRetrieved, ByteSize, Subject, ArticleNumber, NewsGroup, "
                   "Lines, AllParts)",
                   "(?, ?, ?, ?, ?, ?, 0)");
}

ArticleStore::RowidSpan ArticleStore::rowidSpan()
{
    // Each in a query of its own: so each is one look at an end of the table, not a scan of it.
    QSqlQuery query = sql::exec(databases_.ArticlesDb(),
                                QStringLiteral("SELECT (SELECT min(rowid) FROM Articles), (SELECT max(rowid) FROM Articles)"));
    if (!query.next() || query.isNull(0))
        return {};
    return {query.value(0).toLongLong(), query.value(1).toLongLong()};
}

ArticleStore::MatchFlagging::MatchFlagging(QSqlQuery update, QStringList patterns)
    : update_(std::move(update)), patterns_(std::move(patterns))
{
}

qint64 ArticleStore::MatchFlagging::flag(qint64 first, qint64 last)
{
    update_.bindValue(0, first);
    update_.bindValue(1, last);
    for (qsizetype i = 0; i < patterns_.size(); ++i)
        update_.bindValue(static_cast<int>(i + 2), patterns_[i]);
    sql::exec(update_, {});
    return update_.numRowsAffected();
}

ArticleStore::MatchFlagging ArticleStore::flagMatches(const QString& condition, const QStringList& patterns)
{
    // A row flagged already is left alone: flags only accumulate, and rewriting it would cost a page write.
    return MatchFlagging(sql::prepare(databases_.ArticlesDb(),
                                      QStringLiteral("UPDATE Articles SET Download = 'Y' WHERE rowid BETWEEN ? AND ? "
                                                     "AND Download IS NOT 'Y' AND (")
                                          + condition + u')'),
                         patterns);
}

void ArticleStore::forEachFlagged(const std::function<void(const FlaggedRow& row)>& row)
{
    QSqlQuery query = sql::prepare(databases_.ArticlesDb(),
                                   QStringLiteral("SELECT Subject, NewsGroup, ArticleNumber, ByteSize FROM Articles "
                                                  "WHERE Download = 'Y' ORDER BY NewsGroup, Subject"));
    query.setForwardOnly(true);  // a long list is not held twice
    sql::exec(query, {});
    while (query.next())
        row({query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong(),
             query.value(3).toLongLong()});
}

QList<ArticleStore::FlaggedRow> ArticleStore::flaggedRows()
{
    QList<FlaggedRow> rows;
    forEachFlagged([&](const FlaggedRow& row) { rows.append(row); });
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

// Each subject names one row (subjects are unique); gives how many rows the statement met.
qint64 forEachSubject(QSqlDatabase& db, const QString& statement, const QStringList& subjects)
{
    qint64 met = 0;
    if (subjects.isEmpty())
        return met;
    // All or none: the list keeps every line whose row is unchanged.
    inTransaction(db, [&] {
        QSqlQuery query = sql::prepare(db, statement);
        for (const QString& subject : subjects) {
            sql::exec(query, {subject});
            met += std::max(query.numRowsAffected(), 0);
        }
        query.finish();
    });
    return met;
}

}  // namespace

qint64 ArticleStore::deleteSubjects(const QStringList& subjects)
{
    return forEachSubject(databases_.ArticlesDb(), QStringLiteral("DELETE FROM Articles WHERE Subject = ?"), subjects);
}

void ArticleStore::unflagSubjects(const QStringList& subjects)
{
    forEachSubject(databases_.ArticlesDb(), QStringLiteral("UPDATE Articles SET Download = 'N' WHERE Subject = ?"),
                   subjects);
}

void ArticleStore::unflagAll()
{
    sql::exec(databases_.ArticlesDb(), QStringLiteral("UPDATE Articles SET Download = 'N' WHERE Download = 'Y'"));
}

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

void ArticleStore::removeAll()
{
    sql::exec(databases_.ArticlesDb(), QStringLiteral("DELETE FROM Articles"));
}

void ArticleStore::removeUnflagged()
{
    sql::exec(databases_.ArticlesDb(),
              QStringLiteral("DELETE FROM Articles WHERE Download IS NULL OR Download <> 'Y'"));
}

void ArticleStore::removeIncomplete()
{
    sql::exec(databases_.ArticlesDb(), QStringLiteral("DELETE FROM Articles WHERE AllParts = 0"));
}

}  // namespace tolvane
