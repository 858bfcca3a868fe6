#include "app/ClearInfo.h"

#include "app/Guard.h"
#include "app/StatusModel.h"
#include "db/Databases.h"
#include "db/Sql.h"

namespace tolvane {

void showArticleCount(StatusModel& status, Databases& databases)
{
    const qint64 count =
        sql::scalar(databases.ArticlesDb(), QStringLiteral("SELECT COUNT(*) FROM Articles")).toLongLong();
    status.setArticleData(QString::number(count) + QStringLiteral(" total articles"));
}

void ClearInfo(StatusModel& status, Databases& databases, ErrorHandler& errors)
{
    Guard step(errors, QStringLiteral("Module: SharedCode (ClearInfo)"));
    status.setInfoBox(QString());
    status.setAnimationMode(0);
    step([&] { showArticleCount(status, databases); });
    status.setGaugeValue(0);
}

}  // namespace tolvane
