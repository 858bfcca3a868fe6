#include "nntp/BodyRetrieval.h"

#include "base/FileNames.h"
#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/Options.h"
#include "base/PostSubject.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "base/TraceLog.h"
#include "base/WorkingNames.h"
#include "nntp/ArticleCollector.h"
#include "nntp/Connection.h"
#include "nntp/Operation.h"
#include "nntp/ReplyLines.h"
#include "nntp/UsenetText.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <limits>

namespace tolvane {

namespace {

const QString GetBodiesLocation = QStringLiteral("Module: SharedCode (GetBodies)");
const QString NNTP_221Location = QStringLiteral("Module: NNTP_Actions (NNTP_221)");
const QString NNTP_222Location = QStringLiteral("Module: NNTP_Actions (NNTP_222)");
constexpr qint64 FlagsNoticeMs = 500;  // the flagged list is filled anew at most this often
constexpr qsizetype DeleteBatchRows = 300;
constexpr qint64 DeleteBatchMs = 250;
constexpr int ProgressMs = 50;  // what the connections did is shown at most this often

// The replies that say the server does not have what was asked for: such a
// post can never be fetched, and its rows go.
bool isGone(int code)
{
    return code == 411 || code == 423 || code == 430;
}

int kilobytes(qint64 bytes)
{
    return static_cast<int>(std::clamp<qint64>(std::llround(bytes / 1000.0), 0, std::numeric_limits<qint16>::max()));
}

QString plural(int n, const char* one, const char* many)
{
    return QString::number(n) + u' ' + QString::fromLatin1(n == 1 ? one : many);
}

// What became of the par2 sets of the run, as sentences after the run's own.
QString setsText(const Outcome::Counts& n)
{
    QString text;
    const auto add = [&text](qint64 count, const char* one, const char* many) {
        const int shown = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
        if (shown > 0)
            text += QStringLiteral("  ") + plural(shown, one, many) + u'.';
    };
    add(n.setsVerified, "par2 set verified whole", "par2 sets verified whole");
    add(n.setsRepaired, "par2 set repaired", "par2 sets repaired");
    add(n.setsUnrepairable, "par2 set could not be repaired", "par2 sets could not be repaired");
    add(n.setsRefused, "par2 set refused", "par2 sets refused");
    add(n.volumesHeld, "recovery volume held, not needed", "recovery volumes held, not needed");
    return text;
}

}  // namespace

BodyRetrieval::BodyRetrieval(Connection& connection, ArticleStore& articles, Settings& settings, Options& options,
                             StatusModel& status, ErrorHandler& errors, Notifications& notifications,
                             ArticleCollector& collector)
    : connection_(connection),
      articles_(articles),
      settings_(settings),
      options_(options),
      status_(status),
      errors_(errors),
      notifications_(notifications),
      collector_(collector)
{
    decoders_.setMaxThreadCount(QThread::idealThreadCount());
}

BodyRetrieval::~BodyRetrieval()
{
    engine_.stop();
    decoders_.waitForDone();
}

QString BodyRetrieval::dataFolder() const
{
    return settings_.dataFolder();
}

QString BodyRetrieval::binaryFolder() const
{
    return settings_.binaryFolder();
}

void BodyRetrieval::readerClosed()
{
    ReadMode = false;
    engine_.setReadMode(false);
}

bool BodyRetrieval::holdsWorkingFile(const QString& uueFileName) const
{
    const std::optional<int> seq = working::numberOf(uueFileName);
    return seq && (engine_.isWriting(*seq) || decodingSeqs_.count(*seq) > 0);
}

Outcome BodyRetrieval::GetBodies()
{
    if (connection_.CheckOnline() != 1)
        return anotherOperationRuns();
    RunningOperation running(connection_.ActiveOperation, Operation::Bodies);
    Guard step(errors_, GetBodiesLocation);
    status_.setArticleStatus(QStringLiteral("Retrieving flagged article bodies...."));
    failed_ = false;
    stopped_ = false;
    madeSubFolders_.clear();
    outcome_ = {};
    connectionEnds_.clear();
    leavingRows_ = 0;
    lineMinimum_ = Settings::leadingNumber(settings_.LineMinimum);
    step([&] {
        QDir().mkpath(dataFolder());
        lastSeq_ = working::highestNumber(dataFolder());
    });
    status_.setAnimationMode(1);
    QList<ArticleStore::FlaggedRow> rows;
    step([&] {
        rows = articles_.flaggedRows();
        articleCount_ = articles_.count();
    });
    planPosts(rows);
    fetchedSubjects_.clear();
    deleteClock_.start();
    // Called without a connection (the commands connect first), nothing can be fetched.
    const bool unconnected = !connection_.isConnected() && !posts_.empty();
    if (!step.left() && !unconnected && !posts_.empty())
        fetch();
    outcome_.take(step);
    const bool failed = failed_ || step.left();
    if (failed)
        outcome_.failed(QString());
    {
        // After a full disk has been told, a second full disk only leaves these rows flagged.
        Guard last(errors_, GetBodiesLocation);
        if (failed)
            last.treat(Err::DiskFull, ErrorAction::Next);
        deleteFetched(last);
        outcome_.take(last);
    }
    judgeRun(unconnected);
    outcome_.counts.articlesLeftFlagged = totalRows_ - leavingRows_;
    status_.setAnimationMode(0);
    status_.setFilterInfo(QString());
    connection_.DisconnectServer(Disconnect::Quiet);
    tellFlagsChanged(true);
    emit notifications_.articlesChanged();
    status_.setInfoBox(QString());
    status_.setGaugeValue(0);
    if (!connection_.interruption().isEmpty())
        return outcome_;  // its reason is shown
    status_.setArticleStatus(unconnected ? outcome_.reasons.constFirst() : bodiesStatusText(outcome_) + connectionEnds_);
    return outcome_;
}

// The connections take over from the one the command opened; this thread
// settles their reports as they come and shows their progress, until every
// connection has ended and every decoding has been recorded.
void BodyRetrieval::fetch()
{
    const BodyEngine::Run run = engineRun();
    std::vector<PlannedPost> plan;
    plan.reserve(posts_.size());
    for (const Post& post : posts_)
        plan.push_back(post.plan);
    connection_.handOver();
    engine_.setReadMode(ReadMode);
    QEventLoop loop;
    engineDone_ = false;
    endWait_ = [&loop] { loop.quit(); };
    const QMetaObject::Connection stop = QObject::connect(&connection_, &Connection::stopAsked, &engine_, [this] {
        stopped_ = true;
        engine_.stop();
    });
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &engine_, [this] { showProgress(); });
    progress.start(ProgressMs);
    beganSubject_.clear();
    const auto started = [this](const QString& subject) { beganSubject_ = subject; };
    engine_.start(run, std::move(plan), [this](PostReport& r) { report(r); }, started, [this] {
        engineDone_ = true;
        endWaitWhenDone();
    });
    loop.exec();
    endWait_ = nullptr;
    QObject::disconnect(stop);
    tellLogFailure();
    connectionEnds_ = connectionEndsText();
    // Its articles count as missing; it is said once, whatever many posts it left damaged.
    if (const QString fill = engine_.fillFailure(); !fill.isEmpty()) {
        outcome_.partly(fill);
        connectionEnds_ += QStringLiteral("  ") + oneLineText(fill) + (fill.endsWith(u'.') ? QString() : QStringLiteral("."));
    }
    connection_.handedBack();
}

