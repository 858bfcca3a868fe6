#pragma once

#include "base/Outcome.h"
#include "program/WorkInProgress.h"

#include <QtGlobal>
#include <functional>

namespace tolvane {

class ArticleStore;
class Databases;
class ErrorHandler;
class GroupStore;
class Notifications;
class Prompter;
class StatusModel;

// The purges of the article and newsgroup lists and the compaction of the
// three database files, with the confirmations their menu commands ask first.
// Each purge's outcome counts the rows it removed (rowsRemoved), and its
// status label ends telling it (purgeStatusText).
class MaintenanceCommands {
public:
    MaintenanceCommands(Databases& databases, ArticleStore& articles, GroupStore& groups, WorkInProgress& work,
                        StatusModel& status, ErrorHandler& errors, Prompter& prompter, Notifications& notifications);

    void mnuPurgeArticles_Click();
    void mnuPurgeUnflagged_Click();
    void mnuMultiSensePurge_Click();
    void mnuPurgeMask_Click();
    void mnuPurgeList_Click();
    // The groups, the articles and the binaries file in turn; a file that
    // cannot be compacted ends the command. Refused (failed) while any
    // operation runs; otherwise `closeViewers` first closes the windows that
    // read the files (the data viewer), so that they hold none of them. The
    // status ends with each file's size before and after.
    Outcome mnuCompact_Click(const std::function<void()>& closeViewers = {});

    // Each purge is refused (failed, nothing purged) while an operation that
    // works on its rows runs.
    Outcome PurgeArticles();
    Outcome PurgeUnflagged();
    Outcome MultiSensePurge();
    // Asks for the mask itself; an empty answer purges nothing and is done.
    Outcome PurgeNewsMask();
    // Asks for its confirmation itself; No purges nothing and is done.
    Outcome PurgeNewsList();
    // 0 groups, 1 articles, 2 binaries. Done when the file was compacted;
    // failed when it was left as it was (and opened again), after telling the
    // user why.
    Outcome CompactDatabase(int selector);

private:
    void clearInfo();
    using Label = void (StatusModel::*)(const QString&);
    // One purge statement with `doing` in the label meanwhile; the caller
    // tells the outcome once the windows are refreshed.
    template <class Remove>
    Outcome purge(WorkInProgress::Work work, const QString& location, Label label, const QString& doing,
                  Remove&& remove);

    Databases& databases_;
    ArticleStore& articles_;
    GroupStore& groups_;
    WorkInProgress& work_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Prompter& prompter_;
    Notifications& notifications_;
};

}  // namespace tolvane
