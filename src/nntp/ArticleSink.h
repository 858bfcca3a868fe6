#pragma once

#include <QList>
#include <QString>

namespace tolvane {

// One header field as the reader shows it: the name as it is usually written, the value unfolded.
struct ArticleHeaderField {
    QString name;
    QString value;
    bool operator==(const ArticleHeaderField&) const = default;
};

// An article fetched for reading, its text in its own character set made readable.
struct Article {
    int seq = 0;        // numbers the article window
    QString subject;    // of the row it was flagged by: the window's caption
    QList<ArticleHeaderField> headers;  // those the reader shows, in the order shown
    QString body;       // its lines, each ended by LF
};

// Where an article fetched for reading goes: the article reader implements it.
class ArticleSink {
public:
    virtual ~ArticleSink() = default;
    virtual void showArticle(const Article& article) = 0;
};

}  // namespace tolvane
