#include "support/ArticlesBed.h"

#include "db/Sql.h"

#include <QSqlQuery>

namespace tolvane::testing {

namespace {

QStringList column(QSqlQuery query)
{
    QStringList values;
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

}  // namespace

ArticlesBed::ArticlesBed()
{
    t->databases.CreateNewDatabase(t->errors);
    t->databases.open(t->errors, QStringLiteral("test"));
}

void ArticlesBed::add(const QList<ArticleRow>& rows)
{
    QSqlDatabase& db = t->databases.ArticlesDb();
    sql::beginTransaction(db);
    QSqlQuery insert = sql::prepare(db, QStringLiteral("INSERT INTO Articles (Subject, AllParts, NewsGroup, ByteSize, "
                                                       "Download) VALUES (?, ?, ?, ?, ?)"));
    for (const ArticleRow& row : rows)
        sql::exec(insert, {row.subject, row.allParts, row.newsGroup, row.byteSize, row.download});
    insert.finish();
    sql::commit(db);
}

void ArticlesBed::addNumbered(const QString& stem, int count, bool allParts)
{
    QList<ArticleRow> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i)
        rows.append({stem + u' ' + QString::number(i), allParts});
    add(rows);
}

QStringList ArticlesBed::flaggedSubjects()
{
    return column(sql::exec(t->databases.ArticlesDb(),
                            QStringLiteral("SELECT Subject FROM Articles WHERE Download = 'Y' ORDER BY Subject")));
}

QStringList ArticlesBed::subjects()
{
    return column(sql::exec(t->databases.ArticlesDb(), QStringLiteral("SELECT Subject FROM Articles ORDER BY Subject")));
}

QString ArticlesBed::download(const QString& subject)
{
    return sql::scalar(t->databases.ArticlesDb(), QStringLiteral("SELECT Download FROM Articles WHERE Subject = ?"),
                       {subject})
        .toString();
}

}  // namespace tolvane::testing
