#include "nntp/BodyRetrieval.h"

#include "base/FileNames.h"
#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/Options.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "base/TraceLog.h"
#include "nntp/ArticleCollector.h"
#include "nntp/Connection.h"
#include "nntp/Operation.h"
#include "nntp/ReplyLines.h"
#include "nntp/UsenetText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <limits>

namespace tolvane {

namespace {

const QString GetBodiesLocation = QStringLiteral("Module: SharedCode (GetBodies)");
const QString NNTP_221Location = QStringLiteral("Module: NNTP_Actions (NNTP_221)");
const QString NNTP_222Location = QStringLiteral("Module: NNTP_Actions (NNTP_222)");
constexpr qint64 FlagsNoticeMs = 500;  // the flagged list is filled anew at most this often
constexpr qsizetype DeleteBatchRows = 300;
constexpr qint64 DeleteBatchMs = 250;

// The replies that say the server does not have what was asked for: such a
// post can never be fetched, and its rows go.
bool isGone(int code)
{
    return code == 411 || code == 423 || code == 430;
}

// An ASCII letter in upper case; every other byte as it is.
constexpr char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool startsWithUpper(QByteArrayView line, QByteArrayView upperText)
{
    if (line.size() < upperText.size())
        return false;
    for (qsizetype i = 0; i < upperText.size(); ++i) {
        if (upper(line[i]) != upperText[i])
            return false;
    }
    return true;
}

// "CUT HERE" in any letter case, anywhere in the line. Every body line is
// searched, so only the blanks in it are looked at closely.
bool holdsCutHere(QByteArrayView line)
{
    static constexpr QByteArrayView cut("CUT HERE");
    constexpr qsizetype blank = 3;  // where the blank stands in it
    const char* data = line.data();
    const qsizetype size = line.size();
    for (qsizetype at = blank; at + (cut.size() - blank) <= size; ++at) {
        const void* found = std::memchr(data + at, ' ', size - at);
        if (!found)
            return false;
        at = static_cast<const char*>(found) - data;
        if (at >= blank && at + (cut.size() - blank) <= size && startsWithUpper(line.sliced(at - blank), cut))
            return true;
    }
    return false;
}

int kilobytes(qint64 bytes)
{
    return static_cast<int>(std::clamp<qint64>(std::llround(bytes / 1000.0), 0, std::numeric_limits<qint16>::max()));
}

QString plural(int n, const char* one, const char* many)
{
    return QString::number(n) + u' ' + QString::fromLatin1(n == 1 ? one : many);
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
    groupHandler_.refused = [this] { groupRefused(); };
    headHandler_ = {[this](QByteArrayView s) { headStarted(s); }, [this](QByteArrayView l) { NNTP_221(l); },
                    [this] { headEnded(); }, [this] { dataRefused(); }};
    bodyHandler_ = {[this](QByteArrayView s) { bodyStarted(s); }, [this](QByteArrayView l) { bodyLine(l); },
                    [this] { bodyEnded(); }, [this] { dataRefused(); }};
}

QString BodyRetrieval::dataFolder() const
{
    return settings_.dataFolder();
}

QString BodyRetrieval::binaryFolder() const
{
    return settings_.binaryFolder();
}

QString BodyRetrieval::workingPath(int seq, const char* extension) const
{
    return dataFolder() + QStringLiteral("/in") + QString::number(seq) + QLatin1String(extension);
}

bool BodyRetrieval::holdsWorkingFile(const QString& uueFileName) const
{
    if (!uueFileName.startsWith(QLatin1String("in")) || !uueFileName.endsWith(QLatin1String(".uue")))
        return false;
    bool isNumber = false;
    const int seq = QStringView(uueFileName).sliced(2, uueFileName.size() - 6).toInt(&isNumber);
    if (!isNumber || seq <= 0)
        return false;
    return std::any_of(posts_.begin(), posts_.end(), [seq](const Post& post) {
        return post.seq == seq && !post.settled && (post.state == State::Fetching || post.state == State::Fetched);
    });
}

QString BodyRetrieval::writingFile() const
{
    if (writingPost_ < 0)
        return {};
    return QStringLiteral("in") + QString::number(posts_[writingPost_].seq) + QStringLiteral(".uue");
}

int BodyRetrieval::highestWorkingNumber(const QString& folder)
{
    int highest = 0;
    // Every entry counts, whatever it is or points to: a name taken by a link,
    // dangling or not, or by a folder is never a free number.
    const QStringList names = QDir(folder).entryList({QStringLiteral("in*")},
                                                     QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("in"), Qt::CaseInsensitive))
            continue;
        const qsizetype dot = name.indexOf(u'.');
        if (dot < 0)
            continue;
        const std::optional<qint64> n = toNumber(name.mid(2, dot - 2).toLatin1());
        if (n && *n < std::numeric_limits<int>::max())
            highest = std::max(highest, static_cast<int>(*n));
    }
    return highest;
}

