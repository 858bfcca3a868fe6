#include "db/ArticleStore.h"

#include "db/BatchWriter.h"
#include "db/Databases.h"
#include "db/Sql.h"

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
