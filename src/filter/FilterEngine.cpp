#include "filter/FilterEngine.h"

#include "base/Guard.h"
#include "base/Options.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "filter/FilterQuery.h"
#include "filter/FlaggedArticles.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <optional>

namespace tolvane {

namespace {

const QString NewHeadersKey = QStringLiteral("NewHeaders");
const QString Location = QStringLiteral("Module: SharedCode (ProcessNewHeaders)");
constexpr int GaugeSteps = 1000;

// Rowids per flagging transaction: grown or shrunk so that one takes about
// this long, short enough for the window to paint in time and for a header
// retrieval writing meanwhile to get its turn.
constexpr qint64 FirstSpan = 4096;
constexpr qint64 SmallestSpan = 256;
constexpr qint64 LargestSpan = qint64(1) << 24;
constexpr qint64 SpanMs = 20;

int gaugeValue(qint64 done, qint64 total)
{
    return total <= 0 ? 0 : static_cast<int>(done * GaugeSteps / total);
}

// The clean-up before a filter is a part of its run: when it fails, the
// filter still runs, so the run is partly done.
void takeCleanUp(Outcome& run, const Outcome& cleanUp)
{
    run.counts += cleanUp.counts;
    if (cleanUp.done())
        return;
    run.partly(QStringLiteral("The header clean-up was not done whole."));
    for (const QString& reason : cleanUp.reasons)
        run.partly(reason);
}

}  // namespace

QString filterStatusText(const Outcome& outcome)
{
    const qint64 flagged = outcome.counts.articlesFlagged;
    const QString counted =
        flagged == 1 ? QStringLiteral("1 article flagged.") : QStringLiteral("%1 articles flagged.").arg(flagged);
    if (outcome.done())
        return QStringLiteral("Operation complete: ") + counted;
    const QString head = outcome.end == Outcome::End::Failed ? QStringLiteral("The filter did not run: ")
                                                              : QStringLiteral("Filter run only in part: ") + counted + u' ';
    return head + outcome.reasons.join(u' ');
}

FilterEngine::FilterEngine(ArticleStore& articles, Settings& settings, Options& options, StatusModel& status,
                           ErrorHandler& errors, FlaggedArticles& flagged)
    : articles_(articles), settings_(settings), options_(options), status_(status), errors_(errors), flagged_(flagged)
{
}

void FilterEngine::letWindowPaint()
{
    status_.repaint();
    // Paint and socket events run; the user's clicks and keys wait until the work is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

Outcome FilterEngine::runPendingCleanUp()
{
    Guard step(errors_, Location);
    Outcome outcome;
    // True when the clean-up did its work, at least in part.
    const auto run = [&](const std::function<Outcome()>& cleanUp) {
        Outcome part;
        if (!step.did([&] { part = cleanUp(); }))
            return false;
        outcome.take(part);
        return part.end != Outcome::End::Failed;
    };
    bool pending = false;
    step([&] { pending = settings_.value(NewHeadersKey) == QLatin1String("1"); });
    if (!pending) {
        if (eliminateRecordedFiles)
            run(eliminateRecordedFiles);
    } else if (flushExtraHeaders && run(flushExtraHeaders)) {
        if (options_.isChecked(Options::MultiSense) && skipPartialPosts)
            run(skipPartialPosts);
        step([&] { settings_.setValue(NewHeadersKey, QStringLiteral("0")); });
    }
    outcome.take(step);
    return outcome;
}

Outcome FilterEngine::ProcessNewHeaders(const FilterDefinition& filter)
{
    status_.repaint();
    Outcome outcome;
    takeCleanUp(outcome, runPendingCleanUp());

    Guard step(errors_, Location);
    status_.setGauge(0, 7, 0);
    status_.setArticleStatus(QStringLiteral("Processing header filter...."));
    status_.repaint();
    const FilterQuery query = buildFilterQuery(filter, options_.isChecked(Options::MultiSense));
    status_.setGaugeValue(7);

    ArticleStore::RowidSpan rows;
    std::optional<ArticleStore::MatchFlagging> flagging;
    step([&] { rows = articles_.rowidSpan(); });
    step([&] { flagging.emplace(articles_.flagMatches(query.condition, query.patterns)); });
    qint64 flaggedNow = 0;
    if (flagging && rows.last >= rows.first) {
        status_.setGauge(0, GaugeSteps, 0);
        status_.setArticleStatus(QStringLiteral("Flagging matching articles for retrieval...."));
        status_.setFilterInfo(QStringLiteral("Flagging 0"));
        letWindowPaint();
        const qint64 total = rows.last - rows.first + 1;
        qint64 span = FirstSpan;
        QElapsedTimer sincePainted;
        sincePainted.start();
        for (qint64 first = rows.first; first <= rows.last && !step.left();) {
            const qint64 last = std::min(rows.last, first + span - 1);
            QElapsedTimer clock;
            clock.start();
            step([&] { flaggedNow += flagging->flag(first, last); });
            const qint64 ms = clock.elapsed();
            if (ms < SpanMs / 2)
                span = std::min(LargestSpan, span * 2);
            else if (ms > SpanMs * 2)
                span = std::max(SmallestSpan, span * SpanMs / ms);
            first = last + 1;
            if (sincePainted.elapsed() >= paintEveryMs) {
                status_.setGaugeValue(gaugeValue(first - rows.first, total));
                status_.setFilterInfo(QStringLiteral("Flagging ") + QString::number(flaggedNow));
                letWindowPaint();
                sincePainted.restart();
            }
        }
    }
    outcome.counts.articlesFlagged = flaggedNow;
    outcome.take(step);
    if (!flagging)
        outcome.failed(QStringLiteral("The filter could not be run on the articles."));
    status_.setGaugeValue(0);
    status_.setArticleStatus(filterStatusText(outcome));
    status_.setFilterInfo(QString());
    return outcome;
}

void FilterEngine::FillFilterList()
{
    // A fill asked for while one lets the window paint runs once that one is done.
    if (filling_) {
        fillAgain_ = true;
        return;
    }
    filling_ = true;
    do {
        fillAgain_ = false;
        Guard step(errors_, QStringLiteral("Module: SharedCode (FillFilterList)"));
        status_.setArticleStatus(QStringLiteral("Compiling list of flagged articles...."));
        flagged_.clear();
        step([&] { status_.setArticleData(QString::number(articles_.count()) + QStringLiteral(" total articles")); });
        std::vector<FlaggedArticles::Article> lines;
        QElapsedTimer sincePainted;
        sincePainted.start();
        step([&] {
            lines.clear();
            QString group;  // one copy of a group's name for all its lines
            articles_.forEachFlagged([&](const ArticleStore::FlaggedRow& row) {
                if (row.newsGroup != group)
                    group = row.newsGroup;
                lines.push_back({row.subject, group, row.byteSize, row.retrieved});
                if (sincePainted.elapsed() >= paintEveryMs) {
                    letWindowPaint();
                    sincePainted.restart();
                }
            });
        });
        const int count = static_cast<int>(lines.size());
        flagged_.setArticles(std::move(lines));
        status_.setArticleStatus(QString());
        status_.setFilterInfo(QString::number(count) + QStringLiteral(" articles flagged"));
    } while (fillAgain_);
    filling_ = false;
}

void FilterEngine::refillFlaggedList()
{
    const QString shown = status_.articleStatus();
    FillFilterList();
    status_.setArticleStatus(shown);
}

void FilterEngine::FlushOldFilter()
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (FlushOldFilter)"));
    status_.setArticleStatus(QStringLiteral("Flushing out previously filtered articles...."));
    step([&] { articles_.unflagAll(); });
}

}  // namespace tolvane
