/*
 * Turns NZB files into flagged rows of the article store, and the flagged rows into an NZB file.
 * Opening goes from readFile to addPosts, where rowsOf builds the rows of each file, and then has
 * the flagged list filled anew; saving goes through documentOf, which groups the rows into posts
 * again. The menu handlers ask for a path and call openNzb and saveFlagged, which make the refusal
 * check before open and save do the work. The status line gets its text last, after a failure too.
 */
#include "program/NzbCommands.h"

#include "base/ErrorHandler.h"
#include "base/Guard.h"
#include "base/PostSubject.h"
#include "base/Prompter.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "filter/FilterEngine.h"
#include "filter/HeaderCleanup.h"
#include "nntp/UsenetText.h"
#include "program/WorkInProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

namespace {

const QString OpenLocation = QStringLiteral("Module: NzbCommands (OpenNzb)");
const QString SaveLocation = QStringLiteral("Module: NzbCommands (SaveNzb)");
const QString NzbFilter = QStringLiteral("NZB files (*.nzb);;All files (*)");
// An NZB of a hundred thousand segments is some ten megabytes; far more is no list of posts.
constexpr qint64 LargestNzb = 512ll * 1024 * 1024;

QString counted(qint64 n, const char* one, const char* many)
{
    return QString::number(n) + u' ' + QLatin1String(n == 1 ? one : many);
}

QString nameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The subject of segment k of a file of m parts: the counter the subject has
// set to k/m, else " (k/m)" after it.
QString segmentSubject(const QString& subject, const std::optional<PartNumber>& counter, qint64 k, qint64 m)
{
    // counter spans just the "1/3" text in the subject, so brackets around it stay: "a.rar (1/3)"
    // becomes "a.rar (2/5)" for k = 2 and m = 5. Without a counter, "a.jpg" becomes "a.jpg (2/5)".
    const QString number = QString::number(k) + u'/' + QString::number(m);
    if (counter)
        return subject.first(counter->start) + number + subject.sliced(counter->end);
    return subject + QStringLiteral(" (") + number + u')';
}

QList<ArticleStore::ListedRow> rowsOf(const NzbFile& file)
{
    const std::optional<PartNumber> counter = partNumberOf(file.subject);
    // The file must have at least one segment and one group, with the highest number last. A
    // counter of 1/10 and a last segment 8 give total 10, and with 8 segments listed allParts is
    // false.
    const qint64 last = file.segments.constLast().number;
    const qint64 total = std::max(counter ? counter->total : 0, last);
    // A single file posted whole keeps its subject as the header of its one article has it.
    const bool asPosted = !counter && total == 1;
    // The segments are numbered 1..total, each once: all are there when as many are listed.
    const bool allParts = file.segments.size() == total;
    QList<ArticleStore::ListedRow> rows;
    rows.reserve(file.segments.size());
    for (const NzbSegment& segment : file.segments) {
        const QString posted = asPosted ? file.subject : segmentSubject(file.subject, counter, segment.number, total);
        const QString subject = QString::fromUtf8(cleanSubject(posted.toUtf8()));
        rows.append({subject, file.groups.constFirst(), file.groups.join(u','), file.poster, segment.bytes,
                     segment.messageId, fileNameOf(subject), allParts});
    }
    return rows;
}

// The flagged rows as an NZB: each post a file, a post with a row that has
// no message-id left out (counted in leftOut).
NzbDocument documentOf(const QList<ArticleStore::FlaggedRow>& rows, qint64& leftOut)
{
    NzbDocument document;
    const auto subjectOf = [&](qsizetype row) { return QStringView(rows[row].subject); };
    for (qsizetype i = 0; i < rows.size();) {
        // A post is a run of neighbouring rows of one newsgroup, so the rows must come in an order
        // that keeps a post together.
        const PostSpan span =
            postAt(i, rows.size(), subjectOf, [&](qsizetype row) { return rows[row].newsGroup == rows[i].newsGroup; });
        const QList<ArticleStore::FlaggedRow> post = rows.sliced(i, span.rows);
        // Advanced before the check below, as its continue would otherwise meet the same post for
        // ever.
        i += span.rows;
        if (std::any_of(post.begin(), post.end(), [](const auto& row) { return row.messageId.isEmpty(); })) {
            ++leftOut;
            continue;
        }
        const ArticleStore::FlaggedRow& first = post.constFirst();
        QStringList groups = first.postedGroups.split(u',', Qt::SkipEmptyParts);
        for (QString& group : groups)
            group = group.trimmed();
        // The row's own newsgroup is put first when the posted groups lack it, so the list is
        // never empty: "alt.b" with newsgroup "alt.a" gives alt.a, alt.b. rowsOf takes the first
        // group as the newsgroup when such a file is opened.
        if (!groups.contains(first.newsGroup, Qt::CaseInsensitive))
            groups.prepend(first.newsGroup);
        NzbFile file{first.postedBy, first.retrieved.isValid() ? first.retrieved.toSecsSinceEpoch() : 0,
                     first.subject, groups, {}};
        for (const ArticleStore::FlaggedRow& row : post) {
            // A subject without a counter counts as part 1.
            const std::optional<PartNumber> number = partNumberOf(row.subject);
            file.segments.append({number ? number->part : 1, row.byteSize, row.messageId});
        }
        document.files.append(std::move(file));
    }
    return document;
}

// The file dialog was cancelled: nothing was done, at the user's word.
Outcome cancelled()
{
    Outcome outcome;
    outcome.stopped();
    return outcome;
}

}  // namespace