Outcome BodyRetrieval::GetBodies()
{
    if (connection_.CheckOnline() != 1)
        return anotherOperationRuns();
    RunningOperation running(connection_.ActiveOperation, Operation::Bodies);
    Guard step(errors_, GetBodiesLocation);
    status_.setArticleStatus(QStringLiteral("Retrieving flagged article bodies...."));
    failed_ = false;
    outcome_ = {};
    leavingRows_ = 0;
    lineMinimum_ = Settings::leadingNumber(settings_.LineMinimum);
    step([&] {
        QDir().mkpath(dataFolder());
        ArticleSeq = highestWorkingNumber(dataFolder());
    });
    status_.setAnimationMode(1);
    QList<ArticleStore::FlaggedRow> rows;
    step([&] {
        rows = articles_.flaggedRows();
        articleCount_ = articles_.count();
    });
    planPosts(rows);
    connection_.ServerGroup.clear();
    fetchedSubjects_.clear();
    deleteClock_.start();
    // Called without a connection (the commands connect first), nothing can be fetched.
    const bool unconnected = !connection_.isConnected() && !posts_.empty();
    if (!step.left() && !unconnected)
        walk(step);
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
    endRun();
    outcome_.counts.articlesLeftFlagged = totalRows_ - leavingRows_;
    status_.setAnimationMode(0);
    connection_.ServerGroup.clear();
    connection_.DisconnectServer(Disconnect::Quiet);
    tellFlagsChanged(true);
    emit notifications_.articlesChanged();
    status_.setInfoBox(QString());
    status_.setGaugeValue(0);
    if (!connection_.interruption().isEmpty())
        return outcome_;  // its reason is shown
    status_.setArticleStatus(unconnected ? outcome_.reasons.constFirst() : bodiesStatusText(outcome_));
    return outcome_;
}

// How the walk ended, when it ended before every post was dealt with: a
// stop, a connection that went away, or none to start with.
void BodyRetrieval::judgeRun(bool unconnected)
{
    if (unconnected)
        outcome_.failed(QStringLiteral("Could not establish connection to News Server...."));
    else if (!connection_.interruption().isEmpty())
        outcome_.failed(connection_.interruption());
    else if (walkLeftEarly())
        outcome_.stopped();
}

