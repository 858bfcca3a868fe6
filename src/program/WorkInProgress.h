#pragma once

#include "base/Outcome.h"

#include <QList>
#include <optional>

namespace tolvane {

class Connection;
class DecodeRun;
class HeaderCleanup;
class StatusModel;

// What runs now, and whether a command may run inside it. The operations let
// the event loop run while they wait (for the network, between slices, between
// files), so a command chosen meanwhile would run in the middle of them: one
// that touches what the running operation works on is refused, its outcome
// failed and the status line saying what runs and what was not run.
class WorkInProgress {
public:
    // The commands that are asked for, and the local work that marks itself running.
    enum class Work {
        PurgeArticles,
        PurgeUnflagged,
        MultiSensePurge,
        PurgeNewsMask,
        PurgeNewsList,
        DecodeAll,
        Compact,
        DeleteFlagged,
        UnflagFlagged,
        UnflagAll,
        EditArticles,
        EditGroups,
        EditBinaries,
        ApplyFilter,
        OpenNzb,
        SaveNzb,
    };

    WorkInProgress(Connection& connection, DecodeRun& decoder, HeaderCleanup& cleanup, StatusModel& status);

    // Empty when the work may run now; else its refused outcome, told in the status line.
    std::optional<Outcome> refusal(Work work);
    // Whether an online operation runs (its refusals have a message of their own too).
    bool onlineRuns() const;

    // Marks local work as running for as long as it lives.
    class Running {
    public:
        Running(WorkInProgress& progress, Work work) : progress_(progress) { progress_.local_.append(work); }
        ~Running() { progress_.local_.removeLast(); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        WorkInProgress& progress_;
    };

private:
    // What runs that touches what `work` touches, as "new headers are being retrieved"; empty when nothing.
    QString conflictWith(Work work) const;

    Connection& connection_;
    DecodeRun& decoder_;
    HeaderCleanup& cleanup_;
    StatusModel& status_;
    QList<Work> local_;
};

}  // namespace tolvane