BodyEngine::Run BodyRetrieval::engineRun() const
{
    BodyEngine::Run run;
    run.login = ServerLogin::from(settings_);
    run.login.connectTimeoutMs = connection_.connectTimeoutMs;
    run.login.answerTimeoutMs = connection_.answerTimeoutMs;
    run.connections = std::clamp(settings_.Connections, 1, Settings::MostConnections);
    run.pipelineDepth = pipelineDepth;
    run.memoryPostBytes = decodesFromMemory() ? memoryPostBytes : -1;
    run.lineMinimum = lineMinimum_;
    run.dataFolder = dataFolder();
    run.lastSeq = lastSeq_;
    run.log = &connection_.dispatcher.receivedLog();
    run.fill = ServerLogin::fillFrom(settings_);
    if (run.fill) {
        run.fill->connectTimeoutMs = run.login.connectTimeoutMs;
        run.fill->answerTimeoutMs = run.login.answerTimeoutMs;
    }
    run.fillConnections = settings_.FillConnections;
    return run;
}

// Working files that would be deleted right after decoding are never written.
bool BodyRetrieval::decodesFromMemory() const
{
    return !ReadMode && decodeFetched && options_.isChecked(Options::AutoDecode)
           && options_.isChecked(Options::DecodeDelete);
}

