#pragma once

#include <QString>

namespace tolvane {

// Where an article fetched for reading goes: the article reader implements it.
class ArticleSink {
public:
    virtual ~ArticleSink() = default;
    // `seq` numbers the article window; `text` has its lines ended by CR LF.
    virtual void showArticle(int seq, const QString& subject, const QString& text) = 0;
};

}  // namespace tolvane
