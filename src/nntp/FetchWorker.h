#pragma once

#include "nntp/BodyLines.h"
#include "nntp/FetchPlan.h"
#include "nntp/ServerSession.h"
#include "nntp/WorkingFile.h"

#include <QByteArrayView>
#include <deque>
#include <functional>
#include <memory>

namespace tolvane {

class BodyEngine;

// One connection of a body retrieval, on its own thread: it takes posts from
// the engine one after another and keeps the commands of the next ones going
// out while the replies of the first are read; every post it took ends in a
// report, and a post its cut-off connection left is handed back.
class FetchWorker {
public:
    explicit FetchWorker(BodyEngine& engine);
    void run();

private:
    struct Post {
        qsizetype index = -1;
        qint64 held = 0;
        int commandsSent = 0;  // HEAD, then a BODY per part
        int repliesRead = 0;
        bool dead = false;     // ended early: its other replies are read and dropped
        BodyLineState lines;
        qint64 partLines = 0;  // data lines of the body being read
        WorkingFile file;
        PostReport report;
        QList<qint64> starts;  // where each part's data began, as its reply came
        QList<int> missing;    // the parts this server did not have
        int lackCode = 0;      // its first answer for them
        QByteArray lackLine;
    };
    struct Command {
        Post* post;
        int step;  // 0 HEAD, then 1 + the part
    };
    enum class Reading { Ok, Lost };

    bool sendMore();
    Post* postToSend();
    bool enterGroup(Post& post);
    Reading readReply(const Command& command);
    Reading readHeader(Post& post);
    void openWorkingFile(Post& post);
    Reading readBody(Post& post, int part);
    Reading readForReader(Post& post, QByteArrayView statusLine);
    Reading readData(const std::function<void(QByteArrayView line)>& take);
    Reading dropData();
    void bodyLine(Post& post, int part, QByteArrayView line);
    void endBody(Post& post, int part);
    void lack(Post& post, int step, int code, QByteArrayView line);
    void standInHeader(Post& post);
    void complete(Post& post);
    qint64 dataSize(const Post& post) const;
    void write(Post& post, QByteArrayView line);
    void refuse(Post& post, int code, QByteArrayView line, bool otherArticle);
    void refuse(const QString& why);
    void writeFailed(Post& post, const Failure& failure);
    void finish(Post& post, PostReport::End end);
    void deliverFinished();
    void cutOff();
    int steps(const Post& post) const;
    bool inMemory(const Post& post) const { return post.held > 0; }

    BodyEngine& engine_;
    ServerSession session_;
    std::deque<std::unique_ptr<Post>> posts_;  // taken, in order
    std::deque<Command> sent_;
    QString group_;  // the group this connection is in
    bool refused_ = false;  // the server ended the conversation with a refusal
};

}  // namespace tolvane
