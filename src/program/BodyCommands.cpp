#include "program/BodyCommands.h"

#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "nntp/BodyRetrieval.h"
#include "program/OnlineCommands.h"

namespace tolvane {

BodyCommands::BodyCommands(BodyRetrieval& bodies, OnlineCommands& online, ArticleStore& articles,
                           StatusModel& status, ErrorHandler& errors, Notifications& notifications)
    : bodies_(bodies),
      online_(online),
      articles_(articles),
      status_(status),
      errors_(errors),
      notifications_(notifications)
{
    online_.setRestart(Operation::Bodies, [this] { mnuRetrieveArticles_Click(); });
}

void BodyCommands::mnuRetrieveArticles_Click()
{
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuRetrieveArticles_Click)"));
    // Marks that a selective retrieval left when the program ended inside it
    // belong to flagged articles: they are flagged again before all are fetched.
    if (!selecting_)
        step([&] { articles_.restoreTemporaryMarks(); });
    status_.setArticleStatus(QString());
    if (!online_.connectOnDemand(&StatusModel::setArticleStatus))
        return;
    status_.setArticleStatus(QStringLiteral("Retrieving article bodies based on submitted filter...."));
    bodies_.GetBodies();  // which has the flagged list filled anew at its end
}

void BodyCommands::RetrieveSelArticles(const QStringList& subjects)
{
    Guard step(errors_, QStringLiteral("Form: MainForm (RetrieveSelArticles)"));
    status_.setArticleStatus(QStringLiteral("Separating selected articles..."));
    status_.repaint();
    bool separated = false;
    step([&] {
        articles_.flagOnlySubjects(subjects);
        separated = true;
    });
    if (!separated)
        return;  // nothing was changed: fetching now would fetch every flagged article
    emit notifications_.flagsChanged();
    selecting_ = true;
    mnuRetrieveArticles_Click();
    selecting_ = false;
    step([&] { articles_.restoreTemporaryMarks(); });
    emit notifications_.flagsChanged();
}

void BodyCommands::mnuReadAll_Click()
{
    bodies_.ReadMode = true;
    mnuRetrieveArticles_Click();
    bodies_.ReadMode = false;
}

void BodyCommands::mnuReadArticle_Click(const QStringList& subjects)
{
    bodies_.ReadMode = true;
    RetrieveSelArticles(subjects);
    bodies_.ReadMode = false;
}

void BodyCommands::articleReaderClosed()
{
    bodies_.ReadMode = false;
    online_.articleReaderClosed();
}

}  // namespace tolvane