// Whether the walk ended before every post was dealt with: a stop, or a
// connection that went away.
bool BodyRetrieval::walkLeftEarly() const
{
    return std::any_of(posts_.begin(), posts_.end(), [](const Post& post) {
        return post.active() || (post.state == State::Fetched && !post.settled);
    });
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
    QString text;
    switch (outcome.end) {
    case Outcome::End::Done:
        return QStringLiteral("Flagged article retrieval complete.");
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
    const auto clamp = [](qint64 v) { return int(std::min<qint64>(v, std::numeric_limits<int>::max())); };
    if (n.postsFetched > 0)
        text += QStringLiteral("  ") + plural(clamp(n.postsFetched), "post", "posts") + QStringLiteral(" fetched.");
    if (n.postsRefused > 0)
        text += QStringLiteral("  ") + plural(clamp(n.postsRefused), "post", "posts")
                + QStringLiteral(" refused by the server.");
    if (n.filesDecoded > 0)
        text += QStringLiteral("  ") + plural(clamp(n.filesDecoded), "file", "files") + QStringLiteral(" decoded.");
    if (n.postsDamaged > 0)
        text += QStringLiteral("  ") + plural(clamp(n.postsDamaged), "post", "posts")
                + QStringLiteral(" gave no whole file.");
    if (!outcome.reasons.isEmpty()) {
        const QString& last = outcome.reasons.constLast();
        text += (outcome.reasons.size() == 1 ? QStringLiteral("  ") : QStringLiteral("  The last: ")) + last
                + (last.endsWith(u'.') ? QString() : QStringLiteral("."));
    }
    return text;
}

// A post is a row that is part 1 of m with the rows after it that are its
// parts 2, 3, ... in turn, by the rule the multi-part sensing judged them by
// (a subject's claim of m parts alone takes no other post's rows); all of one
// group: a row of the next group is never fetched in this group. A row that
// is not the next part starts a post of its own.
void BodyRetrieval::planPosts(const QList<ArticleStore::FlaggedRow>& rows)
{
    posts_.clear();
    planPost_ = 0;
    planStep_ = 0;
    groupUnsettled_ = false;
    groupPost_ = -1;
    awaitingData_.clear();
    reading_ = Reading::Nothing;
    writingPost_ = -1;
    totalRows_ = rows.size();
    for (qsizetype i = 0; i < rows.size();) {
        const int parts = partCount(rows[i].subject);
        Post post;
        post.firstRow = i;
        post.parts.append(rows[i++]);
        while (post.parts.size() < parts && i < rows.size() && rows[i].newsGroup == post.group()
               && isNextPart(post.parts.last().subject, rows[i].subject, post.parts.size() + 1, parts))
            post.parts.append(rows[i++]);
        posts_.push_back(std::move(post));
    }
}

BodyRetrieval::Next BodyRetrieval::nextCommand(Command& command)
{
    while (planPost_ < qsizetype(posts_.size())) {
        Post& post = posts_[planPost_];
        if (!post.active()) {
            ++planPost_;
            planStep_ = 0;
            continue;
        }
        if (planStep_ == 0) {
            if (post.group() != connection_.ServerGroup) {
                // One GROUP at a time: a refusal is then known to be of this one.
                if (groupUnsettled_)
                    return Next::Wait;
                connection_.ServerGroup = post.group();
                connection_.dispatcher.CurrentGroup = post.group();
                groupUnsettled_ = true;
                groupPost_ = planPost_;
                planStep_ = 1;
                command = {Kind::Group, planPost_, 0};
                return Next::Send;
            }
            planStep_ = 1;
        }
        if (planStep_ == 1) {
            planStep_ = 2;
            command = {Kind::Head, planPost_, 0};
            return Next::Send;
        }
        const int part = planStep_ - 2;
        if (part < post.parts.size()) {
            ++planStep_;
            command = {Kind::Body, planPost_, part};
            return Next::Send;
        }
        ++planPost_;
        planStep_ = 0;
    }
    return Next::Done;
}

QByteArray BodyRetrieval::commandText(const Command& command) const
{
    const Post& post = posts_[command.post];
    switch (command.kind) {
    case Kind::Group:
        return "GROUP " + post.group().toUtf8();
    case Kind::Head:
        return "HEAD " + articleOf(command);
    case Kind::Body:
        break;
    }
    return "BODY " + articleOf(command);
}

QByteArray BodyRetrieval::articleOf(const Command& command) const
{
    return QByteArray::number(posts_[command.post].parts[command.part].articleNumber);
}

void BodyRetrieval::walk(Guard& step)
{
    std::deque<Command> sent;
    for (;;) {
        Command command{};
        while (!failed_ && !step.left() && connection_.isConnected() && qsizetype(sent.size()) < pipelineDepth
               && nextCommand(command) == Next::Send) {
            const bool data = command.kind != Kind::Group;
            const Expect expect = command.kind == Kind::Group  ? Expect{{211}, &groupHandler_}
                                  : command.kind == Kind::Head ? Expect{{221}, &headHandler_, articleOf(command)}
                                                               : Expect{{222}, &bodyHandler_, articleOf(command)};
            // Known before the command goes out, so that its reply finds it.
            if (data)
                awaitingData_.emplace_back(command.post, command.part);
            bool out = false;
            step([&] {
                command.ticket = connection_.send(commandText(command), expect);
                out = true;
            });
            if (!out) {
                // What was sent is dropped with the connection; a command that
                // could not go out on a working one is a failure of its own.
                failed_ = failed_ || connection_.isConnected();
                return;
            }
            sent.push_back(command);
        }
        if (sent.empty())
            return;
        const Reply reply = connection_.waitFor(sent.front().ticket);
        const Command answered = sent.front();
        sent.pop_front();
        if (reply.outcome == ReplyEnd::Stopped)
            return;
        settle(answered, reply, step);
        if (failed_ || step.left())
            return;
    }
}

// The loop's part of a reply, in the order of the commands: what the readers
// found is turned into rows removed, files decoded and counts shown.
void BodyRetrieval::settle(const Command& command, const Reply& reply, Guard& step)
{
    Post& post = posts_[command.post];
    if (command.kind == Kind::Group) {
        groupUnsettled_ = false;
        if (reply.outcome == ReplyEnd::Complete) {
            if (settings_.BinarySubFolder == QLatin1String("1")) {
                step([&] {
                    const QString folder = plainFileName(post.group());
                    if (!folder.isEmpty())
                        QDir().mkpath(binaryFolder() + u'/' + folder);
                });
            }
            return;
        }
        for (Post& p : posts_) {
            if (p.state == State::Refused && p.refusal == 0 && p.group() == post.group()) {
                p.refusal = reply.code;
                p.refusalLine = reply.statusLine;
                settlePost(p, step);
            }
        }
        return;
    }
    if (reply.outcome == ReplyEnd::Refused && post.refusal == 0) {
        post.refusal = reply.code;
        post.refusalLine = reply.statusLine;
        post.otherArticle = reply.otherArticle;
    }
    // A refused post is settled with the refusal itself, which says whether it goes.
    const bool lastPart = command.kind == Kind::Body && command.part == post.parts.size() - 1;
    if ((post.state == State::Refused && post.refusal != 0) || post.state == State::TooShort
        || (post.state == State::Fetched && lastPart))
        settlePost(post, step);
}

void BodyRetrieval::settlePost(Post& post, Guard& step)
{
    if (post.settled)
        return;
    post.settled = true;
    if (post.state == State::TooShort) {
        tooShort(post, step);
        return;
    }
    const bool refused = post.state == State::Refused;
    if (refused) {
        const QString skipped = QStringLiteral("Skipped ") + oneLineText(post.parts.first().subject)
                                + QStringLiteral(": ")
                                + (post.otherArticle ? QStringLiteral("the server answered with another article: ")
                                                     : QString())
                                + oneLineText(toText(post.refusalLine));
        status_.setArticleStatus(skipped);
        ++outcome_.counts.postsRefused;
        // Gone from the server, the post's rows go; else the server may give it another time.
        outcome_.partly(skipped + (isGone(post.refusal) ? QStringLiteral(" (removed)") : QStringLiteral(" (left flagged)")));
        if (!isGone(post.refusal))
            return;
    }
    if (post.state == State::Fetched)
        ++outcome_.counts.postsFetched;
    for (const ArticleStore::FlaggedRow& row : std::as_const(post.parts))
        fetchedSubjects_.append(row.subject);
    leavingRows_ += post.parts.size();
    if (fetchedSubjects_.size() >= DeleteBatchRows || deleteClock_.hasExpired(DeleteBatchMs))
        deleteFetched(step);
    if (post.state != State::Fetched || ReadMode || !options_.isChecked(Options::AutoDecode) || !decodePost)
        return;
    const QString name = QStringLiteral("in") + QString::number(post.seq) + QStringLiteral(".uue");
    if (QFileInfo::exists(dataFolder() + u'/' + name)) {
        outcome_.take(decodePost(name));
        keepWritingPost();
    }
}

// A post whose body held too little to decode gives no file: its rows stay
// flagged, and the user hears which post it was and why.
void BodyRetrieval::tooShort(const Post& post, Guard& step)
{
    const QString noFile = QStringLiteral("No file from ") + oneLineText(post.parts.first().subject)
                           + QStringLiteral(" (") + tooShortWhy(post.tooShortLines) + QStringLiteral(").");
    ++outcome_.counts.postsDamaged;
    outcome_.partly(noFile);
    status_.setArticleStatus(noFile);
    if (settings_.TraceLog == QLatin1String("1")) {
        step([&] {
            appendTraceLine(settings_.programFolder(),
                            {QString(), post.parts.first().subject, post.group(),
                             QStringLiteral("No file: ") + tooShortWhy(post.tooShortLines) + QStringLiteral("; it stays flagged.")});
        });
    }
}

QString BodyRetrieval::tooShortWhy(qint64 lines) const
{
    return QStringLiteral("a body with %1 of data, no more than LineMinimum %2 allows")
        .arg(plural(int(std::min<qint64>(lines, std::numeric_limits<int>::max())), "line", "lines"))
        .arg(lineMinimum_);
}

// A decoding run that deletes working files has to pass over the post being
// written. Should it not, that post is given up, its rows left flagged, rather
// than finished without its first lines.
void BodyRetrieval::keepWritingPost()
{
    if (writingPost_ < 0)
        return;
    Post& post = posts_[writingPost_];
    const bool headerGone = post.headerWritten && !QFileInfo::exists(workingPath(post.seq, ".hdr"));
    const bool dataGone = uue_.isOpen() && !QFileInfo::exists(uue_.path());
    if (!headerGone && !dataGone)
        return;
    if (readingPost_ == writingPost_)
        reading_ = Reading::Nothing;
    dropWorkingFiles(post);
    post.state = State::Failed;
    outcome_.partly(oneLineText(post.parts.first().subject)
                    + QStringLiteral(" left flagged: a decoding run deleted the working files it was being written to"));
}

// The rest of a run that ended early: a post cut off in the middle keeps its
// rows, flagged, and loses its partial working files, so that the next run
// fetches it whole.
void BodyRetrieval::endRun()
{
    for (Post& post : posts_) {
        if (post.state == State::Fetching || (post.state == State::Fetched && !post.settled)) {
            dropWorkingFiles(post);
            post.state = State::Failed;
        }
    }
    uue_.remove();
    writingPost_ = -1;
    reading_ = Reading::Nothing;
    awaitingData_.clear();
    status_.setFilterInfo(QString());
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

// --- The readers of the replies. They run as the data arrives, before the
// loop takes the reply, so every decision about a post that later replies
// depend on is made here.

BodyRetrieval::Post* BodyRetrieval::beginReply(Reading as)
{
    reading_ = Reading::Nothing;
    readingPost_ = -1;
    if (awaitingData_.empty())
        return nullptr;
    const auto [post, part] = awaitingData_.front();
    awaitingData_.pop_front();
    if (!posts_[post].active())
        return nullptr;  // given up already: its replies are read and dropped
    readingPost_ = post;
    readingPart_ = part;
    reading_ = as;
    return &posts_[post];
}

void BodyRetrieval::groupRefused()
{
    groupUnsettled_ = false;
    if (groupPost_ < 0)
        return;
    const QString group = posts_[groupPost_].group();
    connection_.ServerGroup.clear();
    refuseGroupPosts(groupPost_, group);
}

void BodyRetrieval::refuseGroupPosts(qsizetype from, const QString& group)
{
    for (qsizetype i = from; i < qsizetype(posts_.size()) && posts_[i].group() == group; ++i) {
        if (posts_[i].active()) {
            dropWorkingFiles(posts_[i]);
            posts_[i].state = State::Refused;
        }
    }
}

void BodyRetrieval::dataRefused()
{
    Post* post = beginReply(Reading::Nothing);
    reading_ = Reading::Nothing;
    if (!post)
        return;
    dropWorkingFiles(*post);
    post->state = State::Refused;
}

void BodyRetrieval::headStarted(QByteArrayView)
{
    Post* post = beginReply(Reading::Header);
    if (!post)
        return;
    post->state = State::Fetching;
    post->seq = ++ArticleSeq;
    writingPost_ = readingPost_;
    const ArticleStore::FlaggedRow& first = post->parts.first();
    CurrentGroup = first.newsGroup;
    ArticleSubject = first.subject;
    ArticleKB = kilobytes(first.byteSize);
    FirstPart = true;
    headerName_.clear();
}

void BodyRetrieval::NNTP_221(QByteArrayView line)
{
    if (reading_ != Reading::Header)
        return;
    // The last Subject or FILENAME= line names the file; a Subject line that
    // names nothing leaves the post unnamed, even after a FILENAME= line.
    if (startsWithUpper(line, "SUBJECT")) {
        const QString subjectLine = toText(line);
        headerName_ = fileNameOf ? fileNameOf(subjectLine).trimmed() : QString();
    } else if (const std::optional<QString> name = fileNameParameter(toText(line))) {
        headerName_ = *name;
    }
}

void BodyRetrieval::headEnded()
{
    if (reading_ != Reading::Header)
        return;
    reading_ = Reading::Nothing;
    Post& post = posts_[readingPost_];
    QString name = plainFileName(headerName_);
    post.named = !name.isEmpty();
    if (!post.named)
        name = QStringLiteral("file") + QString::number(post.seq) + QStringLiteral(".tmp");
    Guard step(errors_, NNTP_221Location);
    if (!step.did([&] { writeHeaderFile(post, name); }))
        failed(post);
    else
        post.headerWritten = true;
    outcome_.take(step);
}

void BodyRetrieval::writeHeaderFile(const Post& post, const QString& name)
{
    WorkingFile header;
    header.create(workingPath(post.seq, ".hdr"));
    header.appendLine(name.toUtf8());
    header.appendLine(post.parts.first().newsGroup.toUtf8());
    header.appendLine(post.parts.first().subject.toUtf8());
    header.close();
}

void BodyRetrieval::bodyStarted(QByteArrayView statusLine)
{
    Post* post = beginReply(ReadMode ? Reading::Reader : Reading::WorkingFile);
    if (!post)
        return;
    const ArticleStore::FlaggedRow& row = post->parts[readingPart_];
    status_.setFilterInfo(QStringLiteral("Retrieving %1 of %2").arg(post->firstRow + readingPart_ + 1).arg(totalRows_));
    CurrentGroup = row.newsGroup;
    ArticleSubject = row.subject;
    ArticleKB = kilobytes(row.byteSize);
    FirstPart = readingPart_ == 0;
    if (reading_ == Reading::Reader) {
        collector_.ArticleSeq = post->seq;
        collector_.ArticleSubject = row.subject;
        collector_.ArticleKB = ArticleKB;
        collector_.handler().started(statusLine);
        return;
    }
    BodyLines = 0;
    BodyBytes = 0;
    PreambleLines = 0;
    InYencBlock = false;
    status_.setArticleStatus(QStringLiteral("Retrieving ") + oneLineText(ArticleSubject));
    status_.setGauge(0, ArticleKB, 0);
    if (FirstPart)
        InPreamble = true;
    if (!uue_.isOpen() || writingPost_ != readingPost_) {
        Guard step(errors_, NNTP_222Location);
        bool opened = false;
        step([&] {
            uue_.create(workingPath(post->seq, ".uue"));
            opened = true;
        });
        writingPost_ = readingPost_;
        outcome_.take(step);
        if (!opened)
            failed(*post);
    }
}

void BodyRetrieval::bodyLine(QByteArrayView line)
{
    if (reading_ == Reading::WorkingFile)
        NNTP_222(line);
    else if (reading_ == Reading::Reader)
        collector_.handler().line(line);
}

void BodyRetrieval::NNTP_222(QByteArrayView line)
{
    // A yEnc block is data from its =ybegin line to its =yend line, every line
    // of it written as it came: encoded bytes may happen to spell "cut here".
    if (InYencBlock) {
        InYencBlock = !isYencEnd(line);
        writeLine(line);
    } else if (isYencBegin(line)) {
        InPreamble = false;
        InYencBlock = true;
        writeLine(line);
        if (FirstPart)
            nameFromYencBegin(line);
    } else if (startsWithUpper(line, "BEGIN")) {
        InPreamble = false;
        if (!holdsCutHere(line))
            writeLine(line);
    } else if (line.startsWith("/9")) {
        InPreamble = false;
        writeLine(line);
    } else if (InPreamble) {
        ++PreambleLines;
        BodyBytes += line.size();
        status_.setInfoBox(QStringLiteral("Checking Line ") + QString::number(PreambleLines));
    } else if (!holdsCutHere(line)) {
        writeLine(line);
        if (BodyBytes / 1000 < ArticleKB)
            status_.setGaugeValue(static_cast<int>(BodyBytes / 1000));
    }
}

// A post whose header named no file takes the name its first =ybegin line gives.
void BodyRetrieval::nameFromYencBegin(QByteArrayView line)
{
    Post& post = posts_[readingPost_];
    if (post.named || !post.headerWritten)
        return;
    const QString name = plainFileName(yencNameParameter(line).value_or(QString()));
    if (name.isEmpty())
        return;
    post.named = true;
    Guard step(errors_, NNTP_222Location);
    if (!step.did([&] {
            // Made anew: a working file is never opened over a name already taken.
            QFile::remove(workingPath(post.seq, ".hdr"));
            writeHeaderFile(post, name);
        }))
        failed(post);
    outcome_.take(step);
}

void BodyRetrieval::writeLine(QByteArrayView line)
{
    // A line that did not reach the file leaves its post unfetched, whatever the answer was.
    Guard step(errors_, NNTP_222Location);
    const bool written = step.did([&] { uue_.appendLine(line); });
    outcome_.take(step);
    if (!written) {
        failed(posts_[readingPost_]);
        return;
    }
    ++BodyLines;
    BodyBytes += line.size();
    status_.setInfoBox(QString::number(BodyBytes) + QStringLiteral(" Bytes"));
}

void BodyRetrieval::bodyEnded()
{
    const Reading was = std::exchange(reading_, Reading::Nothing);
    if (was == Reading::Nothing)
        return;
    Post& post = posts_[readingPost_];
    const bool lastPart = readingPart_ == post.parts.size() - 1;
    if (was == Reading::Reader) {
        collector_.handler().ended();
    } else {
        Guard step(errors_, NNTP_222Location);
        bool flushed = false;
        step([&] {
            uue_.flush();
            flushed = true;
        });
        outcome_.take(step);
        status_.setGaugeValue(0);
        status_.setInfoBox(QString());
        if (!flushed) {
            failed(post);
            return;
        }
        // A later part is often short (the last one above all): the minimum is
        // for single parts and first parts, as at header retrieval.
        if (FirstPart && BodyLines <= lineMinimum_) {
            // Nothing worth decoding: the post ends here, flagged, and its number is used again.
            dropWorkingFiles(post);
            post.state = State::TooShort;
            post.tooShortLines = BodyLines;
            return;
        }
    }
    if (!lastPart)
        return;
    if (uue_.isOpen() && writingPost_ == readingPost_) {
        Guard step(errors_, NNTP_222Location);
        bool closed = false;
        step([&] {
            uue_.close();
            closed = true;
        });
        outcome_.take(step);
        if (!closed) {
            failed(post);
            return;
        }
    }
    post.state = State::Fetched;
    writingPost_ = -1;
}

// Removes what a post wrote; when it was the last post to take a number, the
// next post takes that number again.
void BodyRetrieval::dropWorkingFiles(Post& post)
{
    if (post.seq == 0)
        return;
    const qsizetype index = &post - posts_.data();
    if (writingPost_ == index) {
        uue_.remove();
        writingPost_ = -1;
    }
    QFile::remove(workingPath(post.seq, ".uue"));
    QFile::remove(workingPath(post.seq, ".hdr"));
    if (post.seq == ArticleSeq)
        --ArticleSeq;
    post.seq = 0;
}

// A working file could not be written: the post is dropped with its files,
// its rows stay flagged, and the run ends.
void BodyRetrieval::failed(Post& post)
{
    reading_ = Reading::Nothing;
    dropWorkingFiles(post);
    post.state = State::Failed;
    failed_ = true;
}

}  // namespace tolvane
