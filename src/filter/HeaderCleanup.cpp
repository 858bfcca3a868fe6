#include "filter/HeaderCleanup.h"

#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/Options.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "filter/MultiPartWalk.h"
#include "filter/SubjectFile.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace tolvane {

namespace {

const QString FlushLocation = QStringLiteral("Module: SharedCode (FlushExtraHeaders)");
const QString SensingLocation = QStringLiteral("Module: SharedCode (SkipPartialPosts)");

int toGauge(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

// Holds the running mark and a larger page cache for the length of one clean-up.
class RunningScope {
public:
    RunningScope(bool& running, ArticleStore& articles, Guard& step)
        : running_(running), articles_(articles), step_(step)
    {
        running_ = true;
        step_([&] { normalCache_ = articles_.setCacheSize(HeaderCleanup::CacheSize); });
    }
    ~RunningScope()
    {
        if (normalCache_)
            step_([&] { articles_.setCacheSize(*normalCache_); });
        running_ = false;
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& running_;
    ArticleStore& articles_;
    Guard& step_;
    std::optional<qint64> normalCache_;
};

// Whether a letter or digit ends at `end` (exclusive) or starts at `start` in
// `text`; a character outside the BMP is judged whole.
bool letterOrDigitBefore(QStringView text, qsizetype end)
{
    if (end <= 0)
        return false;
    if (end >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate())
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(text[end - 2], text[end - 1]));
    return text[end - 1].isLetterOrNumber();
}

bool letterOrDigitAt(QStringView text, qsizetype start)
{
    if (start >= text.size())
        return false;
    if (start + 1 < text.size() && text[start].isHighSurrogate() && text[start + 1].isLowSurrogate())
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(text[start], text[start + 1]));
    return text[start].isLetterOrNumber();
}

bool holdsWord(QStringView text, QStringView word)
{
    for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        if (!letterOrDigitBefore(text, at) && !letterOrDigitAt(text, at + word.size()))
            return true;
    }
    return false;
}

QString headersRemoved(qint64 count)
{
    return count == 1 ? QStringLiteral("1 header removed.") : QStringLiteral("%1 headers removed.").arg(count);
}

// The outcome of one step, with the headers it removed; a step cut short by a failure says so.
QString stepText(const QString& done, bool whole, qint64 removed)
{
    return done + (whole ? QStringLiteral(": ") : QStringLiteral(" only in part: ")) + headersRemoved(removed);
}

}  // namespace

QString fileNameOf(const QString& subject)
{
    const QString name = ParseSubjectFile(SubjectFileMode::Cleanup, subject);
    return name.isEmpty() ? QStringLiteral("no_name.tmp") : name;
}

bool isExtraneousSubject(const QString& subject)
{
    const QStringView text(subject);
    return text.trimmed().startsWith(u"RE:", Qt::CaseInsensitive) || holdsWord(text, u"REQ")
           || holdsWord(text, u"TEST") || holdsWord(text, u"IGNORE");
}

HeaderCleanup::HeaderCleanup(ArticleStore& articles, Options& options, StatusModel& status, ErrorHandler& errors,
                             Notifications& notifications)
    : articles_(articles), options_(options), status_(status), errors_(errors), notifications_(notifications)
{
}

void HeaderCleanup::yield()
{
    status_.repaint();
    QCoreApplication::processEvents();
}

std::optional<Outcome> HeaderCleanup::refusal() const
{
    if (!running_)
        return std::nullopt;
    Outcome refused;
    refused.failed(QStringLiteral("A header clean-up is already under way; this one was not run."));
    return refused;
}

Outcome HeaderCleanup::FlushExtraHeaders()
{
    if (const std::optional<Outcome> refused = refusal())
        return *refused;
    Outcome outcome;
    Outcome::Counts& counts = outcome.counts;
    Guard step(errors_, FlushLocation);
    const RunningScope scope(running_, articles_, step);
    QStringList outcomes;
    // Rows stored while the clean-up runs (a header retrieval may be running)
    // are left to the next clean-up.
    qint64 last = 0;
    step([&] { last = articles_.lastRowid(); });

    if (options_.isChecked(Options::AggressiveFlush) && !step.left()) {
        status_.setArticleStatus(QStringLiteral("Flushing out extraneous articles...."));
        status_.repaint();
        bool whole = true;
        for (qint64 after = 0; after < last && whole; after += FlushSlice) {
            whole = false;
            step([&] {
                counts.headersFlushed +=
                    articles_.deleteUnwantedSubjects(isExtraneousSubject, after, std::min(after + FlushSlice, last));
                whole = true;
            });
            // After a failure the handler has had its say; the next slices would fail the same way.
            if (whole)
                yield();
        }
        outcomes << stepText(QStringLiteral("Extraneous articles flushed"), whole, counts.headersFlushed);
        status_.setArticleStatus(outcomes.join(u' '));
        status_.repaint();
    }

    if (options_.isChecked(Options::CompareBin) && !step.left()) {
        outcomes << removeRecordedFiles(step, last, counts);
        status_.setArticleStatus(outcomes.join(u' '));
        status_.repaint();
    }

    if (counts.headersFlushed + counts.headersOfKnownFiles > 0) {
        emit notifications_.articlesChanged();
        emit notifications_.flagsChanged();  // flagged rows may have gone too
    }
    outcome.take(step);
    return outcome;
}