void BodyRetrieval::endWaitWhenDone()
{
    if (engineDone_ && decodesPending_ == 0 && endWait_)
        endWait_();
}

void BodyRetrieval::showProgress()
{
    status_.setFilterInfo(QStringLiteral("Retrieving %1 of %2")
                              .arg(std::min<qint64>(engine_.bodiesDone() + 1, totalRows_ - heldRows_))
                              .arg(totalRows_ - heldRows_));
    status_.setInfoBox(QString::number(engine_.bytesReceived()) + QStringLiteral(" Bytes"));
    if (!beganSubject_.isEmpty())
        status_.setArticleStatus(QStringLiteral("Retrieving ") + oneLineText(std::exchange(beganSubject_, QString())));
    if (engine_.connectionsOpen() > 0)
        status_.setConnectionIndicator(true, engine_.encryption());
}

// Data.log could not be written on a connection's thread: the user hears it here.
void BodyRetrieval::tellLogFailure()
{
    const std::optional<Failure> failure = connection_.dispatcher.receivedLog().takeFailure();
    if (!failure)
        return;
    Guard step(errors_, QStringLiteral("Form: MainForm (IPPort1_DataIn)"));
    step([&] { throw *failure; });
    outcome_.take(step);
}

// A connection the server refused or dropped while others went on is said
// once, after the run's own status, which would else replace it at once.
QString BodyRetrieval::connectionEndsText() const
{
    if (engine_.allConnectionsLost())
        return {};  // the run's own reason
    const QStringList ends = engine_.connectionEnds();
    if (ends.isEmpty())
        return {};
    return QStringLiteral("  Some connections to the news server ended early, the others went on: ")
           + ends.join(QStringLiteral("; "));
}

void BodyRetrieval::report(PostReport& report)
{
    beganSubject_.clear();  // what the report tells is newer
    Post& post = posts_[report.post];
    post.settled = true;
    switch (report.end) {
    case PostReport::End::Fetched:
        if (report.forReader)
            read(post, report);
        else
            fetched(post, report);
        break;
    case PostReport::End::Refused:
        refused(post, report);
        break;
    case PostReport::End::TooShort:
        tooShort(post, report);
        break;
    case PostReport::End::WriteFailed:
        writeFailed(post, report);
        break;
    case PostReport::End::Left:
        left(post, report);
        break;
    }
    if (fetchedSubjects_.size() >= DeleteBatchRows || deleteClock_.hasExpired(DeleteBatchMs)) {
        Guard step(errors_, GetBodiesLocation);
        deleteFetched(step);
        outcome_.take(step);
    }
}

void BodyRetrieval::fetched(Post& post, PostReport& report)
{
    FetchedPost fetched{report.seq,           announcedName(report), post.group(), post.subject(),
                        std::move(report.data), report.workingFile,   std::move(report.mimeFields), report.missing,
                        post.partsMissing};
    outcome_.counts.articlesFromFill += report.fromFill;
    const bool decoding = !failed_ && options_.isChecked(Options::AutoDecode) && decodeFetched;
    // A post that cannot be kept (its header file failed, or the run failed
    // before it could be decoded from memory) stays flagged and comes again.
    if ((!fetched.inMemory() && !keepHeaderFile(fetched)) || (fetched.inMemory() && !decoding)) {
        post.settled = false;
        engine_.release(report.held);
        return;
    }
    ++outcome_.counts.postsFetched;
    leaveRows(post);
    makeSubFolder(post.group());
    if (!decoding) {
        if (!fetched.missingArticles.isEmpty())
            keptDamaged(fetched);
        engine_.release(report.held);
        return;
    }
    decode(std::move(fetched), report.held);
}

// Decoding tells a post with missing articles as damaged; without it, it is told here.
void BodyRetrieval::keptDamaged(const FetchedPost& post)
{
    const QString damaged = QStringLiteral("Damaged post: ") + oneLineText(post.subject) + QStringLiteral(" (")
                            + missingArticlesText(post.missingArticles) + QStringLiteral("); its working file %1 is kept.")
                                                                              .arg(post.workingFile);
    ++outcome_.counts.postsDamaged;
    outcome_.partly(damaged);
    status_.setArticleStatus(damaged);
}

