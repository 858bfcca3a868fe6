#pragma once

#include <QtGlobal>
#include <functional>

namespace tolvane {

class ArticleStore;
class Connection;
class Databases;
class ErrorHandler;
class GroupStore;
class Notifications;
class Prompter;
class StatusModel;

// The purges of the article and newsgroup lists and the compaction of the
// three database files, with the confirmations their menu commands ask first.
class MaintenanceCommands {
public:
    MaintenanceCommands(Databases& databases, ArticleStore& articles, GroupStore& groups, Connection& connection,
                        StatusModel& status, ErrorHandler& errors, Prompter& prompter, Notifications& notifications);

    void mnuPurgeArticles_Click();
    void mnuPurgeUnflagged_Click();
    void mnuMultiSensePurge_Click();
    void mnuPurgeMask_Click();
    void mnuPurgeList_Click();
    // The groups, the articles and the binaries file in turn; a file that
    // cannot be compacted ends the command. Refused while an online operation
    // runs; otherwise `closeViewers` first closes the windows that read the
    // files (the data viewer), so that they hold none of them.
    void mnuCompact_Click(const std::function<void()>& closeViewers = {});

    void PurgeArticles();
    void PurgeUnflagged();
    void MultiSensePurge();
    // Asks for the mask itself.
    void PurgeNewsMask();
    // Asks for its confirmation itself.
    void PurgeNewsList();
    // 0 groups, 1 articles, 2 binaries. 1 when the file was compacted; 0 when
    // it was left as it was (and opened again), after telling the user why.
    qint16 CompactDatabase(int selector);

private:
    void clearInfo();

    Databases& databases_;
    ArticleStore& articles_;
    GroupStore& groups_;
    Connection& connection_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Prompter& prompter_;
    Notifications& notifications_;
};

}  // namespace tolvane