NzbCommands::NzbCommands(ArticleStore& articles, FilterEngine& engine, WorkInProgress& work, StatusModel& status,
                         ErrorHandler& errors, Prompter& prompter)
    : articles_(articles), engine_(engine), work_(work), status_(status), errors_(errors), prompter_(prompter)
{
}

NzbRead NzbCommands::readFile(const QString& path)
{
    QFile file(path);
    NzbRead read;
    // The size is checked before readAll takes the whole file into memory.
    if (!file.open(QIODevice::ReadOnly))
        read.refusal = QStringLiteral("it cannot be read (%1)").arg(file.errorString());
    else if (file.size() > LargestNzb)
        read.refusal = QStringLiteral("it is larger than %1 MB").arg(LargestNzb / (1024 * 1024));
    else
        read = readNzb(file.readAll());
    // The reasons are clauses without a full stop, made into one sentence here: "a.nzb was not
    // opened: it is larger than 512 MB."
    if (!read.document)
        read.refusal = QStringLiteral("%1 was not opened: %2.").arg(nameOf(path), read.refusal);
    return read;
}

Outcome NzbCommands::addPosts(const NzbDocument& document, const QString& path)
{
    Outcome outcome;
    {
        const WorkInProgress::Running running(work_, WorkInProgress::Work::OpenNzb);
        Guard step(errors_, OpenLocation);
        QList<QList<ArticleStore::ListedRow>> posts;
        posts.reserve(document.files.size());
        for (const NzbFile& file : document.files)
            posts.append(rowsOf(file));
        // All posts go to the store in one call, which gives one number for each: 3, 0 and 5 count
        // as two posts added, one already listed and 8 articles flagged.
        step([&] {
            for (const qint64 stored : articles_.addListedPosts(posts)) {
                ++(stored > 0 ? outcome.counts.postsListed : outcome.counts.postsAlreadyListed);
                outcome.counts.articlesFlagged += stored;
            }
        });
        outcome.take(step);
        if (step.left())
            outcome.failed(QStringLiteral("No post of %1 was added.").arg(nameOf(path)));
    }
    // Outside the block, so the work has ended when the list is filled; it is filled after a
    // failure as well.
    engine_.FillFilterList();
    return outcome;
}

Outcome NzbCommands::openNzb(const QString& path)
{
    if (std::optional<Outcome> refusal = work_.refusal(WorkInProgress::Work::OpenNzb))
        return *refusal;
    return open(path);
}

