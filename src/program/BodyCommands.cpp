#include "program/BodyCommands.h"

#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "nntp/BodyRetrieval.h"
#include "program/OnlineCommands.h"
#include "program/SetRepair.h"

namespace tolvane {

BodyCommands::BodyCommands(BodyRetrieval& bodies, OnlineCommands& online, ArticleStore& articles,
                           StatusModel& status, ErrorHandler& errors, Notifications& notifications,
                           SetRepair& repair)
    : bodies_(bodies),
      online_(online),
      articles_(articles),
      status_(status),
      errors_(errors),
      notifications_(notifications),
      repair_(repair)
{
    online_.setRestart(Operation::Bodies, [this] { mnuRetrieveArticles_Click(); });
}

Outcome BodyCommands::mnuRetrieveArticles_Click()
{
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuRetrieveArticles_Click)"));
    // Marks that a selective retrieval left when the program ended inside it
    // belong to flagged articles: they are flagged again before all are fetched.
    if (!selecting_)
        step([&] { articles_.restoreTemporaryMarks(); });
    Outcome outcome;
    outcome.take(step);
    status_.setArticleStatus(QString());
    if (!online_.connectOnDemand(&StatusModel::setArticleStatus)) {
        outcome.take(online_.notConnected());
        return outcome;
    }
    status_.setArticleStatus(QStringLiteral("Retrieving article bodies based on submitted filter...."));
    Outcome fetched = bodies_.GetBodies();  // which has the flagged list filled anew at its end
    repairSets(fetched);
    outcome.take(fetched);
    return outcome;
}

// The par2 sets the retrieval wrote files of are verified, and repaired with
// the recovery volumes they need, fetched then.
void BodyCommands::repairSets(Outcome& fetched)
{
    const QString connectionEnds = bodies_.connectionEndsNote();  // the fetch of volumes would say its own
    const SetRepair::Repairs repairs = repair_.afterRetrieval(fetched, bodies_.heldPosts(), [this] {
        if (!online_.connectOnDemand(&StatusModel::setArticleStatus))
            return online_.notConnected();
        return bodies_.GetBodies();
    });
    if (repairs.anySet)
        status_.setArticleStatus(BodyRetrieval::bodiesStatusText(fetched) + connectionEnds
                                 + (repairs.notice.isEmpty() ? QString() : QStringLiteral("  ") + repairs.notice));
}

Outcome BodyCommands::RetrieveSelArticles(const QStringList& subjects)
{
    Guard step(errors_, QStringLiteral("Form: MainForm (RetrieveSelArticles)"));
    status_.setArticleStatus(QStringLiteral("Separating selected articles..."));
    status_.repaint();
    Outcome outcome;
    const bool separated = step.did([&] { articles_.flagOnlySubjects(subjects); });
    if (!separated) {
        // Nothing was changed: fetching now would fetch every flagged article.
        outcome.take(step);
        outcome.failed(QStringLiteral("The selected articles could not be set apart from the other flagged ones."));
        return outcome;
    }
    emit notifications_.flagsChanged();
    selecting_ = true;
    outcome.take(mnuRetrieveArticles_Click());
    selecting_ = false;
    step([&] { articles_.restoreTemporaryMarks(); });
    emit notifications_.flagsChanged();
    outcome.take(step);
    return outcome;
}

Outcome BodyCommands::mnuReadAll_Click()
{
    bodies_.ReadMode = true;
    const Outcome outcome = mnuRetrieveArticles_Click();
    bodies_.ReadMode = false;
    return outcome;
}

Outcome BodyCommands::mnuReadArticle_Click(const QStringList& subjects)
{
    bodies_.ReadMode = true;
    const Outcome outcome = RetrieveSelArticles(subjects);
    bodies_.ReadMode = false;
    return outcome;
}

void BodyCommands::articleReaderClosed()
{
    bodies_.readerClosed();
    online_.articleReaderClosed();
}

}  // namespace tolvane
