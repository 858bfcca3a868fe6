#include "db/Sql.h"
#include "support/ArticlesBed.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::ArticleRow;
using tolvane::testing::ArticlesBed;

namespace {

// Five flagged articles A..E listed, and one unflagged.
struct FlaggedList : ArticlesBed {
    FlaggedList()
    {
        add({{"A", true, "alt.test", 1, "Y"},
             {"B", true, "alt.test", 2, "Y"},
             {"C 'quoted' ; DELETE", true, "alt.test", 3, "Y"},
             {"D", true, "alt.test", 4, "Y"},
             {"E", true, "alt.test", 5, "Y"},
             {"F", true, "alt.test", 6, "N"}});
        p().filterEngine.FillFilterList();
    }
    ArticleCommands& commands() { return p().articleCommands; }
    QStringList listed()
    {
        QStringList subjects;
        for (int row = 0; row < p().flagged.count(); ++row)
            subjects.append(p().flagged.article(row).subject);
        return subjects;
    }
};

}  // namespace

TEST(ArticleCommands, DeletingSelectedLinesDeletesTheirRowsAndSelectsTheNextLine)
{
    FlaggedList f;
    EXPECT_EQ(f.commands().DeleteSelArticles({2, 1}), 1);  // the line that was fourth
    EXPECT_EQ(f.listed(), (QStringList{"A", "D", "E"}));
    EXPECT_EQ(f.subjects(), (QStringList{"A", "D", "E", "F"}));  // the quote in a subject is just a character
    EXPECT_EQ(f.p().status.filterInfo(), "3 articles flagged");
    EXPECT_EQ(f.p().status.articleData(), "4 total articles");
    EXPECT_EQ(f.p().status.articleStatus(), "");
    EXPECT_EQ(f.p().status.animationMode(), 0);

    EXPECT_EQ(f.commands().DeleteSelArticles({2}), std::nullopt);  // the last line: nothing after it
    EXPECT_EQ(f.listed(), (QStringList{"A", "D"}));
    EXPECT_EQ(f.commands().DeleteSelArticles({0, 1}), std::nullopt);
    EXPECT_TRUE(f.listed().isEmpty());
    EXPECT_EQ(f.p().status.filterInfo(), "0 articles flagged");
}

TEST(ArticleCommands, UnflaggingKeepsTheRowsForALaterFilter)
{
    FlaggedList f;
    EXPECT_EQ(f.commands().UnflagSelArticles({0, 4}), std::nullopt);
    EXPECT_EQ(f.listed(), (QStringList{"B", "C 'quoted' ; DELETE", "D"}));
    EXPECT_EQ(f.download("A"), "N");
    EXPECT_EQ(f.download("E"), "N");
    EXPECT_EQ(f.subjects().size(), 6);
    EXPECT_EQ(f.p().status.filterInfo(), "3 articles flagged");

    FilterDefinition a;
    a.keywords = "a";
    const Outcome outcome = f.commands().mnuSubmitFilter_Click(a);
    EXPECT_EQ(f.download("A"), "Y");
    EXPECT_EQ(f.listed(), (QStringList{"A", "B", "C 'quoted' ; DELETE", "D"}));
    EXPECT_TRUE(outcome.done());
    EXPECT_EQ(outcome.counts.articlesFlagged, 1);
    // The list's filling ends with an empty text; the command's outcome comes after it.
    EXPECT_EQ(f.p().status.articleStatus(), "Operation complete: 1 article flagged.");
}

TEST(ArticleCommands, NoSelectionChangesNothing)
{
    FlaggedList f;
    f.p().status.setFilterInfo("stale");
    EXPECT_EQ(f.commands().DeleteSelArticles({}), std::nullopt);
    EXPECT_EQ(f.commands().UnflagSelArticles({}), std::nullopt);
    EXPECT_EQ(f.listed().size(), 5);
    EXPECT_EQ(f.flaggedSubjects().size(), 5);
    EXPECT_EQ(f.p().status.filterInfo(), "5 articles flagged");
}

TEST(ArticleCommands, OnlyTheDeleteKeyDeletes)
{
    FlaggedList f;
    EXPECT_EQ(f.commands().FilterReturnList_KeyUp(Qt::Key_Backspace, {0}), std::nullopt);
    EXPECT_EQ(f.listed().size(), 5);
    EXPECT_EQ(f.commands().FilterReturnList_KeyUp(Qt::Key_Delete, {0}), 0);
    EXPECT_EQ(f.listed().first(), "B");
    EXPECT_EQ(f.subjects().size(), 5);
}

TEST(ArticleCommands, UnflaggingAllEmptiesTheList)
{
    FlaggedList f;
    f.commands().mnuPurgeFlags_Click();
    EXPECT_TRUE(f.flaggedSubjects().isEmpty());
    EXPECT_TRUE(f.listed().isEmpty());
    EXPECT_EQ(f.subjects().size(), 6);
    EXPECT_EQ(f.p().status.filterInfo(), "0 articles flagged");
    EXPECT_EQ(f.p().status.articleData(), "6 total articles");
}

TEST(ArticleCommands, ChangesToTheListAreRefusedWhileBodiesAreRetrieved)
{
    FlaggedList f;
    f.p().connection.ActiveOperation = Operation::Bodies;
    EXPECT_EQ(f.commands().mnuPopDeleteArticles_Click({0}), std::nullopt);
    EXPECT_EQ(f.commands().FilterReturnList_KeyUp(Qt::Key_Delete, {0}), std::nullopt);
    EXPECT_EQ(f.commands().mnuUnflagSelArticles_Click({0}), std::nullopt);
    f.commands().mnuPurgeFlags_Click();
    EXPECT_EQ(f.t.prompter.count("Online Deletion Not Supported"), 4);
    EXPECT_EQ(f.listed().size(), 5);
    EXPECT_EQ(f.flaggedSubjects().size(), 5);
    EXPECT_EQ(f.subjects().size(), 6);

    // A filter may be submitted meanwhile, and other online work does not stop the list's commands.
    FilterDefinition all;
    f.commands().mnuSubmitFilter_Click(all);
    EXPECT_EQ(f.listed().size(), 6);
    f.p().connection.ActiveOperation = Operation::Headers;
    EXPECT_EQ(f.commands().mnuPopDeleteArticles_Click({0}), 0);
    EXPECT_EQ(f.commands().mnuUnflagSelArticles_Click({0}), 0);
    EXPECT_EQ(f.listed().size(), 4);
    EXPECT_EQ(f.t.prompter.count("Online Deletion Not Supported"), 4);
}

TEST(ArticleCommands, AFailedStatementLeavesRowsAndLinesAsTheyWere)
{
    FlaggedList f;
    // A row that cannot be deleted: the whole removal is undone and the lines stay.
    sql::exec(f.p().databases.ArticlesDb(),
              "CREATE TRIGGER keep BEFORE DELETE ON Articles WHEN old.Subject = 'D' BEGIN SELECT RAISE(ABORT, 'kept'); END");
    EXPECT_EQ(f.commands().DeleteSelArticles({0, 3}), std::nullopt);
    EXPECT_EQ(f.listed().size(), 5);
    EXPECT_EQ(f.subjects().size(), 6);
    EXPECT_EQ(f.p().errors.ErrorLocation, "Form: MainForm (DeleteSelArticles)");
    EXPECT_EQ(f.p().status.filterInfo(), "5 articles flagged");
}