// A post written to its working file gets its header file beside it; when
// that fails, the working file goes too and the run ends.
bool BodyRetrieval::keepHeaderFile(const FetchedPost& post)
{
    Guard step(errors_, NNTP_221Location);
    toldOnce(step);
    const bool kept = step.did([&] { writeHeaderFile(post, dataFolder()); });
    outcome_.take(step);
    if (kept)
        return true;
    QFile::remove(dataFolder() + u'/' + post.workingFile);
    failed_ = true;
    engine_.stop();
    return false;
}

// With a folder for each group, the group's is made as its first post comes.
void BodyRetrieval::makeSubFolder(const QString& group)
{
    if (settings_.BinarySubFolder != QLatin1String("1") || !madeSubFolders_.insert(group).second)
        return;
    Guard step(errors_, GetBodiesLocation);
    step([&] {
        const QString folder = plainFileName(group);
        if (!folder.isEmpty())
            QDir().mkpath(binaryFolder() + u'/' + folder);
    });
    outcome_.take(step);
}

// The last Subject line or FILENAME= parameter of the header names the
// file; else the first =ybegin line; else a stand-in.
QString BodyRetrieval::announcedName(const PostReport& report) const
{
    QString name;
    if (report.fileNameParameter)
        name = plainFileName(*report.fileNameParameter);
    else if (!report.subjectLine.isEmpty() && fileNameOf)
        name = plainFileName(fileNameOf(report.subjectLine).trimmed());
    if (name.isEmpty())
        name = plainFileName(report.yencName);
    return name.isEmpty() ? working::standInName(report.seq) : name;
}

void BodyRetrieval::decode(FetchedPost post, qint64 held)
{
    ++decodesPending_;
    const int seq = post.seq;
    decodingSeqs_.insert(seq);
    decoders_.start([this, job = decodeFetched(post), held, seq] {
        DecodeFinish finish;
        try {
            finish = job();
        } catch (const Failure& failure) {
            finish = [failure] {
                Outcome outcome;
                outcome.failed(failure.description());
                return outcome;
            };
        }
        QMetaObject::invokeMethod(&engine_, [this, finish, seq, held] { decoded(finish, seq, held); },
                                  Qt::QueuedConnection);
    });
}

void BodyRetrieval::decoded(const DecodeFinish& finish, int seq, qint64 held)
{
    decodingSeqs_.erase(seq);  // handed over: the decoding's own now
    const Outcome decoding = finish();
    outcome_.take(decoding);
    engine_.release(held);
    if (decoding.end == Outcome::End::Failed && !failed_) {
        // The user left the decoding's failure (a full disk, say): nothing more is fetched.
        failed_ = true;
        engine_.stop();
    }
    --decodesPending_;
    endWaitWhenDone();
}

// The article reader gets each body as a window of its own; the header came
// with the first part, so the first window shows it.
void BodyRetrieval::read(Post& post, const PostReport& report)
{
    ++outcome_.counts.postsFetched;
    leaveRows(post);
    for (qsizetype part = 0; part < report.reader.size(); ++part) {
        const PlannedPost::Part& row = post.plan.parts[part];
        const PostReport::ReaderBody& body = report.reader[part];
        collector_.ArticleSeq = report.seq;
        collector_.ArticleSubject = row.subject;
        collector_.ArticleKB = kilobytes(row.byteSize);
        collector_.ArticleHeader = part == 0 ? report.readerHeader : QList<QByteArray>();
        collector_.handler().started(body.statusLine);
        for (const QByteArray& line : body.lines)
            collector_.handler().line(line);
        collector_.handler().ended();
    }
}

void BodyRetrieval::refused(Post& post, const PostReport& report)
{
    const QString skipped = QStringLiteral("Skipped ") + oneLineText(post.subject()) + QStringLiteral(": ")
                            + (report.otherArticle ? QStringLiteral("the server answered with another article: ")
                                                   : QString())
                            + oneLineText(toText(report.refusalLine));
    status_.setArticleStatus(skipped);
    ++outcome_.counts.postsRefused;
    // Gone from the server, the post's rows go; else the server may give it another time.
    const bool gone = isGone(report.refusal);
    outcome_.partly(skipped + (gone ? QStringLiteral(" (removed)") : QStringLiteral(" (left flagged)")));
    if (gone)
        leaveRows(post);
}

