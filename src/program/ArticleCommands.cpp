#include "program/ArticleCommands.h"

#include "base/ErrorHandler.h"
#include "base/Guard.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "filter/FilterEngine.h"
#include "filter/FlaggedArticles.h"

#include <QStringList>

#include <algorithm>

namespace tolvane {

ArticleCommands::ArticleCommands(FilterEngine& engine, FlaggedArticles& flagged, ArticleStore& articles,
                                 WorkInProgress& work, StatusModel& status, ErrorHandler& errors)
    : engine_(engine), flagged_(flagged), articles_(articles), work_(work), status_(status), errors_(errors)
{
}

Outcome ArticleCommands::mnuSubmitFilter_Click(const FilterDefinition& filter)
{
    Outcome outcome;
    {
        const WorkInProgress::Running running(work_, WorkInProgress::Work::ApplyFilter);
        outcome = engine_.ProcessNewHeaders(filter);
    }
    engine_.FillFilterList();
    status_.setArticleStatus(filterStatusText(outcome));
    return outcome;
}

bool ArticleCommands::refused(WorkInProgress::Work work)
{
    // A body retrieval walks the flagged rows: they must stay as they are meanwhile.
    if (!work_.refusal(work))
        return false;
    if (work_.onlineRuns())
        errors_.msgDeleteProblem();
    return true;
}

std::optional<int> ArticleCommands::removeSelected(Removal removal, QList<int> selected)
{
    const bool deleting = removal == Removal::Delete;
    Guard step(errors_, deleting ? QStringLiteral("Form: MainForm (DeleteSelArticles)")
                                 : QStringLiteral("Form: MainForm (UnflagSelArticles)"));
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    selected.removeIf([&](int row) { return row < 0 || row >= flagged_.count(); });

    status_.setAnimationMode(2);
    status_.setArticleStatus(deleting ? QStringLiteral("Deleting selected Articles...")
                                      : QStringLiteral("Unflagging selected Articles..."));
    status_.repaint();
    QStringList subjects;
    subjects.reserve(selected.size());
    for (int row : std::as_const(selected))
        subjects.append(flagged_.article(row).subject);
    // One transaction for all the lines: a failure leaves every row and every line as it was.
    bool removed = false;
    step([&] {
        if (deleting)
            articles_.deleteSubjects(subjects);
        else
            articles_.unflagSubjects(subjects);
        removed = !selected.isEmpty();
    });
    if (removed)
        flagged_.removeLines(selected);

    status_.setArticleStatus(QString());
    status_.setFilterInfo(QString::number(flagged_.count()) + QStringLiteral(" articles flagged"));
    step([&] { status_.setArticleData(QString::number(articles_.count()) + QStringLiteral(" total articles")); });
    status_.setAnimationMode(0);
    if (!removed)
        return std::nullopt;
    // The line after the last one removed now stands where that one stood.
    const int next = selected.last() - static_cast<int>(selected.size() - 1);
    return next < flagged_.count() ? std::optional<int>(next) : std::nullopt;
}

std::optional<int> ArticleCommands::DeleteSelArticles(const QList<int>& selected)
{
    return removeSelected(Removal::Delete, selected);
}

std::optional<int> ArticleCommands::UnflagSelArticles(const QList<int>& selected)
{
    return removeSelected(Removal::Unflag, selected);
}

std::optional<int> ArticleCommands::mnuUnflagSelArticles_Click(const QList<int>& selected)
{
    if (refused(WorkInProgress::Work::UnflagFlagged))
        return std::nullopt;
    return UnflagSelArticles(selected);
}

std::optional<int> ArticleCommands::mnuPopDeleteArticles_Click(const QList<int>& selected)
{
    if (refused(WorkInProgress::Work::DeleteFlagged))
        return std::nullopt;
    return DeleteSelArticles(selected);
}

std::optional<int> ArticleCommands::FilterReturnList_KeyUp(int key, const QList<int>& selected)
{
    if (key != Qt::Key_Delete || refused(WorkInProgress::Work::DeleteFlagged))
        return std::nullopt;
    return DeleteSelArticles(selected);
}

void ArticleCommands::mnuPurgeFlags_Click()
{
    if (refused(WorkInProgress::Work::UnflagAll))
        return;
    engine_.FlushOldFilter();
    flagged_.clear();
    status_.repaint();
    engine_.FillFilterList();
}

}  // namespace tolvane
