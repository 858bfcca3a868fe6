#include "nntp/FetchWorker.h"

#include "base/MimeFields.h"
#include "base/WorkingNames.h"
#include "nntp/BodyEngine.h"
#include "nntp/ReplyLines.h"
#include "nntp/UsenetText.h"

#include <QFile>

namespace tolvane {

namespace {

bool isSubjectLine(QByteArrayView line)
{
    return line.size() >= 8 && qstrnicmp(line.data(), "SUBJECT:", 8) == 0;
}

}  // namespace

FetchWorker::FetchWorker(BodyEngine& engine) : engine_(engine), session_(engine.run().login, engine.stopFlag(), engine.run().log)
{
}

void FetchWorker::run()
{
    const QString why = session_.open();
    if (!why.isEmpty() || engine_.stopFlag()) {
        engine_.ended(BodyEngine::End::Refused, why, false);
        return;
    }
    engine_.opened(session_.encryptionDescription());
    bool lost = false;
    for (;;) {
        if (!sendMore()) {
            lost = true;
            break;
        }
        deliverFinished();
        if (sent_.empty()) {
            // Nothing left to take; a post another connection is cut off with comes back here.
            if (engine_.awaitHandedBack())
                continue;
            break;
        }
        if (engine_.stopFlag())
            break;  // what was not read whole stays as it is: left
        const Command command = sent_.front();
        sent_.pop_front();
        if (readReply(command) == Reading::Lost) {
            lost = true;
            break;
        }
        ++command.post->repliesRead;
        deliverFinished();
    }
    cutOff();
    session_.close();
    const BodyEngine::End end = !lost ? BodyEngine::End::Done : refused_ ? BodyEngine::End::Refused : BodyEngine::End::Dropped;
    engine_.ended(end, session_.why(), true);
}

int FetchWorker::steps(const Post& post) const
{
    return 1 + int(engine_.post(post.index).parts.size());
}

// Sends commands until the pipeline is full; false when the connection went.
bool FetchWorker::sendMore()
{
    const BodyEngine::Run& run = engine_.run();
    while (int(sent_.size()) < run.pipelineDepth && !engine_.stopFlag()) {
        Post* post = postToSend();
        if (!post)
            return true;
        const PlannedPost& planned = engine_.post(post->index);
        if (post->commandsSent == 0 && planned.needsGroup() && planned.group != group_) {
            // One GROUP at a time, once the replies before it are read: its refusal is then known to be its own.
            if (!sent_.empty())
                return true;
            if (!enterGroup(*post))
                return false;
            if (post->dead)
                continue;
        }
        const int step = post->commandsSent;
        const QByteArray article = planned.parts[step == 0 ? 0 : step - 1].asked();
        if (!session_.send((step == 0 ? "HEAD " : "BODY ") + article))
            return false;
        ++post->commandsSent;
        sent_.push_back({post, step});
    }
    return true;
}

FetchWorker::Post* FetchWorker::postToSend()
{
    if (!posts_.empty()) {
        Post& last = *posts_.back();
        if (!last.dead && last.commandsSent < steps(last))
            return &last;
    }
    for (;;) {
        const BodyEngine::Taken taken = engine_.takePost();
        if (taken.kind != BodyEngine::Taken::Kind::Post)
            return nullptr;
        auto post = std::make_unique<Post>();
        post->index = taken.index;
        post->held = taken.held;
        post->report.post = taken.index;
        post->report.forReader = taken.forReader;
        posts_.push_back(std::move(post));
        Post& added = *posts_.back();
        const PlannedPost& planned = engine_.post(added.index);
        if (const auto refusal = planned.needsGroup() ? engine_.groupRefusal(planned.group) : std::nullopt) {
            added.report.groupRefused = true;
            refuse(added, refusal->first, refusal->second, false);
            continue;
        }
        return &added;
    }
}

// True once the connection is in the post's group; a refused group refuses the post.
bool FetchWorker::enterGroup(Post& post)
{
    const QString& group = engine_.post(post.index).group;
    if (!session_.send("GROUP " + group.toUtf8()))
        return false;
    const std::optional<QByteArrayView> line = session_.readLine();
    if (!line)
        return false;
    const int code = replyCode(*line);
    if (code == 211) {
        group_ = group;
        return true;
    }
    if (const QString ending = endingRefusal(code); !ending.isEmpty()) {
        refuse(ending);
        return false;
    }
    const QByteArray status = line->toByteArray();
    engine_.refuseGroup(group, code, status);
    post.report.groupRefused = true;
    refuse(post, code, status, false);
    group_.clear();
    return true;
}

FetchWorker::Reading FetchWorker::readReply(const Command& command)
{
    const std::optional<QByteArrayView> line = session_.readLine();
    if (!line)
        return Reading::Lost;
    Post& post = *command.post;
    const PlannedPost& planned = engine_.post(post.index);
    const int part = command.step == 0 ? 0 : command.step - 1;
    const int code = replyCode(*line);
    const int expected = command.step == 0 ? 221 : 222;
    if (code == expected && namesAsked(*line, planned.parts[part].asked())) {
        if (post.dead)
            return dropData();
        if (command.step == 0)
            return readHeader(post);
        // Once the article reader has closed, a post not yet begun comes as a binary.
        if (post.report.forReader && part == 0 && !engine_.readMode()) {
            post.report.forReader = false;
            openWorkingFile(post);
            if (post.dead)
                return dropData();
        }
        if (post.report.forReader)
            return readForReader(post, *line);
        return readBody(post, part);
    }
    const QByteArray status = line->toByteArray();
    if (isMultiLine(code) && dropData() == Reading::Lost)
        return Reading::Lost;
    if (const QString ending = endingRefusal(code); !ending.isEmpty()) {
        refuse(ending);
        return Reading::Lost;
    }
    if (post.dead)
        return Reading::Ok;
    // A post of several parts does without an article the server lacks: another
    // server may have it, and the others make a damaged file at least. A post
    // of one part without its article is refused, unless the fill server may have it.
    if (isLackingArticle(code) && !post.report.forReader
        && (planned.parts.size() > 1 || engine_.fillMayHave(planned.parts.constFirst())))
        lack(post, command.step, code, status);
    else
        refuse(post, code, status, code == expected);
    return Reading::Ok;
}

void FetchWorker::lack(Post& post, int step, int code, QByteArrayView line)
{
    if (post.lackCode == 0) {
        post.lackCode = code;
        post.lackLine = line.toByteArray();
    }
    if (step == 0) {
        standInHeader(post);
        return;
    }
    engine_.countBody();
    const int part = step - 1;
    post.starts.append(dataSize(post));
    post.missing.append(part);
    if (part == engine_.post(post.index).parts.size() - 1)
        complete(post);
}

// Without its first article's header the post is named by the subject its row
// has, which is the one that header carries.
void FetchWorker::standInHeader(Post& post)
{
    post.report.seq = engine_.takeSeq();
    post.report.subjectLine = QStringLiteral("Subject: ") + engine_.post(post.index).parts.constFirst().subject;
    openWorkingFile(post);
}

qint64 FetchWorker::dataSize(const Post& post) const
{
    return inMemory(post) ? post.report.data.size() : post.file.written();
}

// A refusal after which the conversation cannot go on ends the connection.
void FetchWorker::refuse(const QString& why)
{
    refused_ = true;
    session_.endWith(why);
}

FetchWorker::Reading FetchWorker::dropData()
{
    return readData([](QByteArrayView) {});
}

// The last Subject line names the file, unless a FILENAME= parameter comes after it.
FetchWorker::Reading FetchWorker::readHeader(Post& post)
{
    PostReport& report = post.report;
    report.seq = engine_.takeSeq();
    MimeFields mime;
    if (readData([&](QByteArrayView line) {
            mime.take(line);
            if (report.forReader)
                report.readerHeader.append(line.toByteArray());
            if (isSubjectLine(line)) {
                report.subjectLine = toText(line);
                report.fileNameParameter.reset();
            } else if (std::optional<QString> name = fileNameParameter(toText(line))) {
                report.fileNameParameter = std::move(name);
            }
        }) == Reading::Lost)
        return Reading::Lost;
    report.mimeFields = mime.text();
    if (!report.forReader)
        openWorkingFile(post);
    return Reading::Ok;
}

// A post kept in memory gets its room; any other its working file.
void FetchWorker::openWorkingFile(Post& post)
{
    if (inMemory(post)) {
        post.report.data.reserve(engine_.post(post.index).bytes());
        return;
    }
    try {
        post.file.create(engine_.run().dataFolder + u'/' + working::dataName(post.report.seq));
        engine_.writing(post.report.seq, true);
    } catch (const Failure& failure) {
        writeFailed(post, failure);
    }
}

FetchWorker::Reading FetchWorker::readBody(Post& post, int part)
{
    engine_.starting(engine_.post(post.index).parts[part].subject);
    post.starts.append(dataSize(post));
    post.partLines = 0;
    post.lines.inYencBlock = false;
    // A MIME message's body is its data from the first line: its parts say where each begins.
    if (part == 0)
        post.lines.inPreamble = !MimeFields(post.report.mimeFields).sayCodedData();
    if (readData([&](QByteArrayView line) {
            if (!post.dead)
                bodyLine(post, part, line);
        }) == Reading::Lost)
        return Reading::Lost;
    endBody(post, part);
    return Reading::Ok;
}

FetchWorker::Reading FetchWorker::readForReader(Post& post, QByteArrayView statusLine)
{
    PostReport::ReaderBody body;
    body.statusLine = statusLine.toByteArray();
    if (readData([&](QByteArrayView line) { body.lines.append(line.toByteArray()); }) == Reading::Lost)
        return Reading::Lost;
    engine_.countBody();
    post.report.reader.append(std::move(body));
    if (post.report.reader.size() == engine_.post(post.index).parts.size())
        finish(post, PostReport::End::Fetched);
    return Reading::Ok;
}

// The data lines of a reply up to its terminator, each without the full stop
// the server doubled in front of it.
FetchWorker::Reading FetchWorker::readData(const std::function<void(QByteArrayView line)>& take)
{
    qint64 bytes = 0;
    for (;;) {
        const std::optional<QByteArrayView> read = session_.readLine();
        if (!read)
            return Reading::Lost;
        if (isTerminator(*read))
            break;
        const QByteArrayView line = unstuffed(*read);
        bytes += line.size() + 2;
        take(line);
    }
    engine_.countBytes(bytes);
    return Reading::Ok;
}

void FetchWorker::bodyLine(Post& post, int part, QByteArrayView line)
{
    switch (classifyBodyLine(post.lines, line)) {
    case BodyLine::Data:
        write(post, line);
        ++post.partLines;
        if (post.lines.yencBegan && part == 0 && post.report.yencName.isEmpty())
            post.report.yencName = yencNameParameter(line).value_or(QString());
        break;
    case BodyLine::Preamble:
    case BodyLine::Dropped:
        break;
    }
}

void FetchWorker::write(Post& post, QByteArrayView line)
{
    if (inMemory(post)) {
        post.report.data.append(line.data(), line.size()).append("\r\n", 2);
        return;
    }
    try {
        post.file.appendLine(line);
    } catch (const Failure& failure) {
        writeFailed(post, failure);
    }
}

// A later part is often short (the last one above all): the minimum is for
// first parts, as at header retrieval.
void FetchWorker::endBody(Post& post, int part)
{
    engine_.countBody();
    if (post.dead)
        return;
    PostReport& report = post.report;
    try {
        if (!inMemory(post))
            post.file.flush();
    } catch (const Failure& failure) {
        writeFailed(post, failure);
        return;
    }
    if (part == 0 && post.partLines <= engine_.run().lineMinimum) {
        report.tooShortLines = post.partLines;
        finish(post, PostReport::End::TooShort);
        return;
    }
    if (part == engine_.post(post.index).parts.size() - 1)
        complete(post);
}

// Every part's reply came: the post is fetched, but for the parts this server lacked.
void FetchWorker::complete(Post& post)
{
    if (!inMemory(post)) {
        try {
            post.file.close();
        } catch (const Failure& failure) {
            writeFailed(post, failure);
            return;
        }
        post.report.workingFile = working::dataName(post.report.seq);
        engine_.writing(post.report.seq, false);
    }
    finish(post, PostReport::End::Fetched);
}

void FetchWorker::refuse(Post& post, int code, QByteArrayView line, bool otherArticle)
{
    post.report.refusal = code;
    post.report.refusalLine = line.toByteArray();
    post.report.otherArticle = otherArticle;
    finish(post, PostReport::End::Refused);
}

// Nothing more is fetched: the run ends with the failure.
void FetchWorker::writeFailed(Post& post, const Failure& failure)
{
    post.report.failure = failure;
    finish(post, PostReport::End::WriteFailed);
    engine_.stop();
}

// The post's outcome is known: what it wrote is let go unless it came whole;
// its report goes once the replies of its commands already sent are read.
void FetchWorker::finish(Post& post, PostReport::End end)
{
    post.dead = true;
    post.report.end = end;
    if (end == PostReport::End::Fetched)
        return;
    post.report.data = QByteArray();
    if (post.report.seq != 0) {
        post.file.remove();
        engine_.writing(post.report.seq, false);
        engine_.giveBackSeq(post.report.seq);
        post.report.seq = 0;
    }
}

void FetchWorker::deliverFinished()
{
    while (!posts_.empty() && posts_.front()->dead && posts_.front()->repliesRead == posts_.front()->commandsSent) {
        Post& post = *posts_.front();
        const bool kept = post.report.end == PostReport::End::Fetched && inMemory(post);
        if (kept)
            post.report.held = post.held;
        else
            engine_.release(post.held);
        if (post.report.end == PostReport::End::Fetched && !post.missing.isEmpty())
            engine_.lacking({std::move(post.report), post.missing, post.starts, post.lackCode, post.lackLine});
        else
            engine_.deliver(std::move(post.report));
        posts_.pop_front();
    }
}

// The connection ended: a post whose outcome was known goes as it is; any
// other was cut off and is handed back, to be fetched whole again.
void FetchWorker::cutOff()
{
    for (std::unique_ptr<Post>& post : posts_) {
        if (post->dead && post->report.end != PostReport::End::Fetched) {
            engine_.release(post->held);
            engine_.deliver(std::move(post->report));
            continue;
        }
        post->report.end = PostReport::End::Left;
        finish(*post, PostReport::End::Left);
        engine_.release(post->held);
        engine_.handBack(post->index);
    }
    posts_.clear();
    sent_.clear();
}

}  // namespace tolvane
