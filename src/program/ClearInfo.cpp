#include "program/ClearInfo.h"

#include "base/Guard.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"

namespace tolvane {

void showArticleCount(StatusModel& status, ArticleStore& articles)
{
    status.setArticleData(QString::number(articles.count()) + QStringLiteral(" total articles"));
}

void ClearInfo(StatusModel& status, ArticleStore& articles, ErrorHandler& errors)
{
    Guard step(errors, QStringLiteral("Module: SharedCode (ClearInfo)"));
    status.setInfoBox(QString());
    status.setAnimationMode(0);
    step([&] { showArticleCount(status, articles); });
    status.setGaugeValue(0);
}

}  // namespace tolvane
