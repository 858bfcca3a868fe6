#pragma once

#include "base/Outcome.h"
#include "db/ArticleStore.h"
#include "nntp/Dispatcher.h"
#include "nntp/WorkingFile.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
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

// Fetches the articles flagged for download, post by post: the first part of
// a post with HEAD and BODY, every further part with BODY, all bodies into one
// working file in<N>.uue of the data folder beside its in<N>.hdr (the announced
// file name, the group, the subject). In read mode the bodies go to the article
// reader instead. A post's rows leave the table once all of it has come.
//
// The commands are sent ahead of the reply being read (a bounded number of
// them), so that the server never waits for the next command; the replies are
// read strictly in the order the commands went out.
class BodyRetrieval {
public:
    BodyRetrieval(Connection& connection, ArticleStore& articles, Settings& settings, Options& options,
                  StatusModel& status, ErrorHandler& errors, Notifications& notifications,
                  ArticleCollector& collector);

    // Every flagged article. Its outcome counts the posts fetched, refused
    // (removed when the server does not have them, else left flagged) and
    // damaged (too short to give a file: left flagged), and the articles
    // still flagged after it; its reasons name each post that was not fetched.
    Outcome GetBodies();
    // The final status text of a run.
    static QString bodiesStatusText(const Outcome& outcome);

    // Set by the owner. Decodes one finished post, given the name of its
    // working file in the data folder ("in12.uue"); called after its last part
    // when automatic decoding is on, outside read mode.
    // Its outcome (files decoded, posts damaged and why) joins the retrieval's.
    std::function<Outcome(const QString& uueFileName)> decodePost;
    // Set by the owner. The file name a subject (or a Subject header line)
    // announces, by its quoted yEnc name or its known extensions; empty or
    // blank when it names none. A post whose header names none takes the
    // name= of its first =ybegin line, when it has one.
    std::function<QString(const QString& subject)> fileNameOf;

    // The working file (its name in the data folder) of the post being
    // fetched, from its header to its last part; empty between posts. A
    // decoding run passes over it.
    QString writingFile() const;
    // Whether the working file belongs to a post of this run that is not yet
    // handed to decoding: being written, or whole and waiting for its turn.
    bool holdsWorkingFile(const QString& uueFileName) const;
    // Where the working files go: DataFileLoc, or the program folder's Data folder while none is set.
    QString dataFolder() const;
    // Where decoded files go: BinaryFileLoc, or the program folder's Binaries folder while none is set.
    QString binaryFolder() const;
    // The highest N of the files in<N>.* in `folder`; 0 when there is none.
    static int highestWorkingNumber(const QString& folder);

    bool ReadMode = false;  // bodies go to the article reader
    int ArticleSeq = 0;     // N of the post being fetched
    QString CurrentGroup;
    QString ArticleSubject;
    int ArticleKB = 0;
    qint64 BodyLines = 0;   // lines written for the current body
    qint64 BodyBytes = 0;
    bool FirstPart = false;
    bool InPreamble = false;  // lines are counted, not written, until the encoded data begins
    bool InYencBlock = false;  // between a =ybegin and its =yend line
    int PreambleLines = 0;

    // Commands sent ahead of the reply being read.
    int pipelineDepth = 16;

private:
    enum class Kind { Group, Head, Body };
    enum class State { Waiting, Fetching, Fetched, TooShort, Refused, Failed };
    struct Post {
        QList<ArticleStore::FlaggedRow> parts;
        qsizetype firstRow = 0;  // its place among the flagged rows, for the progress count
        int seq = 0;             // N, once its header came
        State state = State::Waiting;
        int refusal = 0;         // the code the server refused it with
        QByteArray refusalLine;
        bool otherArticle = false;  // refused for a reply that named another article
        qint64 tooShortLines = 0;   // the lines of data its too short body held
        bool settled = false;    // its rows have been dealt with
        bool headerWritten = false;
        bool named = false;      // its in<N>.hdr names the file it announced, not a stand-in
        const QString& group() const { return parts.first().newsGroup; }
        bool active() const { return state == State::Waiting || state == State::Fetching; }
    };
    struct Command {
        Kind kind;
        qsizetype post;
        int part;
        Dispatcher::Ticket ticket = 0;
    };
    // What the data lines of the reply being read go to.
    enum class Reading { Nothing, Header, WorkingFile, Reader };
    enum class Next { Send, Wait, Done };

    void planPosts(const QList<ArticleStore::FlaggedRow>& rows);
    Next nextCommand(Command& command);
    QByteArray commandText(const Command& command) const;
    QByteArray articleOf(const Command& command) const;
    void walk(Guard& step);
    void settle(const Command& command, const Reply& reply, Guard& step);
    void settlePost(Post& post, Guard& step);
    void tooShort(const Post& post, Guard& step);
    QString tooShortWhy(qint64 lines) const;
    bool walkLeftEarly() const;
    void refuseGroupPosts(qsizetype from, const QString& group);
    void endRun();
    void keepWritingPost();
    void deleteFetched(Guard& step);
    void showArticleData();
    void tellFlagsChanged(bool now);
    void judgeRun(bool unconnected);

    // The replies' readers, in the order the data arrives.
    void headStarted(QByteArrayView statusLine);
    void NNTP_221(QByteArrayView line);
    void headEnded();
    void bodyStarted(QByteArrayView statusLine);
    void bodyLine(QByteArrayView line);
    void NNTP_222(QByteArrayView line);
    void bodyEnded();
    void dataRefused();
    void groupRefused();
    Post* beginReply(Reading as);
    void writeLine(QByteArrayView line);
    void writeHeaderFile(const Post& post, const QString& name);
    void nameFromYencBegin(QByteArrayView line);
    void dropWorkingFiles(Post& post);
    void failed(Post& post);
    QString workingPath(int seq, const char* extension) const;

    Connection& connection_;
    ArticleStore& articles_;
    Settings& settings_;
    Options& options_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Notifications& notifications_;
    ArticleCollector& collector_;

    ReplyHandler groupHandler_;
    ReplyHandler headHandler_;
    ReplyHandler bodyHandler_;

    std::vector<Post> posts_;
    qsizetype totalRows_ = 0;
    qint64 articleCount_ = 0;
    qsizetype planPost_ = 0;
    int planStep_ = 0;
    bool groupUnsettled_ = false;   // a GROUP is out whose reply has not been taken
    qsizetype groupPost_ = -1;      // the post that GROUP was sent for
    std::deque<std::pair<qsizetype, int>> awaitingData_;  // HEAD and BODY replies to come: post, part

    // The reply being read.
    Reading reading_ = Reading::Nothing;
    qsizetype readingPost_ = -1;
    int readingPart_ = 0;
    QString headerName_;
    WorkingFile uue_;
    qsizetype writingPost_ = -1;
    double lineMinimum_ = 0;
    bool failed_ = false;
    qint64 lastFlagsNotice_ = 0;
    QStringList fetchedSubjects_;  // rows of fetched posts still to be deleted
    qsizetype leavingRows_ = 0;    // rows of this run that leave the table
    QElapsedTimer deleteClock_;
    Outcome outcome_;  // of the run: the readers' failures join it
};

}  // namespace tolvane
