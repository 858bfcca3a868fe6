#pragma once

#include "nntp/FetchPlan.h"
#include "nntp/ServerSession.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace tolvane {

// Fetches the planned posts over several connections at once, each on a
// thread of its own; a post goes whole over one connection, with its
// commands sent ahead of the replies. What each connection finds reaches
// the owner's thread as reports, in the order the posts end.
class BodyEngine : public QObject {
    Q_OBJECT
public:
    struct Run {
        ServerLogin login;
        int connections = 1;
        int pipelineDepth = 16;  // commands sent ahead of the reply being read, on each connection
        // Posts up to this many bytes are kept in memory, when the working
        // files are not to be kept; larger ones (and every post when they are)
        // go to their working files as they come.
        qint64 memoryPostBytes = 0;
        double lineMinimum = 0;
        QString dataFolder;
        int lastSeq = 0;  // the highest N of the working files in the data folder
        ReceivedLog* log = nullptr;  // Data.log, while it is on
        // The server asked for the articles the main one lacks, by message-id,
        // over connections of its own opened as the first is needed.
        std::optional<ServerLogin> fill;
        int fillConnections = Settings::DefaultFillConnections;
    };

    // Memory the posts kept in memory may hold at once, waiting for decoding
    // included; a post beyond it goes to its working file.
    static constexpr qint64 MemoryBudget = 24 * 1024 * 1024;

    explicit BodyEngine(QObject* parent = nullptr);
    ~BodyEngine() override;

    // Starts the connections. `report` and `finished` are called on the
    // owner's thread: a report for every post that ends, then finished once
    // every connection has ended.
    // `started` hears of each body as it begins to come.
    void start(const Run& run, std::vector<PlannedPost> posts, std::function<void(PostReport&)> report,
               std::function<void(const QString& subject)> started, std::function<void()> finished);
    // Every connection ends within a moment; the posts they were fetching are left.
    void stop();
    bool isRunning() const { return !workers_.empty(); }
    // Whether the posts taken from now on go to the article reader.
    void setReadMode(bool on) { readMode_ = on; }
    bool readMode() const { return readMode_; }
    // A post kept in memory has been decoded or let go: its room is free.
    void release(qint64 held);

    // Progress, for the owner's timer.
    qint64 bytesReceived() const { return bytesReceived_; }
    qint64 bodiesDone() const { return bodiesDone_; }
    int connectionsOpen() const { return open_; }
    QString encryption() const;
    // Whether a connection is writing the working file in<seq>.uue.
    bool isWriting(int seq) const;

    // Why connections ended before the work was done, each reason once,
    // with how many connections it ended.
    QStringList connectionEnds() const;
    // Whether every connection ended early (refused or lost), none by the stop.
    bool allConnectionsLost() const;
    // Whether every connection that ended early was dropped, none refused:
    // the link went, and the work may start again once it is back.
    bool allDropped() const;
    // Why the fill server could no longer be asked, once its last connection
    // ended early ("The fill server news.example: ..."); empty while one went
    // on, or none was needed.
    QString fillFailure() const;

    // For the connections' threads.
    struct Taken {
        enum class Kind { Post, None } kind = Kind::None;
        qsizetype index = -1;
        qint64 held = 0;  // the memory it is given, when it is kept there
        bool forReader = false;  // its bodies go to the article reader
    };
    Taken takePost();
    // For a connection with nothing left to take: waits while posts are out
    // on other connections, which hand them back when cut off. True when one
    // came back to be taken; false once none is out, or at the stop.
    bool awaitHandedBack();
    const PlannedPost& post(qsizetype index) const { return posts_[index]; }
    const Run& run() const { return run_; }
    const std::atomic<bool>& stopFlag() const { return stop_; }
    int takeSeq();
    void giveBackSeq(int seq);
    // A connection cut off during a post hands it back once; a second time it is left.
    void handBack(qsizetype index);
    void refuseGroup(const QString& group, int code, const QByteArray& line);
    // The refusal of a group refused before on any connection.
    std::optional<std::pair<int, QByteArray>> groupRefusal(const QString& group) const;
    void deliver(PostReport report);
    // Whether the fill server is there to be asked for the part.
    bool fillMayHave(const PlannedPost::Part& part) const { return run_.fill && !part.messageId.isEmpty(); }
    // A post fetched but for some parts: the fill server is asked for them
    // when it may be, else it is settled as it is.
    void lacking(FillRequest request);
    // For the fill connections' threads: the next post for the fill server;
    // none once no more can come, at the stop, or when the fill is down.
    std::optional<FillRequest> takeFill();
    // The parts still missing no server had: the post is damaged, or refused
    // when none of it came.
    void settleLacking(FillRequest request);
    // The post ends as `end` (left at the stop, a working file that could not
    // be written): what came of it is let go.
    void dropLacking(FillRequest request, PostReport::End end);
    // A fill connection ended; `why` is empty when its work was done or stopped,
    // else the fill server can no longer be asked.
    void fillEnded(const QString& why);
    void countBytes(qint64 bytes) { bytesReceived_ += bytes; }
    void countBody() { ++bodiesDone_; }
    void starting(const QString& subject);
    void writing(int seq, bool now);
    void opened(const QString& encryption);
    // How a connection ended.
    enum class End { Done, Refused, Dropped };  // Refused: at log-on, or by a refusal that ends the conversation
    // A connection ended; `why` is empty when its work was done or stopped.
    void ended(End end, const QString& why, bool wasOpen);

private:
    void workerEnded();
    void mainEnded();
    void startFillWorker();
    bool mayFill(const FillRequest& request) const;
    void dropData(PostReport& report);
    void leave(qsizetype index, const QString& why);
    void allEnded();

    Run run_;
    std::vector<PlannedPost> posts_;
    std::function<void(PostReport&)> report_;
    std::function<void(const QString&)> started_;
    std::function<void()> finished_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> readMode_ = false;
    std::atomic<qint64> bytesReceived_ = 0;
    std::atomic<qint64> bodiesDone_ = 0;
    std::atomic<int> open_ = 0;
    std::atomic<int> running_ = 0;
    int connectionsStarted_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable postsBack_;  // a post was handed back, or the last one out ended
    qsizetype next_ = 0;
    qsizetype out_ = 0;  // posts taken whose reports have not gone yet
    std::deque<qsizetype> handedBack_;
    std::set<qsizetype> fetchedAgain_;
    qint64 inMemory_ = 0;
    int lastSeq_ = 0;
    std::set<int> writing_;
    QHash<QString, std::pair<int, QByteArray>> refusedGroups_;
    QString encryption_;
    QStringList ends_;  // a reason per connection that ended early
    int refusedEnds_ = 0;

    std::condition_variable fillWake_;  // a post for the fill server, or one may no longer come
    std::deque<FillRequest> fillQueue_;
    std::vector<std::thread> fillWorkers_;
    int mainRunning_ = 0;
    int fillStarted_ = 0;  // fill connections this run
    int fillRunning_ = 0;
    int fillIdle_ = 0;     // fill connections waiting for a post
    bool fillDown_ = false;
    QString fillFailure_;
};

}  // namespace tolvane
