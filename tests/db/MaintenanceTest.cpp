// The purges of the Articles and NewsGroups tables, as their menu commands run them.

#include "db/Sql.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

struct Started {
    Started()
    {
        t->databases.CreateNewDatabase(t->errors);
        t->databases.open(t->errors, "Module: SharedCode (InitMainForm)");
    }

    QStringList column(QSqlDatabase& db, const QString& select)
    {
        QSqlQuery query = sql::exec(db, select);
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        return values;
    }
    QStringList subjects() { return column(t->databases.ArticlesDb(), "SELECT Subject FROM Articles ORDER BY 1"); }
    QStringList groups() { return column(t->databases.GroupsDb(), "SELECT NewsGroup FROM NewsGroups ORDER BY 1"); }

    TestProgram t;
};

// One header of each kind the purges tell apart: its subject, flag and parts mark.
const struct {
    const char* subject;
    QVariant download;
    QVariant allParts;
} Headers[] = {
    {"flagged", "Y", 1},         {"flagged, parts missing", "Y", 0}, {"unflagged", "N", 1},
    {"being fetched", "T", 1},   {"never filtered", QVariant(), 0},  {"parts not known", QVariant(), QVariant()},
};

}  // namespace

TEST(ArticlePurges, EachRemovesItsRowsOnlyAfterItsConfirmation)
{
    using Command = void (MaintenanceCommands::*)();
    const struct {
        const char* name;
        Command command;
        std::optional<Prompter::Answer> answer;  // none: no question asked
        QString title;
        QStringList remaining;
        QString filterInfo;
        QString status;  // the outcome, with the rows it removed
    } cases[] = {
        {"all, OK", &MaintenanceCommands::mnuPurgeArticles_Click, Prompter::Answer::Ok, "Confirm Purge All Articles",
         {}, "0 articles flagged", "All articles purged: 6 removed."},
        {"all, Cancel", &MaintenanceCommands::mnuPurgeArticles_Click, Prompter::Answer::Cancel,
         "Confirm Purge All Articles",
         {"being fetched", "flagged", "flagged, parts missing", "never filtered", "parts not known", "unflagged"}, "",
         ""},
        {"unflagged, OK", &MaintenanceCommands::mnuPurgeUnflagged_Click, Prompter::Answer::Ok,
         "Confirm Purge All Unflagged Articles", {"flagged", "flagged, parts missing"}, "",
         "Unflagged articles purged: 4 removed."},
        {"unflagged, default answer", &MaintenanceCommands::mnuPurgeUnflagged_Click, std::nullopt,
         "Confirm Purge All Unflagged Articles",
         {"being fetched", "flagged", "flagged, parts missing", "never filtered", "parts not known", "unflagged"}, "",
         ""},
        {"missing parts", &MaintenanceCommands::mnuMultiSensePurge_Click, std::nullopt, "",
         {"being fetched", "flagged", "parts not known", "unflagged"}, "1 articles flagged",  // the list filled anew
         "Articles with missing parts purged: 2 removed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Started s;
        for (const auto& h : Headers)
            sql::exec(s.t->databases.ArticlesDb(),
                      "INSERT INTO Articles (Subject, Download, AllParts) VALUES (?, ?, ?)",
                      {h.subject, h.download, h.allParts});
        QSignalSpy flags(&s.t->notifications, &Notifications::flagsChanged);
        if (c.answer)
            s.t.prompter.answers.push_back(*c.answer);

        (s.t->maintenance.*c.command)();

        EXPECT_EQ(s.subjects(), c.remaining);
        if (c.title.isEmpty()) {
            EXPECT_TRUE(s.t.prompter.shown.isEmpty());
        } else {
            ASSERT_EQ(s.t.prompter.shown.size(), 1);
            EXPECT_EQ(s.t.prompter.shown[0].title, c.title);
            EXPECT_TRUE(s.t.prompter.shown[0].text.contains("Tolvane database"))
                << s.t.prompter.shown[0].text.toStdString();
        }
        EXPECT_EQ(s.t->status.articleStatus(), c.status);
        EXPECT_EQ(s.t->status.filterInfo(), c.filterInfo);
        const bool ran = c.remaining.size() < int(std::size(Headers));
        // The flagged list fills anew after a purge that may take flagged rows.
        EXPECT_EQ(flags.count(), ran && c.command != &MaintenanceCommands::mnuPurgeUnflagged_Click ? 1 : 0);
        if (ran && c.command != &MaintenanceCommands::mnuMultiSensePurge_Click) {
            EXPECT_EQ(s.t->status.articleData(), QString("%1 total articles").arg(c.remaining.size()));
        }
    }
}

TEST(NewsgroupPurges, AMaskRemovesTheGroupsItMatchesAndNoOthers)
{
    const QStringList all{"100%.sure", "1000.sure", "ALT.Fan",  "a_b",   "alt.binaries.pictures", "alt.test",
                          "alternative.music", "axb", "comp.alt.x", "it's.quoted"};
    const struct {
        std::optional<QString> reply;  // none: Cancel
        QStringList removed;
        bool refused;  // told why nothing went
    } cases[] = {
        {"alt.*", {"ALT.Fan", "alt.binaries.pictures", "alt.test"}, false},
        {"ALT.BIN*", {"alt.binaries.pictures"}, false},
        {"*.alt.*", {"comp.alt.x"}, false},
        {"it's.*", {"it's.quoted"}, false},                   // a quote only takes part in the match
        {"100%*", {"100%.sure"}, false},                      // % and _ are no wildcards
        {"a_b", {"a_b"}, false},
        {"a?b", {"a_b", "axb"}, false},
        {"  alt.test ", {"alt.test"}, false},
        {"no.such.*", {}, false},
        {std::nullopt, {}, false},
        {"", {}, false},
        {"*", {}, true},
        {"?*", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.value_or("(cancelled)").toStdString());
        Started s;
        bool subscribed = false;
        for (const QString& name : all)
            s.t->groups.add(name, subscribed = !subscribed, QDateTime::currentDateTime());
        QSignalSpy changed(&s.t->notifications, &Notifications::newsGroupsChanged);
        s.t.prompter.replies.push_back(c.reply);

        s.t->maintenance.mnuPurgeMask_Click();

        QStringList expected = all;
        for (const QString& gone : c.removed)
            expected.removeOne(gone);
        expected.sort(Qt::CaseInsensitive);
        EXPECT_EQ(s.groups(), expected);
        ASSERT_GE(s.t.prompter.shown.size(), 1);
        EXPECT_EQ(s.t.prompter.shown[0].title, "Enter Delete Mask");
        EXPECT_EQ(s.t.prompter.shown[0].text,
                  "Please enter a mask for the delete.\nFor example: alt.* will remove all of the alt newsgroup tree.");
        EXPECT_EQ(s.t.prompter.shown.size(), c.refused ? 2 : 1);
        if (c.refused) {
            EXPECT_TRUE(s.t.prompter.lastText().contains("matches every newsgroup"))
                << s.t.prompter.lastText().toStdString();
        }
        const bool ran = c.reply && !c.reply->trimmed().isEmpty() && !c.refused;
        EXPECT_EQ(s.t->status.groupStatus(),
                  ran ? QString("NewsGroups matching %1 purged: %2 removed.").arg(c.reply->trimmed()).arg(c.removed.size())
                      : QString());
        EXPECT_EQ(changed.count(), ran ? 1 : 0);
    }
}

TEST(NewsgroupPurges, TheWholeListGoesOnlyAfterYes)
{
    Started s;
    for (const char* name : {"alt.one", "alt.two"})
        s.t->groups.add(name, true, QDateTime::currentDateTime());
    QSignalSpy changed(&s.t->notifications, &Notifications::newsGroupsChanged);

    s.t->maintenance.mnuPurgeList_Click();  // the default button is No
    s.t.prompter.answers.push_back(Prompter::Answer::No);
    s.t->maintenance.mnuPurgeList_Click();
    EXPECT_EQ(s.groups(), (QStringList{"alt.one", "alt.two"}));
    EXPECT_EQ(changed.count(), 0);

    s.t.prompter.answers.push_back(Prompter::Answer::Yes);
    s.t->maintenance.mnuPurgeList_Click();
    EXPECT_EQ(s.groups(), QStringList());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(s.t->status.groupStatus(), "All newsgroups purged: 2 removed.");
    ASSERT_EQ(s.t.prompter.shown.size(), 3);
    for (const auto& shown : s.t.prompter.shown) {
        EXPECT_EQ(shown.title, "Confirm Purge NewsGroup List");
        EXPECT_TRUE(shown.text.startsWith("Purging the NewsGroup list is not recoverable."))
            << shown.text.toStdString();
    }
}

// A purge whose statement fails removed nothing, and says so rather than "purged".
TEST(ArticlePurges, OneThatFailsIsToldAsNotDone)
{
    Started s;
    sql::exec(s.t->databases.ArticlesDb(), "INSERT INTO Articles (Subject, Download) VALUES ('kept', 'N')");
    const Outcome done = s.t->maintenance.PurgeUnflagged();
    EXPECT_TRUE(done.done());
    EXPECT_EQ(done.counts.rowsRemoved, 1);

    sql::exec(s.t->databases.ArticlesDb(), "ALTER TABLE Articles RENAME TO Elsewhere");
    const Outcome failed = s.t->maintenance.PurgeArticles();
    EXPECT_EQ(failed.end, Outcome::End::Failed);
    EXPECT_EQ(failed.counts.rowsRemoved, 0);
    ASSERT_GE(failed.reasons.size(), 2);
    EXPECT_EQ(failed.reasons[0], "Nothing was purged.");
    EXPECT_TRUE(s.t->status.articleStatus().startsWith("All articles not purged: Nothing was purged. Error "))
        << s.t->status.articleStatus().toStdString();
}
