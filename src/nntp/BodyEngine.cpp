/*
 * Spreads planned posts over connection threads and brings the outcome back to the owner's thread.
 * Main workers draw posts with takePost(); a post that lacks parts may go through fillQueue_ to
 * fill workers, which are started on demand. Queues, sequence numbers and the memory count are
 * shared under mutex_, while the flags and progress counters are atomic. Reports travel as queued
 * calls, so the owner's event loop must run to receive them. The last worker to end queues
 * allEnded(), which joins the threads and calls finished_.
 */
#include "nntp/BodyEngine.h"

#include "nntp/FetchWorker.h"
#include "nntp/FillWorker.h"

#include <QFile>
#include <QMetaObject>


namespace tolvane {

namespace {

const QString CutOffTwice = QStringLiteral("its connection was cut off while it was fetched, twice");

}  // namespace

BodyEngine::BodyEngine(QObject* parent) : QObject(parent) {}

BodyEngine::~BodyEngine()
{
    // The stop wakes waiting threads, without which the joins could block. Main workers are joined
    // first because they may still add to fillWorkers_.
    stop();
    for (std::thread& worker : workers_)
        worker.join();
    // No main connection is left to ask the fill server for more.
    for (std::thread& worker : fillWorkers_)
        worker.join();
}

// Call this only when no run is going on: workers read run_ and posts_ without the lock, relying
// on both staying unchanged until the threads are joined.
void BodyEngine::start(const Run& run, std::vector<PlannedPost> posts, std::function<void(PostReport&)> report,
                       std::function<void(const QString& subject)> started, std::function<void()> finished)
{
    started_ = std::move(started);
    run_ = run;
    posts_ = std::move(posts);
    report_ = std::move(report);
    finished_ = std::move(finished);
    stop_ = false;
    bytesReceived_ = 0;
    bodiesDone_ = 0;
    open_ = 0;
    {
        const std::lock_guard lock(mutex_);
        next_ = 0;
        out_ = 0;
        handedBack_.clear();
        fetchedAgain_.clear();
        inMemory_ = 0;
        lastSeq_ = run.lastSeq;
        writing_.clear();
        refusedGroups_.clear();
        encryption_.clear();
        ends_.clear();
        refusedEnds_ = 0;
        fillQueue_.clear();
        fillStarted_ = 0;
        fillRunning_ = 0;
        fillIdle_ = 0;
        fillDown_ = false;
        fillFailure_.clear();
    }
    // There are never more connections than posts: 8 wanted for 3 posts gives 3, and an empty plan
    // gives none.
    const int connections = int(std::min<qsizetype>(std::clamp(run.connections, 1, Settings::MostConnections), qsizetype(posts_.size())));
    connectionsStarted_ = connections;
    // The counts are complete before the first thread starts. Counted one by one, a worker that
    // ended at once could bring running_ to zero while others were still to be started.
    running_ = connections;
    mainRunning_ = connections;
    // With nothing to fetch, finished_ still comes through the event loop, after start() has
    // returned, as it does for a real run.
    if (connections == 0) {
        QMetaObject::invokeMethod(this, [this] { allEnded(); }, Qt::QueuedConnection);
        return;
    }
    for (int i = 0; i < connections; ++i) {
        workers_.emplace_back([this] {
            FetchWorker(*this).run();
            mainEnded();
            workerEnded();
        });
    }
}

void BodyEngine::stop()
{
    stop_ = true;
    // Waiting threads test stop_ under this mutex. Taking it before the notify ensures that a
    // thread is not between its test and its sleep, where it would miss the wake-up.
    const std::lock_guard lock(mutex_);
    postsBack_.notify_all();
    fillWake_.notify_all();
}

void BodyEngine::mainEnded()
{
    const std::lock_guard lock(mutex_);
    --mainRunning_;
    // Idle fill workers wait for mainRunning_ to reach zero, the sign that no further request can
    // come.
    fillWake_.notify_all();
}

void BodyEngine::workerEnded()
{
    if (--running_ == 0)
        QMetaObject::invokeMethod(this, [this] { allEnded(); }, Qt::QueuedConnection);
}

// Runs after every report of the connections: a post handed back that no
// connection was left to take is left now.
void BodyEngine::allEnded()
{
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
    for (std::thread& worker : fillWorkers_)
        worker.join();
    fillWorkers_.clear();
    std::deque<qsizetype> untaken;
    {
        const std::lock_guard lock(mutex_);
        untaken.swap(handedBack_);
    }
    // These posts are no longer counted in out_, and this is already the owner's thread, so
    // report_ is called directly. Through deliver() they would arrive after finished_().
    for (const qsizetype index : untaken) {
        PostReport left;
        left.post = index;
        report_(left);
    }
    finished_();
}

void BodyEngine::release(qint64 held)
{
    if (held <= 0)
        return;
    const std::lock_guard lock(mutex_);
    inMemory_ -= held;
}

QString BodyEngine::encryption() const
{
    const std::lock_guard lock(mutex_);
    return encryption_;
}

bool BodyEngine::isWriting(int seq) const
{
    const std::lock_guard lock(mutex_);
    return writing_.count(seq) > 0;
}

QStringList BodyEngine::connectionEnds() const
{
    const std::lock_guard lock(mutex_);
    QStringList told;
    // Reasons keep the order in which they first came: "closed.", "timed out", "closed." gives
    // "closed (2 connections)." and "timed out".
    for (const QString& why : ends_) {
        if (told.contains(why))
            continue;
        const qsizetype times = ends_.count(why);
        if (times == 1) {
            told.append(why);
            continue;
        }
        // "... closed (4 connections)." keeps the sentence's full stop at its end.
        const bool stop = why.endsWith(u'.');
        told.append((stop ? why.chopped(1) : why) + QStringLiteral(" (%1 connections)").arg(times)
                    + (stop ? QStringLiteral(".") : QString()));
    }
    return told;
}

bool BodyEngine::allConnectionsLost() const
{
    const std::lock_guard lock(mutex_);
    return !stop_ && !ends_.isEmpty() && ends_.size() >= connectionsStarted_;
}

BodyEngine::Taken BodyEngine::takePost()
{
    const std::lock_guard lock(mutex_);
    if (stop_)
        return {};
    // Posts handed back go before new ones.
    const bool again = !handedBack_.empty();
    if (!again && next_ >= qsizetype(posts_.size()))
        return {};
    const qsizetype index = again ? handedBack_.front() : next_;
    qint64 held = 0;
    const qint64 bytes = posts_[index].bytes();
    const bool forReader = readMode_;
    // Zero in held means the working file, so a post kept in memory counts at least 1, even at
    // zero bytes. With 20 MiB in use, a post of 3 MiB is kept and one of 6 MiB goes to its file.
    // When nothing is held, a post is kept even if it alone exceeds the budget.
    if (!forReader && bytes <= run_.memoryPostBytes) {
        // Beyond the budget a post goes to its working file rather than wait.
        held = inMemory_ > 0 && inMemory_ + bytes > MemoryBudget ? 0 : std::max<qint64>(bytes, 1);
        inMemory_ += held;
    }
    if (again)
        handedBack_.pop_front();
    else
        ++next_;
    ++out_;
    return {Taken::Kind::Post, index, held, forReader};
}

bool BodyEngine::awaitHandedBack()
{
    std::unique_lock lock(mutex_);
    // Once out_ is zero, no connection holds a post it could hand back. A true result reserves
    // nothing: another connection may take the post before the caller reaches takePost().
    postsBack_.wait(lock, [this] { return stop_ || !handedBack_.empty() || out_ == 0; });
    return !stop_ && !handedBack_.empty();
}

int BodyEngine::takeSeq()
{
    const std::lock_guard lock(mutex_);
    return ++lastSeq_;
}

// The last number taken is taken again by the next post.
void BodyEngine::giveBackSeq(int seq)
{
    const std::lock_guard lock(mutex_);
    // Only the newest number can be returned. With 7 and 8 taken, giving back 7 changes nothing
    // and leaves a gap, while giving back 8 makes it the next one again.
    if (seq == lastSeq_)
        --lastSeq_;
}

void BodyEngine::handBack(qsizetype index)
{
    {
        const std::lock_guard lock(mutex_);
        // The insertion succeeds only the first time a post is cut off, which limits it to one
        // more try. Queueing it and lowering out_ under one lock keeps waiting connections from
        // seeing zero posts out and an empty queue.
        if (!stop_ && fetchedAgain_.insert(index).second) {
            handedBack_.push_back(index);
            --out_;
            postsBack_.notify_all();
            return;
        }
    }
    // Called after the lock is released, since deliver() takes the same mutex, which is not
    // recursive.
    leave(index, stop_ ? QString() : CutOffTwice);
}

void BodyEngine::leave(qsizetype index, const QString& why)
{
    PostReport left;
    left.post = index;
    left.why = why;
    deliver(std::move(left));
}

void BodyEngine::refuseGroup(const QString& group, int code, const QByteArray& line)
{
    const std::lock_guard lock(mutex_);
    refusedGroups_.insert(group, {code, line});
}

std::optional<std::pair<int, QByteArray>> BodyEngine::groupRefusal(const QString& group) const
{
    const std::lock_guard lock(mutex_);
    const auto found = refusedGroups_.constFind(group);
    if (found == refusedGroups_.constEnd())
        return std::nullopt;
    // Copied while the lock is held, as another connection may change the table straight
    // afterwards.
    return *found;
}

void BodyEngine::deliver(PostReport report)
{
    {
        const std::lock_guard lock(mutex_);
        if (--out_ == 0)
            postsBack_.notify_all();
    }
    // The report sits behind a shared pointer because the lambda's call is const, while report_
    // takes a reference it may modify.
    QMetaObject::invokeMethod(
        this, [this, shared = std::make_shared<PostReport>(std::move(report))] { report_(*shared); },
        Qt::QueuedConnection);
}

void BodyEngine::starting(const QString& subject)
{
    QMetaObject::invokeMethod(this, [this, subject] { started_(subject); }, Qt::QueuedConnection);
}

void BodyEngine::writing(int seq, bool now)
{
    const std::lock_guard lock(mutex_);
    if (now)
        writing_.insert(seq);
    else
        writing_.erase(seq);
}

void BodyEngine::opened(const QString& encryption)
{
    ++open_;
    const std::lock_guard lock(mutex_);
    encryption_ = encryption;
}

void BodyEngine::ended(End end, const QString& why, bool wasOpen)
{
    if (wasOpen)
        --open_;
    // An end without a reason is not recorded, so it does not count towards allConnectionsLost()
    // or allDropped().
    if (end == End::Done || why.isEmpty())
        return;
    const std::lock_guard lock(mutex_);
    ends_.append(why);
    if (end == End::Refused)
        ++refusedEnds_;
}

void BodyEngine::lacking(FillRequest request)
{
    {
        const std::lock_guard lock(mutex_);
        if (!stop_ && mayFill(request)) {
            // Its working file is written again once the fill server answers: no decode run may take it.
            if (!request.report.workingFile.isEmpty())
                writing_.insert(request.report.seq);
            // The post still counts in out_ while it waits here, until deliver() is called for it.
            // An idle fill worker is woken first; otherwise a new one starts if the limit allows,
            // and beyond that the request waits for a busy worker.
            fillQueue_.push_back(std::move(request));
            if (fillIdle_ > 0)
                fillWake_.notify_one();
            else if (fillStarted_ < std::clamp(run_.fillConnections, 1, Settings::MostConnections))
                startFillWorker();
            return;
        }
    }
    // Both calls take the mutex themselves, so they run outside the block above.
    if (stop_)
        dropLacking(std::move(request), PostReport::End::Left);
    else
        settleLacking(std::move(request));
}

// Under the lock. Only a part with a message-id can be asked of another server.
bool BodyEngine::mayFill(const FillRequest& request) const
{
    if (!run_.fill || fillDown_)
        return false;
    const PlannedPost& plan = posts_[request.report.post];
    // One part with a message-id is enough: if parts 2 and 5 are missing and only 5 has an id, the
    // post is still queued.
    return std::any_of(request.missing.begin(), request.missing.end(),
                       [&](int part) { return !plan.parts[part].messageId.isEmpty(); });
}

// Under the lock, on a main connection's thread while it runs: the engine's
// end waits for the fill connection too.
void BodyEngine::startFillWorker()
{
    // fillStarted_ is not lowered when a worker ends, so it limits the connections opened over the
    // whole run, while fillRunning_ tells fillEnded() which worker is the last.
    ++fillStarted_;
    ++fillRunning_;
    ++running_;
    fillWorkers_.emplace_back([this] {
        FillWorker(*this).run();
        workerEnded();
    });
}

std::optional<FillRequest> BodyEngine::takeFill()
{
    std::unique_lock lock(mutex_);
    ++fillIdle_;
    // Requests already queued are served even after the main connections have ended. At a stop
    // they stay in the queue, for the last fillEnded() to drop.
    fillWake_.wait(lock, [this] { return stop_ || !fillQueue_.empty() || mainRunning_ == 0; });
    --fillIdle_;
    if (stop_ || fillQueue_.empty())
        return std::nullopt;
    FillRequest request = std::move(fillQueue_.front());
    fillQueue_.pop_front();
    return request;
}

// While another fill connection goes on, it takes the posts; the last one to
// end settles those still waiting. When it ended early, the fill server is
// down for the rest of the run (no run opens more than its count of fill
// connections), and that is said.
void BodyEngine::fillEnded(const QString& why)
{
    std::deque<FillRequest> waiting;
    {
        const std::lock_guard lock(mutex_);
        if (--fillRunning_ == 0) {
            // The flag is set under the lock that empties the queue, so lacking() cannot queue a
            // request that no worker is left to take. The reason of a worker that ends while
            // others go on is not kept.
            if (!why.isEmpty() && !stop_) {
                fillDown_ = true;
                fillFailure_ = QStringLiteral("The fill server %1: %2").arg(run_.fill->host, why);
            }
            waiting.swap(fillQueue_);
        }
    }
    for (FillRequest& request : waiting) {
        if (stop_)
            dropLacking(std::move(request), PostReport::End::Left);
        else
            settleLacking(std::move(request));
    }
}

QString BodyEngine::fillFailure() const
{
    const std::lock_guard lock(mutex_);
    return fillFailure_;
}

void BodyEngine::settleLacking(FillRequest request)
{
    PostReport& report = request.report;
    // The mark is cleared before the report is queued, so that isWriting() no longer holds the
    // file back when the owner hears of the post.
    writing(report.seq, false);
    const PlannedPost& plan = posts_[report.post];
    // Named by message-id where it has one: the number is the main server's own.
    for (const int part : request.missing) {
        const PlannedPost::Part& missing = plan.parts[part];
        report.missing.append(QString::fromUtf8(missing.messageId.isEmpty() ? missing.asked() : missing.messageId));
    }
    // With 2 of 10 parts missing, the post is delivered with those two named; with all 10 missing,
    // it is refused.
    if (request.missing.size() < plan.parts.size()) {
        deliver(std::move(report));
        return;
    }
    // Nothing of it came: the server's answer refuses it, as for a post of one part.
    report.refusal = request.code;
    report.refusalLine = request.line;
    dropLacking(std::move(request), PostReport::End::Refused);
}

void BodyEngine::dropLacking(FillRequest request, PostReport::End end)
{
    PostReport& report = request.report;
    writing(report.seq, false);
    report.end = end;
    // Data, file and number are let go before the report is queued, so the owner receives one that
    // no longer claims them.
    dropData(report);
    deliver(std::move(report));
}

// Each exchange clears its field as it is used, so a second call releases nothing twice. The file
// is removed before its number is given back; otherwise another connection could take the number
// and have its new file deleted.
void BodyEngine::dropData(PostReport& report)
{
    release(std::exchange(report.held, 0));
    report.data = QByteArray();
    if (!report.workingFile.isEmpty())
        QFile::remove(run_.dataFolder + u'/' + std::exchange(report.workingFile, QString()));
    if (report.seq != 0)
        giveBackSeq(std::exchange(report.seq, 0));
}

bool BodyEngine::allDropped() const
{
    const std::lock_guard lock(mutex_);
    // This is also true when no connection ended early.
    return refusedEnds_ == 0;
}

}  // namespace tolvane
