#pragma once

#include "nntp/ArticleSink.h"
#include "nntp/Dispatcher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace tolvane {

class StatusModel;

// The character set an article's header names for its text (the charset=
// parameter of its Content-Type field); empty when it names none.
QByteArray namedCharset(const QList<QByteArray>& headerLines);
// Received article text as a string: in the named character set when it is
// one the system knows, else UTF-8 where that is valid, else Windows-1252.
QString articleText(QByteArrayView bytes, QByteArrayView charset);
// The fields the reader shows, those the header has of From, Subject, Date,
// Newsgroups and Message-ID in that order: unfolded, encoded words decoded.
QList<ArticleHeaderField> shownHeaders(const QList<QByteArray>& headerLines);

// Reads a body fetched for reading on screen: once the terminator has come,
// the article reader gets its header fields and its text, without the
// reply's status line.
class ArticleCollector {
public:
    // Most bytes of a body collected for the article reader.
    static constexpr qsizetype MaxArticleBytes = 16 * 1024 * 1024;

    explicit ArticleCollector(StatusModel& status);

    // The reader of a BODY reply (222) whose article is to be read.
    const ReplyHandler& handler() const { return handler_; }
    void setArticleSink(ArticleSink* sink) { articleSink_ = sink; }

    // The article being fetched.
    int ArticleSeq = 0;
    QString ArticleSubject;
    int ArticleKB = 0;
    QList<QByteArray> ArticleHeader;  // its header lines, as the server sent them
    qint64 BodyBytes = 0;
    QByteArray ArticleBody;

private:
    void startArticle();
    void appendArticleLine(QByteArrayView line);
    void endArticle();

    StatusModel& status_;
    ReplyHandler handler_;
    ArticleSink* articleSink_ = nullptr;
};

}  // namespace tolvane
