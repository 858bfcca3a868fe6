#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

namespace tolvane {

class ArticleSink;
class Connection;
class ErrorHandler;
class StatusModel;

// Values of ResponseState. A sender sets AwaitingReply, sends, and waits for one
// of the three final values; the others name the reply being received.
namespace state {
constexpr int AwaitingReply = 0;
constexpr int Greeted = 200;
constexpr int GroupSelected = 211;
constexpr int ListFollows = 215;
constexpr int HeadFollows = 221;
constexpr int BodyFollows = 222;
constexpr int OverviewFollows = 224;
constexpr int NewGroupsFollow = 231;
constexpr int Unavailable = 503;
constexpr int Stopped = 888;
constexpr int Refused = 998;
constexpr int Complete = 999;

inline bool endsWait(int s)
{
    return s == Stopped || s == Refused || s == Complete;
}
}  // namespace state

// The handler of one kind of multi-line reply.
struct ReplyHandler {
    // The status line that opens the reply.
    std::function<void(QByteArrayView statusLine)> started;
    // Every later line, still dot-stuffed, up to and with the terminator.
    std::function<void(QByteArrayView line)> line;
};

// Turns the received bytes into whole lines, classifies each by its reply code
// into ResponseState and hands it to the handler of that state.
class Dispatcher : public QObject {
    Q_OBJECT
public:
    // Longest line kept; the rest of a longer line is dropped, so that an endless
    // line cannot use up the memory.
    static constexpr qsizetype MaxLineBytes = 4 * 1024 * 1024;
    // Longest text collected for the article reader.
    static constexpr qsizetype MaxArticleChars = 16 * 1024 * 1024;

    Dispatcher(Connection& connection, StatusModel& status, ErrorHandler& errors, QString programFolder);

    // Received bytes, in whatever pieces they came.
    void feed(QByteArrayView bytes);
    // The connection opened or closed: a partial line is dropped and the rest of
    // the bytes being fed is no longer dispatched.
    void reset();

    int ResponseState() const { return responseState_; }
    void setResponseState(int state);
    // Replies that ended (complete or refused) since the connection opened;
    // pipelined commands are matched with their replies by this count.
    quint64 repliesEnded() const { return repliesEnded_; }
    quint64 repliesRefused() const { return repliesRefused_; }
    void setHandler(int state, ReplyHandler handler);

    void setArticleSink(ArticleSink* sink) { articleSink_ = sink; }
    // Appends every received line to Data.log in the program folder.
    bool StreamLog() const { return streamLog_; }
    void setStreamLog(bool on);

    void NNTP_200(QByteArrayView line);
    void NNTP_211(QByteArrayView line);
    void NNTP_503(QByteArrayView line);

    // First four characters of the last line ("Null" for an empty one); the whole line of a 211 reply.
    QByteArray ReplyCode;
    QString CurrentGroup;  // the group a GROUP command was sent for
    QString ReplyGroup;    // the group of the last 211 reply
    // Set while AUTHINFO is answered: 381 is then expected and 281 completes.
    bool awaitingAuthorization = false;

    // The article being fetched; ReadMode sends its body to the article reader.
    bool ReadMode = false;
    int ArticleSeq = 0;
    QString ArticleSubject;
    int ArticleKB = 0;
    qint64 BodyLines = 0;
    qint64 BodyBytes = 0;
    QString ArticleText;

signals:
    void responseStateChanged(int state);

private:
    void appendPartial(QByteArrayView piece);
    void dispatch(QByteArrayView line);
    void setReplyCode(QByteArrayView line);
    void classify(QByteArrayView line);
    void beginReply(int state, QByteArrayView statusLine);
    void replyLine(QByteArrayView line);
    void unexpectedReply(int code);
    void startArticle(QByteArrayView statusLine);
    void collectArticle(QByteArrayView line);
    void appendArticleLine(QByteArrayView text, qsizetype receivedBytes);
    void writeLog(QByteArrayView line);

    Connection& connection_;
    StatusModel& status_;
    ErrorHandler& errors_;
    QString programFolder_;
    int responseState_ = state::AwaitingReply;
    quint64 repliesEnded_ = 0;
    quint64 repliesRefused_ = 0;
    bool inReply_ = false;  // the lines are data of a multi-line reply
    const ReplyHandler* handler_ = nullptr;
    QHash<int, ReplyHandler> handlers_;
    QByteArray partial_;
    quint64 generation_ = 0;
    bool streamLog_ = false;
    QFile log_;
    ArticleSink* articleSink_ = nullptr;
};

}  // namespace tolvane