// A post whose body held too little to decode gives no file: its rows stay
// flagged, and the user hears which post it was and why.
void BodyRetrieval::tooShort(Post& post, const PostReport& report)
{
    const QString noFile = QStringLiteral("No file from ") + oneLineText(post.subject()) + QStringLiteral(" (")
                           + tooShortWhy(report.tooShortLines) + QStringLiteral(").");
    ++outcome_.counts.postsDamaged;
    outcome_.partly(noFile);
    status_.setArticleStatus(noFile);
    if (settings_.TraceLog != QLatin1String("1"))
        return;
    Guard step(errors_, GetBodiesLocation);
    step([&] {
        appendTraceLine(settings_.programFolder(),
                        {QString(), post.subject(), post.group(),
                         QStringLiteral("No file: ") + tooShortWhy(report.tooShortLines)
                             + QStringLiteral("; it stays flagged.")});
    });
    outcome_.take(step);
}

QString BodyRetrieval::tooShortWhy(qint64 lines) const
{
    return QStringLiteral("a body with %1 of data, no more than LineMinimum %2 allows")
        .arg(plural(int(std::min<qint64>(lines, std::numeric_limits<int>::max())), "line", "lines"))
        .arg(lineMinimum_);
}

// A working file that could not be written ends the run; the post stays flagged.
void BodyRetrieval::writeFailed(Post&, const PostReport& report)
{
    Guard step(errors_, NNTP_222Location);
    toldOnce(step);
    step([&] { throw *report.failure; });
    outcome_.take(step);
    failed_ = true;
    engine_.stop();
}

// Stopped, or cut off with its connection: the post stays flagged, and the
// run did not deal with it. One cut off twice while others went on is named.
void BodyRetrieval::left(Post& post, const PostReport& report)
{
    post.settled = false;
    if (!report.why.isEmpty())
        outcome_.partly(oneLineText(post.subject()) + QStringLiteral(" left flagged: ") + report.why);
}

// Several connections meet a full disk at once: after the first has been
// told, the others only leave their posts flagged.
void BodyRetrieval::toldOnce(Guard& step) const
{
    if (failed_)
        step.treat(Err::DiskFull, ErrorAction::Next);
}

void BodyRetrieval::leaveRows(const Post& post)
{
    for (const PlannedPost::Part& part : post.plan.parts)
        fetchedSubjects_.append(part.subject);
    leavingRows_ += post.plan.parts.size();
}

// How the run ended, when it ended before every post was dealt with: a
// stop, connections that went away, or none to start with.
void BodyRetrieval::judgeRun(bool unconnected)
{
    if (unconnected) {
        outcome_.failed(QStringLiteral("Could not establish connection to News Server...."));
        return;
    }
    if (!leftEarly())
        return;
    if (stopped_ || failed_) {
        outcome_.stopped();
    } else if (engine_.allConnectionsLost()) {
        // A dropped link starts the work again once it is back; a refusal would only be refused again.
        const QString why = engine_.connectionEnds().constLast();
        outcome_.failed(why);
        if (engine_.allDropped())
            connection_.linkLost(why);
        else
            connection_.interrupt(why);
    }
}

bool BodyRetrieval::leftEarly() const
{
    return std::any_of(posts_.begin(), posts_.end(), [](const Post& post) { return !post.settled; });
}

