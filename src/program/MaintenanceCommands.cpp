#include "program/MaintenanceCommands.h"

#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/Prompter.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "db/Compaction.h"
#include "db/GroupStore.h"
#include "nntp/Connection.h"
#include "program/ClearInfo.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

namespace tolvane {

namespace {

const char* const CompactingTexts[3] = {"Compacting NewsGroups database....", "Compacting Articles database....",
                                        "Compacting Binaries database...."};

// Made only of wildcards, with a run of any length among them: every group matches.
bool matchesEveryGroup(const QString& mask)
{
    return mask.contains(u'*') && std::all_of(mask.begin(), mask.end(), [](QChar c) { return c == u'*' || c == u'?'; });
}

}  // namespace

MaintenanceCommands::MaintenanceCommands(Databases& databases, ArticleStore& articles, GroupStore& groups,
                                         Connection& connection, StatusModel& status, ErrorHandler& errors,
                                         Prompter& prompter, Notifications& notifications)
    : databases_(databases),
      articles_(articles),
      groups_(groups),
      connection_(connection),
      status_(status),
      errors_(errors),
      prompter_(prompter),
      notifications_(notifications)
{
}

void MaintenanceCommands::clearInfo()
{
    ClearInfo(status_, articles_, errors_);
}

void MaintenanceCommands::mnuPurgeArticles_Click()
{
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuPurgeArticles_Click)"));
    const auto answer = prompter_.question(
        QStringLiteral("This will delete ALL of the articles that are currently stored in the Tolvane database.  "
                       "Do you still wish to continue?"),
        QStringLiteral("Confirm Purge All Articles"), Prompter::Buttons::OkCancel, Prompter::Icon::Question,
        Prompter::Answer::Cancel);
    if (answer == Prompter::Answer::Ok)
        step([&] { PurgeArticles(); });
}

void MaintenanceCommands::mnuPurgeUnflagged_Click()
{
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuPurgeUnflagged_Click)"));
    const auto answer = prompter_.question(
        QStringLiteral("This will delete ALL of the articles that are not flagged for download in the Tolvane "
                       "database.  Do you still wish to continue?"),
        QStringLiteral("Confirm Purge All Unflagged Articles"), Prompter::Buttons::OkCancel, Prompter::Icon::Question,
        Prompter::Answer::Cancel);
    if (answer == Prompter::Answer::Ok)
        step([&] { PurgeUnflagged(); });
}

void MaintenanceCommands::mnuMultiSensePurge_Click()
{
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuMultiSensePurge_Click)"));
    step([&] { MultiSensePurge(); });
}

void MaintenanceCommands::mnuPurgeMask_Click()
{
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuPurgeMask_Click)"));
    step([&] { PurgeNewsMask(); });
}

void MaintenanceCommands::mnuPurgeList_Click()
{
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuPurgeList_Click)"));
    step([&] { PurgeNewsList(); });
}

// A status text is emptied only after the purge: a failure leaves the handler's word on it.
void MaintenanceCommands::PurgeArticles()
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (PurgeArticles)"));
    bool purged = false;
    step([&] {
        status_.setArticleStatus(QStringLiteral("Purging articles...."));
        status_.repaint();
    });
    step([&] {
        articles_.removeAll();
        purged = true;
    });
    step([&] { QCoreApplication::processEvents(); });
    if (purged) {
        status_.setArticleStatus(QString());
        status_.setFilterInfo(QStringLiteral("0 articles flagged"));
    }
    emit notifications_.flagsChanged();
    clearInfo();
}

void MaintenanceCommands::PurgeUnflagged()
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (PurgeUnflagged)"));
    bool purged = false;
    step([&] {
        status_.setArticleStatus(QStringLiteral("Purging unflagged articles...."));
        status_.repaint();
    });
    step([&] {
        articles_.removeUnflagged();
        purged = true;
    });
    step([&] { QCoreApplication::processEvents(); });
    if (purged)
        status_.setArticleStatus(QString());
    clearInfo();
}

void MaintenanceCommands::MultiSensePurge()
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (MultiSensePurge)"));
    bool purged = false;
    step([&] {
        status_.setArticleStatus(QStringLiteral("Purging articles with missing parts..."));
        status_.repaint();
    });
    step([&] {
        articles_.removeIncomplete();
        purged = true;
    });
    step([&] { QCoreApplication::processEvents(); });
    // Flagged rows may have gone: the list is filled anew, and the article count shown anew.
    emit notifications_.flagsChanged();
    emit notifications_.articlesChanged();
    if (purged)
        status_.setArticleStatus(QString());
}

