#include "support/ArticleRows.h"

#include "db/Sql.h"

namespace tolvane::testing {

namespace {

QStringList column(QSqlDatabase& db, const QString& statement)
{
    QStringList values;
    QSqlQuery query = sql::exec(db, statement);
    while (query.next())
        values << query.value(0).toString();
    return values;
}

}  // namespace

ArticleRows::ArticleRows(Program& program) : program_(program)
{
    program.databases.CreateNewDatabase(program.errors);
    program.databases.open(program.errors, QStringLiteral("Module: SharedCode (InitMainForm)"));
}

void ArticleRows::article(const QString& subject, const QVariant& fileName, const QVariant& allParts,
                          const QString& download, qint64 rowid)
{
    sql::exec(program_.databases.ArticlesDb(),
              QStringLiteral("INSERT INTO Articles (rowid, NewsGroup, Subject, FileName, AllParts, Download, Lines, "
                             "ByteSize) VALUES (?, 'alt.binaries.test', ?, ?, ?, ?, '100', 5000)"),
              {rowid > 0 ? QVariant(rowid) : QVariant(), subject, fileName, allParts,
               download.isEmpty() ? QVariant() : QVariant(download)});
}

void ArticleRows::articles(int count, const std::function<QString(int)>& subject)
{
    QSqlDatabase& db = program_.databases.ArticlesDb();
    sql::beginTransaction(db);
    QSqlQuery insert = sql::prepare(
        db, QStringLiteral("INSERT INTO Articles (NewsGroup, Subject, AllParts, Lines) VALUES ('g', ?, 0, '100')"));
    for (int i = 0; i < count; ++i)
        sql::exec(insert, {subject(i)});
    insert.finish();
    sql::commit(db);
}

void ArticleRows::binary(const QString& fileName, qint64 rowid)
{
    sql::exec(program_.databases.BinariesDb(),
              QStringLiteral("INSERT INTO Binaries (rowid, FileName, FileSize) VALUES (?, ?, 1000)"),
              {rowid > 0 ? QVariant(rowid) : QVariant(), fileName});
}

QStringList ArticleRows::subjects()
{
    return column(program_.databases.ArticlesDb(), QStringLiteral("SELECT Subject FROM Articles ORDER BY Subject"));
}

QStringList ArticleRows::marked()
{
    return column(program_.databases.ArticlesDb(),
                  QStringLiteral("SELECT Subject FROM Articles WHERE AllParts = 1 ORDER BY Subject"));
}

QVariant ArticleRows::fileName(const QString& subject)
{
    return sql::value(program_.databases.ArticlesDb(),
                      QStringLiteral("SELECT FileName FROM Articles WHERE Subject = ?"), {subject});
}

qint64 ArticleRows::count(const QString& where)
{
    return sql::scalar(program_.databases.ArticlesDb(), QStringLiteral("SELECT COUNT(*) FROM Articles WHERE ") + where)
        .toLongLong();
}

}  // namespace tolvane::testing