Outcome NzbCommands::open(const QString& path)
{
    const NzbRead read = readFile(path);
    Outcome outcome;
    if (read.document)
        outcome = addPosts(*read.document, path);
    else
        outcome.failed(read.refusal);
    status_.setArticleStatus(openedText(outcome, path));
    return outcome;
}

Outcome NzbCommands::saveFlagged(const QString& path)
{
    if (std::optional<Outcome> refusal = work_.refusal(WorkInProgress::Work::SaveNzb))
        return *refusal;
    return save(path);
}

Outcome NzbCommands::save(const QString& path)
{
    Outcome outcome;
    Guard step(errors_, SaveLocation);
    QList<ArticleStore::FlaggedRow> rows;
    step([&] { rows = articles_.flaggedRows(); });
    qint64 leftOut = 0;
    const NzbDocument document = documentOf(rows, leftOut);
    // QSaveFile writes to a temporary file and commit() puts it in place, so a failed write leaves
    // an existing file as it was.
    QSaveFile file(path);
    // If the rows could not be read, document is empty, and writing it would replace an earlier
    // file with an empty list.
    if (!step.left()) {
        if (!file.open(QIODevice::WriteOnly) || file.write(writeNzb(document)) < 0 || !file.commit())
            outcome.failed(QStringLiteral("%1 could not be written (%2).").arg(nameOf(path), file.errorString()));
        else
            outcome.counts.postsListed = document.files.size();
    }
    outcome.take(step);
    outcome.counts.postsLeftOut = leftOut;
    if (leftOut > 0)
        outcome.partly(QStringLiteral("%1 left out: their headers carry no message-ids; retrieving the headers again "
                                      "brings them")
                           .arg(counted(leftOut, "flagged post", "flagged posts")));
    status_.setArticleStatus(savedText(outcome, path));
    return outcome;
}

Outcome NzbCommands::mnuOpenNzb_Click()
{
    const std::optional<QString> path = prompter_.openFileName(QStringLiteral("Open NZB"), QString(), NzbFilter);
    if (!path)
        return cancelled();
    return openNzb(*path);
}

Outcome NzbCommands::mnuSaveNzb_Click()
{
    std::optional<QString> path = prompter_.saveFileName(QStringLiteral("Save Flagged as NZB"), QString(), NzbFilter);
    if (!path)
        return cancelled();
    // "flags" becomes "flags.nzb"; a name with another suffix, such as "flags.xml", is kept.
    if (QFileInfo(*path).suffix().isEmpty())
        *path += QStringLiteral(".nzb");
    return saveFlagged(*path);
}

QString NzbCommands::openedText(const Outcome& outcome, const QString& path)
{
    const Outcome::Counts& n = outcome.counts;
    // A failure that added nothing shows only its reasons, with no count of 0 posts. Otherwise two
    // new posts of 8 articles and one known post read "a.nzb: 2 posts added (8 articles flagged),
    // 1 already listed."
    if (outcome.end == Outcome::End::Failed && n.postsListed == 0)
        return outcome.reasons.join(u' ');
    QString text = QStringLiteral("%1: %2 added").arg(nameOf(path), counted(n.postsListed, "post", "posts"));
    if (n.articlesFlagged > 0)
        text += QStringLiteral(" (%1)").arg(counted(n.articlesFlagged, "article flagged", "articles flagged"));
    text += QStringLiteral(", %1 already listed.").arg(n.postsAlreadyListed);
    for (const QString& reason : outcome.reasons)
        text += u' ' + reason;
    return text;
}

QString NzbCommands::savedText(const Outcome& outcome, const QString& path)
{
    QStringList parts;
    if (outcome.end != Outcome::End::Failed)
        parts << QStringLiteral("%1 saved to %2.")
                     .arg(counted(outcome.counts.postsListed, "post", "posts"), nameOf(path));
    // Some reasons end with a full stop and some do not, such as the one for posts left out, so it
    // is added only where missing.
    for (const QString& reason : outcome.reasons)
        parts << reason + (reason.endsWith(u'.') ? QString() : QStringLiteral("."));
    return parts.join(u' ');
}

}  // namespace tolvane
