#include "filter/HeaderCleanup.h"

#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/Options.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "filter/MultiPartWalk.h"
#include "filter/SubjectFile.h"

#include <QCoreApplication>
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

QString fileNameOf(const QString& subject)
{
    const QString name = ParseSubjectFile(SubjectFileMode::Cleanup, subject);
    return name.isEmpty() ? QStringLiteral("no_name.tmp") : name;
}

}  // namespace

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

qint16 HeaderCleanup::FlushExtraHeaders()
{
    if (running_)
        return 0;
    Guard step(errors_, FlushLocation);
    const RunningScope scope(running_, articles_, step);
    qint64 deleted = 0;
    // Rows stored while the clean-up runs (a header retrieval may be running)
    // are left to the next clean-up.
    qint64 last = 0;
    step([&] { last = articles_.lastRowid(); });

    if (options_.isChecked(Options::ExtraFlush) && !step.left()) {
        status_.setArticleStatus(QStringLiteral("Flushing out extraneous articles...."));
        status_.repaint();
        const QStringList patterns{QStringLiteral("*RE:*"), QStringLiteral("*REQ*"), QStringLiteral("*TEST*"),
                                   QStringLiteral("*IGNORE*")};
        for (qint64 after = 0; after < last; after += FlushSlice) {
            bool done = false;
            step([&] {
                deleted += articles_.deleteSubjectsLike(patterns, after, std::min(after + FlushSlice, last));
                done = true;
            });
            if (!done)
                break;  // the handler has had its say; the next slices would fail the same way
            yield();
        }
    }

    if (options_.isChecked(Options::CompareBin) && !step.left()) {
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
                if (slice < 0)
                    break;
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
        if (attached) {
            qint64 recorded = 0;
            step([&] { recorded = articles_.attachedBinariesLastRowid(); });
            for (qint64 after = 0; after < recorded; after += BinariesSlice) {
                bool done = false;
                step([&] {
                    deleted += articles_.deleteRecordedFiles(after, std::min(after + BinariesSlice, recorded));
                    done = true;
                });
                if (!done)
                    break;
                yield();
            }
            step([&] { articles_.detachBinaries(); });
        }
        status_.setArticleStatus(QStringLiteral("Duplicate files eliminated."));
        status_.repaint();
    }

    if (deleted > 0) {
        emit notifications_.articlesChanged();
        emit notifications_.flagsChanged();  // flagged rows may have gone too
    }
    return 1;
}

qint16 HeaderCleanup::SkipPartialPosts()
{
    if (running_)
        return 0;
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
        step([&] { articles_.markAllParts(slice); });
        yield();
    }

    status_.setArticleStatus(QString());
    status_.setGaugeValue(0);
    status_.repaint();
    return 1;
}

}  // namespace tolvane
