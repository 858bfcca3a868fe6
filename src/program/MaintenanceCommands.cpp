#include "program/MaintenanceCommands.h"

#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/Prompter.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "db/Compaction.h"
#include "db/GroupStore.h"
#include "db/Maintenance.h"
#include "program/ClearInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <optional>

namespace tolvane {

namespace {

const char* const CompactingTexts[3] = {"Compacting NewsGroups database....", "Compacting Articles database....",
                                        "Compacting Binaries database...."};

// A database file with the log the engine keeps beside it.
qint64 sizeOnDisk(const QString& path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

QString dataSize(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// "Databases compacted: GROUPS.MDB 1.2 MB → 0.9 MB, …", then why a file was not.
QString compactionStatusText(const QStringList& sizes, const Outcome& outcome)
{
    QStringList sentences;
    if (!sizes.isEmpty())
        sentences << QStringLiteral("Databases compacted: ") + sizes.join(QStringLiteral(", ")) + u'.';
    sentences << outcome.reasons;
    return sentences.join(u' ');
}

// Made only of wildcards, with a run of any length among them: every group matches.
bool matchesEveryGroup(const QString& mask)
{
    return mask.contains(u'*') && std::all_of(mask.begin(), mask.end(), [](QChar c) { return c == u'*' || c == u'?'; });
}

}  // namespace

MaintenanceCommands::MaintenanceCommands(Databases& databases, ArticleStore& articles, GroupStore& groups,
                                         WorkInProgress& work, StatusModel& status, ErrorHandler& errors,
                                         Prompter& prompter, Notifications& notifications)
    : databases_(databases),
      articles_(articles),
      groups_(groups),
      work_(work),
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

template <class Remove>
Outcome MaintenanceCommands::purge(WorkInProgress::Work work, const QString& location, Label label,
                                   const QString& doing, Remove&& remove)
{
    const WorkInProgress::Running running(work_, work);
    Guard step(errors_, location);
    Outcome outcome;
    (status_.*label)(doing);
    status_.repaint();
    purgeStep(step, outcome, remove);
    step([&] { QCoreApplication::processEvents(); });
    outcome.take(step);
    return outcome;
}

Outcome MaintenanceCommands::PurgeArticles()
{
    if (std::optional<Outcome> refused = work_.refusal(WorkInProgress::Work::PurgeArticles))
        return *refused;
    const Outcome outcome = purge(WorkInProgress::Work::PurgeArticles, QStringLiteral("Module: SharedCode (PurgeArticles)"), &StatusModel::setArticleStatus,
                                  QStringLiteral("Purging articles...."), [&] { return articles_.removeAll(); });
    if (outcome.done())
        status_.setFilterInfo(QStringLiteral("0 articles flagged"));
    emit notifications_.flagsChanged();
    clearInfo();
    status_.setArticleStatus(purgeStatusText(QStringLiteral("All articles"), outcome));
    return outcome;
}

Outcome MaintenanceCommands::PurgeUnflagged()
{
    if (std::optional<Outcome> refused = work_.refusal(WorkInProgress::Work::PurgeUnflagged))
        return *refused;
    const Outcome outcome =
        purge(WorkInProgress::Work::PurgeUnflagged, QStringLiteral("Module: SharedCode (PurgeUnflagged)"), &StatusModel::setArticleStatus,
              QStringLiteral("Purging unflagged articles...."), [&] { return articles_.removeUnflagged(); });
    clearInfo();
    status_.setArticleStatus(purgeStatusText(QStringLiteral("Unflagged articles"), outcome));
    return outcome;
}

Outcome MaintenanceCommands::MultiSensePurge()
{
    if (std::optional<Outcome> refused = work_.refusal(WorkInProgress::Work::MultiSensePurge))
        return *refused;
    const Outcome outcome =
        purge(WorkInProgress::Work::MultiSensePurge, QStringLiteral("Module: SharedCode (MultiSensePurge)"), &StatusModel::setArticleStatus,
              QStringLiteral("Purging articles with missing parts..."), [&] { return articles_.removeIncomplete(); });
    // Flagged rows may have gone: the list is filled anew, and the article count shown anew.
    emit notifications_.flagsChanged();
    emit notifications_.articlesChanged();
    status_.setArticleStatus(purgeStatusText(QStringLiteral("Articles with missing parts"), outcome));
    return outcome;
}

Outcome MaintenanceCommands::PurgeNewsMask()
{
    const std::optional<QString> answer =
        prompter_.input(QStringLiteral("Please enter a mask for the delete.\nFor example: alt.* will remove all of "
                                       "the alt newsgroup tree."),
                        QStringLiteral("Enter Delete Mask"), QString());
    const QString mask = answer.value_or(QString()).trimmed();
    if (mask.isEmpty())
        return {};
    if (matchesEveryGroup(mask)) {
        prompter_.message(QStringLiteral("The mask %1 matches every newsgroup, so nothing was purged.  To purge the "
                                         "whole list, choose All NewsGroups from the Purge menu of the NewsGroups "
                                         "menu.")
                              .arg(mask));
        Outcome refused;
        refused.failed(QStringLiteral("The mask %1 matches every newsgroup.").arg(mask));
        return refused;
    }
    // Asked after the mask: the wait for it lets other work start.
    if (std::optional<Outcome> refused = work_.refusal(WorkInProgress::Work::PurgeNewsMask))
        return *refused;
    const Outcome outcome =
        purge(WorkInProgress::Work::PurgeNewsMask, QStringLiteral("Module: SharedCode (PurgeNewsMask)"), &StatusModel::setGroupStatus,
              QStringLiteral("Purging NewsGroups that match the submitted mask...."),
              [&] { return groups_.removeMatching(mask); });
    emit notifications_.newsGroupsChanged();
    status_.setGroupStatus(purgeStatusText(QStringLiteral("NewsGroups matching %1").arg(mask), outcome));
    return outcome;
}

Outcome MaintenanceCommands::PurgeNewsList()
{
    const auto answer = prompter_.question(
        QStringLiteral("Purging the NewsGroup list is not recoverable.  You will need to retrieve a new NewsGroup "
                       "list, and re-subscribe to all of your groups after this operation.  Do you wish to proceed?"),
        QStringLiteral("Confirm Purge NewsGroup List"), Prompter::Buttons::YesNo, Prompter::Icon::Exclamation,
        Prompter::Answer::No);
    if (answer != Prompter::Answer::Yes)
        return {};
    if (std::optional<Outcome> refused = work_.refusal(WorkInProgress::Work::PurgeNewsList))
        return *refused;
    const Outcome outcome = purge(WorkInProgress::Work::PurgeNewsList, QStringLiteral("Module: SharedCode (PurgeNewsList)"), &StatusModel::setGroupStatus,
                                  QStringLiteral("Purging NewsGroup list...."), [&] { return groups_.removeAll(); });
    emit notifications_.newsGroupsChanged();
    status_.setGroupStatus(purgeStatusText(QStringLiteral("All newsgroups"), outcome));
    return outcome;
}

Outcome MaintenanceCommands::mnuCompact_Click(const std::function<void()>& closeViewers)
{
    // The writers of an operation hold the files open, and it would store its
    // rows into a file about to be replaced.
    if (std::optional<Outcome> refused = work_.refusal(WorkInProgress::Work::Compact)) {
        if (work_.onlineRuns())
            prompter_.message(
                QStringLiteral("Tolvane cannot compact its databases during an online retrieval process.  Stop the "
                               "online process, or let it finish, and then compact the databases."),
                QStringLiteral("Online Compaction Not Supported"), Prompter::Icon::None);
        return *refused;
    }
    const WorkInProgress::Running running(work_, WorkInProgress::Work::Compact);
    Outcome outcome;
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuCompact_Click)"));
    QStringList sizes;
    if (!closeViewers || step.did(closeViewers)) {
        for (int selector = Databases::Groups; selector <= Databases::Binaries && outcome.done(); ++selector) {
            const QString path = databases_.path(static_cast<Databases::File>(selector));
            const qint64 before = sizeOnDisk(path);
            Outcome file;
            if (!step.did([&] { file = CompactDatabase(selector); }))
                file.failed(QString());
            outcome.take(file);
            if (file.done())
                sizes << QStringLiteral("%1 %2 \u2192 %3")
                             .arg(QFileInfo(path).fileName(), dataSize(before), dataSize(sizeOnDisk(path)));
        }
    }
    outcome.take(step);
    status_.setCurrentStatus(compactionStatusText(sizes, outcome));
    status_.repaint();
    return outcome;
}

Outcome MaintenanceCommands::CompactDatabase(int selector)
{
    Outcome outcome;
    if (selector < Databases::Groups || selector > Databases::Binaries) {
        outcome.failed(QStringLiteral("There is no database file %1.").arg(selector));
        return outcome;
    }
    const auto file = static_cast<Databases::File>(selector);
    Guard step(errors_, QStringLiteral("Module: SharedCode (CompactDatabase)"));
    step([&] {
        status_.setCurrentStatus(QString::fromLatin1(CompactingTexts[file]));
        status_.repaint();
    });
    std::optional<Failure> failure;
    const bool compacted = step.did([&] {
        try {
            compactFile(databases_, file);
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
    outcome.take(step);
    if (compacted)
        return outcome;
    outcome.failed(QStringLiteral("The %1 database was not compacted; it is kept as it was.")
                       .arg(Databases::tableName(file)));
    // A full disk has had its own message.
    if (failure && failure->number() != Err::DiskFull)
        prompter_.message(QStringLiteral("The %1 database could not be compacted: %2\nIt was kept as it was.")
                              .arg(Databases::tableName(file), failure->description()));
    return outcome;
}

}  // namespace tolvane
