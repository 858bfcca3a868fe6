#include "db/ArticleStore.h"

#include "db/Databases.h"
#include "db/Sql.h"

namespace tolvane {

qint64 ArticleStore::count()
{
    return sql::scalar(databases_.ArticlesDb(), QStringLiteral("SELECT COUNT(*) FROM Articles")).toLongLong();
}

}  // namespace tolvane
