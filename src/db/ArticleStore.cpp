#include "db/ArticleStore.h"

#include "base/ErrorMapping.h"
#include "db/BatchWriter.h"
#include "db/Databases.h"
#include "db/Sql.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>
namespace tolvane {

qint64 ArticleStore::count()
{
    return sql::scalar(databases_.ArticlesDb(), QStringLiteral("SELECT COUNT(*) FROM Articles")).toLongLong();
}

void ArticleStore::prepareHeaderWriter(BatchWriter& writer)
{
    // The unique subject index is most of an insert's cost once the table is
    // large: its pages are then met in order.
    constexpr int SubjectValue = 2;
    databases_.addWriter(Databases::Articles, writer);
    writer.prepare(databases_.ArticlesDb(),
                   "INSERT OR IGNORE INTO Articles (DateRetrieved, ByteSize, Subject, ArticleNumber, NewsGroup, "
                   "Lines, AllParts, MessageID)",
                   "(?, ?, ?, ?, ?, ?, 0, NULLIF(?, ''))", SubjectValue);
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
                                   QStringLiteral("SELECT Subject, NewsGroup, ArticleNumber, ByteSize, DateRetrieved, "
                                                  "MessageID, PostedBy, PostedGroups FROM Articles "
                                                  "WHERE Download = 'Y' ORDER BY NewsGroup, Subject"));
    query.setForwardOnly(true);  // a long list is not held twice
    sql::exec(query, {});
    while (query.next())
        row({query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong(),
             query.value(3).toLongLong(), QDateTime::fromString(query.value(4).toString(), Qt::ISODate),
             query.value(5).toByteArray(), query.value(6).toString(), query.value(7).toString()});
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

QList<qint64> ArticleStore::addListedPosts(const QList<QList<ListedRow>>& posts)
{
    QSqlDatabase& db = databases_.ArticlesDb();
    QList<qint64> stored;
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    inTransaction(db, [&] {
        QSqlQuery insert = sql::prepare(
            db, QStringLiteral("INSERT OR IGNORE INTO Articles (NewsGroup, DateRetrieved, Subject, PostedGroups, "
                               "PostedBy, Download, AllParts, FileName, ByteSize, MessageID) "
                               "VALUES (?, ?, ?, ?, ?, 'Y', ?, ?, ?, ?)"));
        for (const QList<ListedRow>& post : posts) {
            qint64 rows = 0;
            for (const ListedRow& row : post) {
                sql::exec(insert, {row.newsGroup, now, row.subject, row.postedGroups, row.postedBy,
                                   row.allParts ? 1 : 0, row.fileName, row.byteSize,
                                   QString::fromLatin1(row.messageId)});
                rows += std::max(insert.numRowsAffected(), 0);
            }
            stored.append(rows);
        }
        insert.finish();
    });
    return stored;
}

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

qint64 ArticleStore::removeAll()
{
    return sql::exec(databases_.ArticlesDb(), QStringLiteral("DELETE FROM Articles")).numRowsAffected();
}

qint64 ArticleStore::removeUnflagged()
{
    return sql::exec(databases_.ArticlesDb(),
                     QStringLiteral("DELETE FROM Articles WHERE Download IS NULL OR Download <> 'Y'"))
        .numRowsAffected();
}

qint64 ArticleStore::removeIncomplete()
{
    return sql::exec(databases_.ArticlesDb(), QStringLiteral("DELETE FROM Articles WHERE AllParts = 0"))
        .numRowsAffected();
}

namespace {

// The name under which the binaries file is linked into the articles file.
const QString BinariesLink = QStringLiteral("BinariesFile");

const QString Incomplete = QStringLiteral("IFNULL(AllParts, 0) = 0");

sqlite3* engineHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
    sqlite3* engine = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
                          ? *static_cast<sqlite3* const*>(handle.constData())
                          : nullptr;
    if (!engine)
        throw Failure(Err::General, QStringLiteral("The database %1 is not open.").arg(db.connectionName()));
    return engine;
}

QByteArrayView textOf(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? QByteArrayView(text, sqlite3_value_bytes(value)) : QByteArrayView();
}

// FNV-1a over the subject's UTF-8 text, cut to 52 bits so that it travels in JSON unchanged.
qint64 keyOfText(QByteArrayView utf8)
{
    quint64 hash = 14695981039346656037ull;
    for (const char c : utf8) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<qint64>(hash & ((quint64(1) << 52) - 1));
}

using NameOf = std::function<QString(const QString&)>;

void nameOfSubject(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto& nameOf = *static_cast<const NameOf*>(sqlite3_user_data(context));
    try {
        const QByteArray name = nameOf(QString::fromUtf8(textOf(arguments[0]))).toUtf8();
        sqlite3_result_text(context, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    } catch (...) {
        sqlite3_result_error(context, "No file name could be derived.", -1);
    }
}

using SubjectTest = std::function<bool(const QString&)>;

void unwantedSubject(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto& unwanted = *static_cast<const SubjectTest*>(sqlite3_user_data(context));
    try {
        sqlite3_result_int(context, unwanted(QString::fromUtf8(textOf(arguments[0]))) ? 1 : 0);
    } catch (...) {
        sqlite3_result_error(context, "The subject could not be judged.", -1);
    }
}

void keyOfSubject(sqlite3_context* context, int, sqlite3_value** arguments)
{
    sqlite3_result_int64(context, keyOfText(textOf(arguments[0])));
}

// A function of one argument, known to the engine for the length of one statement.
class StatementFunction {
public:
    StatementFunction(const QSqlDatabase& db, const char* name,
                      void (*function)(sqlite3_context*, int, sqlite3_value**), void* data = nullptr)
        : db_(engineHandle(db)), name_(name)
    {
        const int result = sqlite3_create_function_v2(db_, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, data, function,
                                                      nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
            throw sqliteFailure(result, QString::fromUtf8(sqlite3_errmsg(db_)));
    }
    ~StatementFunction()
    {
        sqlite3_create_function_v2(db_, name_, 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    StatementFunction(const StatementFunction&) = delete;
    StatementFunction& operator=(const StatementFunction&) = delete;

private:
    sqlite3* db_;
    const char* name_;
};

qint64 changed(const QSqlQuery& query)
{
    return query.numRowsAffected();
}

}  // namespace

qint64 ArticleStore::lastRowid()
{
    return sql::scalar(databases_.ArticlesDb(), QStringLiteral("SELECT MAX(rowid) FROM Articles")).toLongLong();
}

qint64 ArticleStore::setCacheSize(qint64 size)
{
    QSqlDatabase& db = databases_.ArticlesDb();
    const qint64 previous = sql::value(db, QStringLiteral("SELECT cache_size FROM pragma_cache_size")).toLongLong();
    // A pragma takes no bound value; the size is a number of this program's own.
    sql::exec(db, QStringLiteral("PRAGMA cache_size = ") + QString::number(size)).finish();
    return previous;
}

qint64 ArticleStore::deleteUnwantedSubjects(const std::function<bool(const QString& subject)>& unwanted,
                                            qint64 afterRowid, qint64 lastRowid)
{
    QSqlDatabase& db = databases_.ArticlesDb();
    const StatementFunction function(db, "tolvane_unwanted_subject", &unwantedSubject,
                                     const_cast<SubjectTest*>(&unwanted));
    const QSqlQuery query = sql::exec(db,
                                      QStringLiteral("DELETE FROM Articles WHERE rowid > ? AND rowid <= ? "
                                                     "AND tolvane_unwanted_subject(Subject)"),
                                      {afterRowid, lastRowid});
    return changed(query);
}

qint64 ArticleStore::countWithoutFileName(qint64 lastRowid)
{
    return sql::scalar(databases_.ArticlesDb(),
                       QStringLiteral("SELECT COUNT(*) FROM Articles WHERE FileName IS NULL AND rowid <= ?"),
                       {lastRowid})
        .toLongLong();
}

qint64 ArticleStore::nameFiles(const std::function<QString(const QString& subject)>& nameOf, qint64 lastRowid,
                               int limit)
{
    QSqlDatabase& db = databases_.ArticlesDb();
    const StatementFunction function(db, "tolvane_subject_file", &nameOfSubject, const_cast<NameOf*>(&nameOf));
    const QSqlQuery query =
        sql::exec(db,
                  QStringLiteral("UPDATE Articles SET FileName = tolvane_subject_file(Subject) WHERE rowid IN "
                                 "(SELECT rowid FROM Articles WHERE FileName IS NULL AND rowid <= ? LIMIT ?)"),
                  {lastRowid, limit});
    return changed(query);
}

void ArticleStore::attachBinaries()
{
    QSqlDatabase& db = databases_.ArticlesDb();
    // A link left by a run that failed before removing it is used as it is.
    if (sql::scalar(db, QStringLiteral("SELECT 1 FROM pragma_database_list WHERE name = ?"), {BinariesLink}).isValid())
        return;
    // ATTACH makes a missing file: an empty one would then stand for the binaries file.
    const QString path = databases_.path(Databases::Binaries);
    if (!QFileInfo::exists(path))
        throw Failure(Err::General, QStringLiteral("%1 is missing.").arg(path));
    sql::exec(db, QStringLiteral("ATTACH DATABASE ? AS ") + BinariesLink, {path});
}

void ArticleStore::detachBinaries()
{
    sql::exec(databases_.ArticlesDb(), QStringLiteral("DETACH DATABASE ") + BinariesLink);
}

qint64 ArticleStore::attachedBinariesLastRowid()
{
    return sql::scalar(databases_.ArticlesDb(), QStringLiteral("SELECT MAX(rowid) FROM %1.Binaries").arg(BinariesLink))
        .toLongLong();
}

qint64 ArticleStore::deleteRecordedFiles(qint64 afterRowid, qint64 lastRowid)
{
    const QSqlQuery query =
        sql::exec(databases_.ArticlesDb(),
                  QStringLiteral("DELETE FROM Articles WHERE FileName IN "
                                 "(SELECT FileName FROM %1.Binaries WHERE rowid > ? AND rowid <= ?)")
                      .arg(BinariesLink),
                  {afterRowid, lastRowid});
    return changed(query);
}

qint64 ArticleStore::startIncompleteList()
{
    // One scan of the table in rowid order, then one sort: walking the
    // subject index instead would look up every row, marked or not.
    QSqlDatabase& db = databases_.ArticlesDb();
    dropIncompleteList();
    sql::exec(db, QStringLiteral("CREATE TEMP TABLE IncompleteRows (id INTEGER, subject TEXT COLLATE NOCASE)"));
    const QSqlQuery listed = sql::exec(db, QStringLiteral("INSERT INTO temp.IncompleteRows SELECT rowid, Subject FROM "
                                                          "Articles WHERE Subject IS NOT NULL AND ")
                                               + Incomplete);
    const qint64 count = changed(listed);
    sql::exec(db, QStringLiteral("CREATE INDEX temp.IncompleteOrder ON IncompleteRows (subject, id)"));
    return count;
}

QList<ArticleStore::SubjectRow> ArticleStore::incompleteRows(const std::optional<QString>& after, int limit)
{
    // The order is the Subject column's, letter case aside; subjects are
    // unique in it, so `after` leaves out no row.
    QSqlQuery query =
        sql::prepare(databases_.ArticlesDb(), QStringLiteral("SELECT id, subject FROM temp.IncompleteRows ")
                                                  + (after ? QStringLiteral("WHERE subject > ? ") : QString())
                                                  + QStringLiteral("ORDER BY subject LIMIT ?"));
    query.setForwardOnly(true);
    int i = 0;
    if (after)
        query.bindValue(i++, *after);
    query.bindValue(i, limit);
    sql::exec(query, {});
    QList<SubjectRow> rows;
    rows.reserve(limit);
    while (query.next())
        rows.append({query.value(0).toLongLong(), query.value(1).toString()});
    return rows;
}

void ArticleStore::dropIncompleteList()
{
    sql::exec(databases_.ArticlesDb(), QStringLiteral("DROP TABLE IF EXISTS temp.IncompleteRows"));
}

ArticleStore::RowKey ArticleStore::keyOf(const SubjectRow& row)
{
    return {row.rowid, keyOfText(row.subject.toUtf8())};
}

qint64 ArticleStore::markAllParts(std::span<const RowKey> rows)
{
    if (rows.empty())
        return 0;
    // One statement for the lot: the rows travel as one bound JSON array of [rowid, key].
    QByteArray list;
    list.reserve(static_cast<qsizetype>(rows.size()) * 28);
    list += '[';
    for (const RowKey& row : rows) {
        if (list.size() > 1)
            list += ',';
        list += '[' + QByteArray::number(row.rowid) + ',' + QByteArray::number(row.subjectKey) + ']';
    }
    list += ']';
    QSqlDatabase& db = databases_.ArticlesDb();
    const StatementFunction function(db, "tolvane_subject_key", &keyOfSubject);
    const QSqlQuery query =
        sql::exec(db,
                  QStringLiteral(
                      "UPDATE Articles SET AllParts = 1 FROM "
                      "(SELECT value ->> 0 AS id, value ->> 1 AS subjectKey FROM json_each(?)) AS judged "
                      "WHERE Articles.rowid = judged.id AND tolvane_subject_key(Articles.Subject) = judged.subjectKey"),
                  {QString::fromLatin1(list)});
    return changed(query);
}

}  // namespace tolvane