// Names the rows that have no file name yet, then deletes every row whose
// file is recorded in Binaries. Gives the step's outcome text.
QString HeaderCleanup::removeRecordedFiles(Guard& step, qint64 last, Outcome::Counts& counts)
{
    bool whole = true;
    qint64 unnamed = 0;
    step([&] { unnamed = articles_.countWithoutFileName(last); });
    if (unnamed > 0) {
        status_.setArticleStatus(QStringLiteral("Finding duplicate files in the articles...."));
        status_.setGauge(0, toGauge(unnamed), 0);
        status_.repaint();
        qint64 named = 0;
        for (;;) {
            qint64 slice = -1;
            step([&] { slice = articles_.nameFiles(fileNameOf, last, NamingSlice); });
            if (slice < 0) {
                whole = false;
                break;
            }
            named += slice;
            status_.setGaugeValue(toGauge(named));
            status_.setInfoBox(QString::number(named) + QStringLiteral(" of ") + QString::number(unnamed));
            yield();
            if (slice < NamingSlice)
                break;
        }
        status_.setInfoBox(QString());
        status_.setGaugeValue(0);
    }

    status_.setArticleStatus(QStringLiteral("Removing articles with duplicate files...."));
    status_.repaint();
    bool attached = false;
    step([&] {
        articles_.attachBinaries();
        attached = true;
    });
    whole = whole && attached;
    if (attached) {
        qint64 recorded = 0;
        step([&] { recorded = articles_.attachedBinariesLastRowid(); });
        for (qint64 after = 0; after < recorded && whole; after += BinariesSlice) {
            whole = false;
            step([&] {
                counts.headersOfKnownFiles +=
                    articles_.deleteRecordedFiles(after, std::min(after + BinariesSlice, recorded));
                whole = true;
            });
            if (whole)
                yield();
        }
        step([&] { articles_.detachBinaries(); });
    }
    return stepText(QStringLiteral("Duplicate files eliminated"), whole, counts.headersOfKnownFiles);
}

Outcome HeaderCleanup::EliminateRecordedFiles()
{
    if (const std::optional<Outcome> refused = refusal())
        return *refused;
    Outcome outcome;
    if (!options_.isChecked(Options::CompareBin))
        return outcome;
    Guard step(errors_, FlushLocation);
    const RunningScope scope(running_, articles_, step);
    qint64 last = 0;
    step([&] { last = articles_.lastRowid(); });
    if (!step.left()) {
        status_.setArticleStatus(removeRecordedFiles(step, last, outcome.counts));
        status_.repaint();
    }
    if (outcome.counts.headersOfKnownFiles > 0) {
        emit notifications_.articlesChanged();
        emit notifications_.flagsChanged();
    }
    outcome.take(step);
    return outcome;
}

Outcome HeaderCleanup::SkipPartialPosts()
{
    if (const std::optional<Outcome> refused = refusal())
        return *refused;
    Outcome outcome;
    Guard step(errors_, SensingLocation);
    const RunningScope scope(running_, articles_, step);
    status_.setArticleStatus(QStringLiteral("Eliminating multi-part posts with missing sections..."));
    qint64 total = 0;
    bool listed = false;
    step([&] {
        total = articles_.startIncompleteList();
        listed = true;
    });
    status_.setGauge(0, toGauge(total + 1), 0);
    status_.repaint();

    // The rows are read in subject order, a slice at a time, each slice after
    // the last subject of the one before; a post may span two slices. The rows
    // judged complete are marked afterwards, in rowid order.
    MultiPartWalk walk;
    std::vector<ArticleStore::RowKey> complete;
    std::optional<QString> after;
    qint64 walked = 0;
    while (listed && !step.left()) {
        QList<ArticleStore::SubjectRow> rows;
        bool read = false;
        step([&] {
            rows = articles_.incompleteRows(after, SensingSlice);
            read = true;
        });
        if (!read)
            break;
        for (const ArticleStore::SubjectRow& row : rows) {
            for (const MultiPartWalk::Row& judged : walk.next({row.rowid, row.subject}))
                complete.push_back(ArticleStore::keyOf({judged.id, judged.subject}));
        }
        walked += rows.size();
        status_.setGaugeValue(toGauge(walked));
        if (rows.size() < SensingSlice)
            break;
        after = rows.last().subject;
        yield();
    }
    walk.finish();
    if (listed)
        step([&] { articles_.dropIncompleteList(); });

    std::sort(complete.begin(), complete.end(),
              [](const ArticleStore::RowKey& a, const ArticleStore::RowKey& b) { return a.rowid < b.rowid; });
    for (std::size_t from = 0; from < complete.size() && !step.left(); from += MarkingSlice) {
        const std::span<const ArticleStore::RowKey> slice(complete.data() + from,
                                                          std::min<std::size_t>(MarkingSlice, complete.size() - from));
        step([&] { outcome.counts.headersMarkedComplete += articles_.markAllParts(slice); });
        yield();
    }

    status_.setArticleStatus(QString());
    status_.setGaugeValue(0);
    status_.repaint();
    outcome.take(step);
    return outcome;
}

}  // namespace tolvane