void MaintenanceCommands::PurgeNewsMask()
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (PurgeNewsMask)"));
    const std::optional<QString> answer =
        prompter_.input(QStringLiteral("Please enter a mask for the delete.\nFor example: alt.* will remove all of "
                                       "the alt newsgroup tree."),
                        QStringLiteral("Enter Delete Mask"), QString());
    const QString mask = answer.value_or(QString()).trimmed();
    if (mask.isEmpty())
        return;
    if (matchesEveryGroup(mask)) {
        prompter_.message(QStringLiteral("The mask %1 matches every newsgroup, so nothing was purged.  To purge the "
                                         "whole list, choose All NewsGroups from the Purge menu of the NewsGroups "
                                         "menu.")
                              .arg(mask));
        return;
    }
    step([&] {
        status_.setGroupStatus(QStringLiteral("Purging NewsGroups that match the submitted mask...."));
        status_.repaint();
    });
    step([&] { groups_.removeMatching(mask); });
    step([&] { QCoreApplication::processEvents(); });
    emit notifications_.newsGroupsChanged();
}

void MaintenanceCommands::PurgeNewsList()
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (PurgeNewsList)"));
    const auto answer = prompter_.question(
        QStringLiteral("Purging the NewsGroup list is not recoverable.  You will need to retrieve a new NewsGroup "
                       "list, and re-subscribe to all of your groups after this operation.  Do you wish to proceed?"),
        QStringLiteral("Confirm Purge NewsGroup List"), Prompter::Buttons::YesNo, Prompter::Icon::Exclamation,
        Prompter::Answer::No);
    if (answer != Prompter::Answer::Yes)
        return;
    bool purged = false;
    step([&] {
        status_.setGroupStatus(QStringLiteral("Purging NewsGroup list...."));
        status_.repaint();
    });
    step([&] {
        groups_.removeAll();
        purged = true;
    });
    step([&] { QCoreApplication::processEvents(); });
    emit notifications_.newsGroupsChanged();
    if (purged)
        status_.setGroupStatus(QString());
}

void MaintenanceCommands::mnuCompact_Click(const std::function<void()>& closeViewers)
{
    // The writers of an online operation hold the files open, and it would
    // store its rows into a file about to be replaced.
    if (connection_.ActiveOperation != Operation::None) {
        prompter_.message(QStringLiteral("Tolvane cannot compact its databases during an online retrieval process.  "
                                         "Stop the online process, or let it finish, and then compact the databases."),
                          QStringLiteral("Online Compaction Not Supported"), Prompter::Icon::None);
        return;
    }
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuCompact_Click)"));
    if (closeViewers && !step(closeViewers))
        return;
    for (int selector = Databases::Groups; selector <= Databases::Binaries; ++selector) {
        qint16 done = 0;
        step([&] { done = CompactDatabase(selector); });
        if (done != 1)
            return;
    }
}

qint16 MaintenanceCommands::CompactDatabase(int selector)
{
    if (selector < Databases::Groups || selector > Databases::Binaries)
        return 0;
    const auto file = static_cast<Databases::File>(selector);
    Guard step(errors_, QStringLiteral("Module: SharedCode (CompactDatabase)"));
    step([&] {
        status_.setCurrentStatus(QString::fromLatin1(CompactingTexts[file]));
        status_.repaint();
    });
    bool compacted = false;
    std::optional<Failure> failure;
    step([&] {
        try {
            compactFile(databases_, file);
            compacted = true;
        } catch (const Failure& f) {
            failure = f;
            throw;
        }
    });
    step([&] { QCoreApplication::processEvents(); });
    // Whatever happened, every connection to the file was closed and opened
    // again: the windows that read it bind themselves anew.
    if (file == Databases::Groups) {
        emit notifications_.newsGroupsChanged();
    } else if (file == Databases::Articles) {
        emit notifications_.articlesChanged();
        emit notifications_.flagsChanged();
    }
    if (compacted) {
        status_.setCurrentStatus(QString());
        status_.repaint();
        return 1;
    }
    status_.setCurrentStatus(QStringLiteral("The %1 database was not compacted.").arg(Databases::tableName(file)));
    // A full disk has had its own message.
    if (failure && failure->number() != Err::DiskFull)
        prompter_.message(QStringLiteral("The %1 database could not be compacted: %2\nIt was kept as it was.")
                              .arg(Databases::tableName(file), failure->description()));
    return 0;
}

}  // namespace tolvane
