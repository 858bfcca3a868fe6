#pragma once

#include "base/FetchedPost.h"
#include "base/Outcome.h"
#include "db/ArticleStore.h"
#include "nntp/BodyEngine.h"
#include "nntp/FetchPlan.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <set>
#include <vector>

namespace tolvane {

class ArticleCollector;
class Connection;
class ErrorHandler;
class Guard;
class Notifications;
class Options;
class Settings;
class StatusModel;

// Fetches the articles flagged for download, post by post, over as many
// connections as the settings allow: the first part of a post with HEAD and
// BODY, every further part with BODY. A post whose parts have all come is
// kept in memory and decoded from there when its working files would be
// deleted after decoding anyway; any other goes into one working file
// in<N>.uue of the data folder beside its in<N>.hdr (the announced file
// name, the group, the subject). In read mode the bodies go to the article
// reader instead. A post's rows leave the table once all of it has come.
// An article the news server does not have is asked of the fill server, when
// one is set; a post of several parts that still lacks some comes from the
// others and is kept as damaged, its rows leaving the table all the same.
//
// The connections work on threads of their own and decoding on a pool of
// threads; this thread only settles what they report (rows, counts, what is
// shown) and lets events run meanwhile.
class BodyRetrieval {
public:
    BodyRetrieval(Connection& connection, ArticleStore& articles, Settings& settings, Options& options,
                  StatusModel& status, ErrorHandler& errors, Notifications& notifications,
                  ArticleCollector& collector);
    ~BodyRetrieval();

    // Every flagged article. Its outcome counts the posts fetched, refused
    // (removed when the server does not have them, else left flagged) and
    // damaged (too short to give a file: left flagged; or fetched without
    // articles no server had, which its reason names), the articles the fill
    // server gave, and the articles still flagged after it; its reasons name
    // each post that was not fetched whole.
    Outcome GetBodies();
    // The final status text of a run.
    // What the last run said after its status of connections that ended early; empty when none did.
    const QString& connectionEndsNote() const { return connectionEnds_; }
    static QString bodiesStatusText(const Outcome& outcome);

    // What is left to do on this thread once a post is decoded (recording
    // it, telling of it); its outcome joins the retrieval's.
    using DecodeFinish = std::function<Outcome()>;
    // The decoding of one post, run on a decoding thread.
    using DecodeJob = std::function<DecodeFinish()>;
    // Set by the owner. Called on this thread for a post whose parts have all
    // come, when automatic decoding is on, outside read mode.
    std::function<DecodeJob(const FetchedPost& post)> decodeFetched;
    // Set by the owner. The file name a subject (or a Subject header line)
    // announces, by its quoted yEnc name or its known extensions; empty or
    // blank when it names none. A post whose header names none takes the
    // name= of its first =ybegin line, when it has one.
    std::function<QString(const QString& subject)> fileNameOf;
    // Set by the owner, or unset: a post it holds stays flagged and is not
    // fetched in this run; heldPosts() lists those of the latest run.
    std::function<bool(const PlannedPost& post)> holdPost;
    const std::vector<PlannedPost>& heldPosts() const { return held_; }

    // Whether the working file belongs to a post of this run that is not yet
    // decoded: being written, or whole and waiting for its decoding.
    bool holdsWorkingFile(const QString& uueFileName) const;
    // Where the working files go: DataFileLoc, or the program folder's Data folder while none is set.
    QString dataFolder() const;
    // Where decoded files go: BinaryFileLoc, or the program folder's Binaries folder while none is set.
    QString binaryFolder() const;

    bool ReadMode = false;  // bodies go to the article reader
    // The article reader closed: the posts not yet begun are fetched as binaries.
    void readerClosed();
    // Commands sent ahead of the reply being read, on each connection.
    int pipelineDepth = 16;
    // Posts up to this size are kept in memory when they are to be decoded
    // and their working files deleted; larger ones go to their working files.
    qint64 memoryPostBytes = 16 * 1024 * 1024;

private:
    struct Post {
        PlannedPost plan;
        bool settled = false;  // its report came
        qint64 partsMissing = 0;  // of the parts its first row's subject counts
        const QString& group() const { return plan.group; }
        const QString& subject() const { return plan.parts.first().subject; }
    };

    void planPosts(const QList<ArticleStore::FlaggedRow>& rows);
    void fetch();
    BodyEngine::Run engineRun() const;
    bool decodesFromMemory() const;
    void report(PostReport& report);
    void fetched(Post& post, PostReport& report);
    void keptDamaged(const FetchedPost& post);
    void refused(Post& post, const PostReport& report);
    void tooShort(Post& post, const PostReport& report);
    void writeFailed(Post& post, const PostReport& report);
    void left(Post& post, const PostReport& report);
    void toldOnce(Guard& step) const;
    void read(Post& post, const PostReport& report);
    bool keepHeaderFile(const FetchedPost& post);
    void makeSubFolder(const QString& group);
    QString announcedName(const PostReport& report) const;
    void decode(FetchedPost post, qint64 held);
    void decoded(const DecodeFinish& finish, int seq, qint64 held);
    void leaveRows(const Post& post);
    void endWaitWhenDone();
    void showProgress();
    void tellLogFailure();
    QString connectionEndsText() const;
    QString tooShortWhy(qint64 lines) const;
    bool leftEarly() const;
    void judgeRun(bool unconnected);
    void deleteFetched(Guard& step);
    void showArticleData();
    void tellFlagsChanged(bool now);

    Connection& connection_;
    ArticleStore& articles_;
    Settings& settings_;
    Options& options_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Notifications& notifications_;
    ArticleCollector& collector_;

    BodyEngine engine_;
    QThreadPool decoders_;
    std::vector<Post> posts_;
    std::vector<PlannedPost> held_;
    qsizetype heldRows_ = 0;
    qsizetype totalRows_ = 0;
    qint64 articleCount_ = 0;
    int lastSeq_ = 0;
    double lineMinimum_ = 0;
    bool failed_ = false;
    bool stopped_ = false;          // the user's stop
    bool engineDone_ = false;
    int decodesPending_ = 0;
    std::set<QString> madeSubFolders_;  // the groups whose folder this run made
    std::set<int> decodingSeqs_;    // working files handed to decoding, not decoded yet
    std::function<void()> endWait_;
    QString beganSubject_;  // of the latest body that began to come, until it is shown
    qint64 lastFlagsNotice_ = 0;
    QStringList fetchedSubjects_;  // rows of fetched posts still to be deleted
    qsizetype leavingRows_ = 0;    // rows of this run that leave the table
    QElapsedTimer deleteClock_;
    QString connectionEnds_;  // said after the run's status, when connections ended early and others went on
    Outcome outcome_;  // of the run
};

}  // namespace tolvane
