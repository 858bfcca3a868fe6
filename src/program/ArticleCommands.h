#pragma once

#include "base/Outcome.h"
#include "filter/FilterDefinition.h"
#include "program/WorkInProgress.h"

#include <QList>
#include <optional>

namespace tolvane {

class ArticleStore;
class ErrorHandler;
class FilterEngine;
class FlaggedArticles;
class StatusModel;

// The commands of the Articles tab on the flags: submitting a filter, and
// deleting, unflagging and unflagging all on the flagged list. The commands
// on selected lines take the selected rows of the list and give the row to
// select afterwards, if any.
class ArticleCommands {
public:
    ArticleCommands(FilterEngine& engine, FlaggedArticles& flagged, ArticleStore& articles, WorkInProgress& work,
                    StatusModel& status, ErrorHandler& errors);

    // Flags what the filter matches and lists the flagged rows anew; the
    // status then tells the outcome. Allowed during online work.
    Outcome mnuSubmitFilter_Click(const FilterDefinition& filter);

    std::optional<int> DeleteSelArticles(const QList<int>& selected);
    std::optional<int> UnflagSelArticles(const QList<int>& selected);

    // Refused while an operation that works on the flagged rows runs (a body
    // retrieval, a filter run, a clean-up, a purge, the batch), as is
    // unflagging all: the status line says why, and an online one has its
    // message too.
    std::optional<int> mnuUnflagSelArticles_Click(const QList<int>& selected);
    std::optional<int> mnuPopDeleteArticles_Click(const QList<int>& selected);
    // The Delete key deletes; other keys do nothing.
    std::optional<int> FilterReturnList_KeyUp(int key, const QList<int>& selected);
    void mnuPurgeFlags_Click();

private:
    enum class Removal { Delete, Unflag };
    std::optional<int> removeSelected(Removal removal, QList<int> selected);
    bool refused(WorkInProgress::Work work);

    FilterEngine& engine_;
    FlaggedArticles& flagged_;
    ArticleStore& articles_;
    WorkInProgress& work_;
    StatusModel& status_;
    ErrorHandler& errors_;
};

}  // namespace tolvane
