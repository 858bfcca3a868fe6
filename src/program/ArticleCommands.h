#pragma once

#include "base/Outcome.h"
#include "filter/FilterDefinition.h"

#include <QList>
#include <optional>

namespace tolvane {

class ArticleStore;
class Connection;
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
    ArticleCommands(FilterEngine& engine, FlaggedArticles& flagged, ArticleStore& articles, Connection& connection,
                    StatusModel& status, ErrorHandler& errors);

    // Flags what the filter matches and lists the flagged rows anew; the
    // status then tells the outcome. Allowed during online work.
    Outcome mnuSubmitFilter_Click(const FilterDefinition& filter);

    std::optional<int> DeleteSelArticles(const QList<int>& selected);
    std::optional<int> UnflagSelArticles(const QList<int>& selected);

    // Refused with a message while bodies are retrieved, as is unflagging all.
    std::optional<int> mnuUnflagSelArticles_Click(const QList<int>& selected);
    std::optional<int> mnuPopDeleteArticles_Click(const QList<int>& selected);
    // The Delete key deletes; other keys do nothing.
    std::optional<int> FilterReturnList_KeyUp(int key, const QList<int>& selected);
    void mnuPurgeFlags_Click();

private:
    enum class Removal { Delete, Unflag };
    std::optional<int> removeSelected(Removal removal, QList<int> selected);
    bool refusedDuringBodies();

    FilterEngine& engine_;
    FlaggedArticles& flagged_;
    ArticleStore& articles_;
    Connection& connection_;
    StatusModel& status_;
    ErrorHandler& errors_;
};

}  // namespace tolvane
