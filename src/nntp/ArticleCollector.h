#pragma once

#include "nntp/Dispatcher.h"

#include <QByteArrayView>
#include <QString>

namespace tolvane {

class ArticleSink;
class StatusModel;

// Reads a body fetched for reading on screen: the whole text, status line
// first, goes to the article reader once the terminator has come.
class ArticleCollector {
public:
    // Longest text collected for the article reader.
    static constexpr qsizetype MaxArticleChars = 16 * 1024 * 1024;

    explicit ArticleCollector(StatusModel& status);

    // The reader of a BODY reply (222) whose article is to be read.
    const ReplyHandler& handler() const { return handler_; }
    void setArticleSink(ArticleSink* sink) { articleSink_ = sink; }

    // The article being fetched.
    int ArticleSeq = 0;
    QString ArticleSubject;
    int ArticleKB = 0;
    qint64 BodyBytes = 0;
    QString ArticleText;

private:
    void startArticle(QByteArrayView statusLine);
    void appendArticleLine(QByteArrayView text);
    void endArticle();

    StatusModel& status_;
    ReplyHandler handler_;
    ArticleSink* articleSink_ = nullptr;
};

}  // namespace tolvane