QString BodyRetrieval::bodiesStatusText(const Outcome& outcome)
{
    const Outcome::Counts& n = outcome.counts;
    const QString left =
        n.articlesLeftFlagged == 0
            ? QStringLiteral("no article left flagged.")
            : plural(int(std::min<qint64>(n.articlesLeftFlagged, std::numeric_limits<int>::max())), "article",
                     "articles")
                  + QStringLiteral(" left flagged.");
    const auto clamp = [](qint64 v) { return int(std::min<qint64>(v, std::numeric_limits<int>::max())); };
    const QString fromFill = n.articlesFromFill == 0 ? QString()
                                                     : QStringLiteral("  ")
                                                           + plural(clamp(n.articlesFromFill), "article", "articles")
                                                           + QStringLiteral(" from the fill server.");
    QString text;
    switch (outcome.end) {
    case Outcome::End::Done:
        return QStringLiteral("Flagged article retrieval complete.") + fromFill + setsText(n);
    case Outcome::End::Partly:
        text = QStringLiteral("Flagged article retrieval partly done: ") + left;
        break;
    case Outcome::End::Stopped:
        text = QStringLiteral("Flagged article retrieval stopped: ") + left;
        break;
    case Outcome::End::Failed:
        text = QStringLiteral("Flagged article retrieval stopped by an error: ") + left;
        break;
    }
    if (n.postsFetched > 0)
        text += QStringLiteral("  ") + plural(clamp(n.postsFetched), "post", "posts") + QStringLiteral(" fetched.");
    if (n.postsRefused > 0)
        text += QStringLiteral("  ") + plural(clamp(n.postsRefused), "post", "posts")
                + QStringLiteral(" refused by the server.");
    if (n.filesDecoded > 0)
        text += QStringLiteral("  ") + plural(clamp(n.filesDecoded), "file", "files") + QStringLiteral(" decoded.");
    text += fromFill;
    if (n.postsDamaged > 0)
        text += QStringLiteral("  ") + plural(clamp(n.postsDamaged), "post", "posts")
                + QStringLiteral(" gave no whole file.");
    text += setsText(n);
    if (!outcome.reasons.isEmpty()) {
        const QString& last = outcome.reasons.constLast();
        text += (outcome.reasons.size() == 1 ? QStringLiteral("  ") : QStringLiteral("  The last: ")) + last
                + (last.endsWith(u'.') ? QString() : QStringLiteral("."));
    }
    return text;
}

// A post is a row that is part k of m with the rows after it that are its
// later parts in turn, by the rule the multi-part sensing judged them by (a
// subject's claim of m parts alone takes no other post's rows); all of one
// group: a row of the next group is never fetched in this group. A part that
// is not there leaves a gap in its post rather than splitting it: the post is
// fetched with the parts it has and its file is never taken for whole. A row
// that is no part of the post starts a post of its own.
void BodyRetrieval::planPosts(const QList<ArticleStore::FlaggedRow>& rows)
{
    posts_.clear();
    held_.clear();
    heldRows_ = 0;
    totalRows_ = rows.size();
    const auto subjectOf = [&](qsizetype row) { return QStringView(rows[row].subject); };
    for (qsizetype i = 0; i < rows.size();) {
        const PostSpan span =
            postAt(i, rows.size(), subjectOf, [&](qsizetype row) { return rows[row].newsGroup == rows[i].newsGroup; });
        Post post;
        post.plan.group = rows[i].newsGroup;
        post.plan.firstRow = i;
        post.partsMissing = span.partsMissing;
        for (const ArticleStore::FlaggedRow& row : rows.sliced(i, span.rows))
            post.plan.parts.append({row.articleNumber, row.subject, row.byteSize, row.messageId});
        i += span.rows;
        if (holdPost && holdPost(post.plan)) {
            heldRows_ += post.plan.parts.size();
            held_.push_back(std::move(post.plan));
        } else {
            posts_.push_back(std::move(post));
        }
    }
}

// The rows of fetched posts leave the table a batch at a time: a crash in
// between only means that those posts are fetched once more.
void BodyRetrieval::deleteFetched(Guard& step)
{
    deleteClock_.start();
    if (fetchedSubjects_.isEmpty())
        return;
    const QStringList subjects = std::exchange(fetchedSubjects_, QStringList());
    step([&] { articleCount_ -= articles_.deleteSubjects(subjects); });
    showArticleData();
    tellFlagsChanged(false);
}

void BodyRetrieval::showArticleData()
{
    status_.setArticleData(QString::number(articleCount_) + QStringLiteral(" total articles"));
}

void BodyRetrieval::tellFlagsChanged(bool now)
{
    const qint64 time = QDateTime::currentMSecsSinceEpoch();
    if (!now && time - lastFlagsNotice_ < FlagsNoticeMs)
        return;
    lastFlagsNotice_ = time;
    emit notifications_.flagsChanged();
}

}  // namespace tolvane
