#include "nntp/ArticleCollector.h"

#include "base/StatusModel.h"
#include "nntp/ArticleSink.h"
#include "nntp/ReplyLines.h"

namespace tolvane {

ArticleCollector::ArticleCollector(StatusModel& status)
    : status_(status),
      handler_{[this](QByteArrayView s) { startArticle(s); }, [this](QByteArrayView l) { appendArticleLine(l); },
               [this] { endArticle(); }, {}}
{
}

void ArticleCollector::startArticle(QByteArrayView statusLine)
{
    BodyBytes = 0;
    ArticleText.clear();
    status_.setGauge(0, ArticleKB, 0);
    appendArticleLine(statusLine);
}

void ArticleCollector::appendArticleLine(QByteArrayView text)
{
    if (ArticleText.size() < MaxArticleChars) {
        ArticleText += toText(text);
        ArticleText += QLatin1String("\r\n");
    }
    BodyBytes += text.size();
    status_.setInfoBox(QString::number(BodyBytes) + QStringLiteral(" Bytes"));
    if (ArticleKB > BodyBytes / 1000)
        status_.setGaugeValue(static_cast<int>(BodyBytes / 1000));
}

void ArticleCollector::endArticle()
{
    if (articleSink_)
        articleSink_->showArticle(ArticleSeq, ArticleSubject, ArticleText);
    ArticleText.clear();
}

}  // namespace tolvane
