#pragma once

#include "base/Outcome.h"

#include <QStringList>

namespace tolvane {

class ArticleStore;
class BodyRetrieval;
class ErrorHandler;
class Notifications;
class OnlineCommands;
class SetRepair;
class StatusModel;

// The commands that fetch flagged articles, as binaries or for reading, from
// the Online menu, the flagged list's menu and the toolbar. Selected articles
// come as their subjects.
class BodyCommands {
public:
    BodyCommands(BodyRetrieval& bodies, OnlineCommands& online, ArticleStore& articles, StatusModel& status,
                 ErrorHandler& errors, Notifications& notifications, SetRepair& repair);

    // "Retrieve All &Flagged Articles": connects on demand, fetches, lists the flagged articles anew.
    Outcome mnuRetrieveArticles_Click();
    // "Retrieve Only &Selected Articles": only the articles of `subjects`;
    // the other flagged articles stay flagged.
    Outcome RetrieveSelArticles(const QStringList& subjects);
    Outcome mnuRetrieveSelArticles_Click(const QStringList& subjects) { return RetrieveSelArticles(subjects); }
    // The read commands: the bodies go to the article reader, which the window shows first.
    Outcome mnuReadAll_Click();
    Outcome mnuReadArticle_Click(const QStringList& subjects);
    // The article reader closed: what is still to come is fetched as binaries,
    // and the log of received lines stops.
    void articleReaderClosed();

private:
    void repairSets(Outcome& fetched);

    BodyRetrieval& bodies_;
    OnlineCommands& online_;
    ArticleStore& articles_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Notifications& notifications_;
    SetRepair& repair_;
    bool selecting_ = false;  // inside a selective retrieval, whose marks are its own
};

}  // namespace tolvane
