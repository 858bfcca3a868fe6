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
    writer.prepare(databases_.ArticlesDb(),
                   "INSERT OR IGNORE INTO Articles (DateRetrieved, ByteSize, Subject, ArticleNumber, NewsGroup, "
                   "Lines, AllParts)",
                   "(?, ?, ?, ?, ?, ?, 0)");
}

}  // namespace tolvane
