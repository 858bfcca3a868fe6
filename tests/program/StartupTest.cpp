#include "base/Failure.h"
#include "db/Sql.h"
#include "program/MainWindowHooks.h"
#include "support/TestProgram.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

// Records what start-up asked of the window, in order.
struct RecordingWindow : MainWindowHooks {
    QStringList calls;
    bool toolbarFails = false;
    void placeMainWindow(const QRect&) override { calls << "place"; }
    void LoadToolbar() override
    {
        calls << "toolbar";
        if (toolbarFails)
            throw Failure(Err::General, "the toolbar file cannot be read");
    }
    void InitArticlesTab() override { calls << "articles"; }
    void showImageWindow() override { calls << "images"; }
    void showFirstStartPreferences() override { calls << "preferences"; }
};

bool allDatabasesExist(Program& p)
{
    for (auto f : {Databases::Groups, Databases::Articles, Databases::Binaries})
        if (!QFileInfo::exists(p.databases.path(f)))
            return false;
    return true;
}

}  // namespace

TEST(Startup, FirstStartShowsOnlyThePreferences)
{
    TestProgram t;
    RecordingWindow window;
    t->startup.InitMainForm(window);
    EXPECT_EQ(window.calls, QStringList{"preferences"});
    EXPECT_EQ(t->startup.FirstRun, 1);
    EXPECT_FALSE(t->startup.StartupComplete);
    EXPECT_FALSE(QFileInfo::exists(t->databases.path(Databases::Groups)));
    EXPECT_FALSE(t->startup.DialUpAvailable);
}

TEST(Startup, NormalStartRunsItsStepsInOrderOnce)
{
    TestProgram t;
    t.storeSetting("DataFileLoc", t.home.path());
    t.storeSetting("ShowThumbs", "0");
    RecordingWindow window;
    t->startup.InitMainForm(window);
    EXPECT_EQ(window.calls, (QStringList{"place", "toolbar", "articles"}));
    EXPECT_TRUE(t->startup.StartupComplete);
    EXPECT_EQ(t->startup.FirstRun, 0);
    EXPECT_EQ(t->startup.ArticleWindows.size(), 1);
    EXPECT_TRUE(allDatabasesExist(*t));
    EXPECT_TRUE(t->databases.GroupsDb().isOpen() && t->databases.ArticlesDb().isOpen()
                && t->databases.BinariesDb().isOpen());

    t->startup.InitMainForm(window);  // a second call changes nothing
    EXPECT_EQ(window.calls.size(), 3);
}

TEST(Startup, TheImageWindowOpensWhenViewImagesIsChecked)
{
    TestProgram t;
    t.storeSetting("DataFileLoc", t.home.path());
    RecordingWindow window;
    t->startup.InitMainForm(window);
    EXPECT_EQ(window.calls.last(), "images");
}

TEST(Startup, ExpiredHeadersArePurgedAtStart)
{
    TestProgram t;
    t.storeSetting("DataFileLoc", t.home.path());
    t->databases.CreateNewDatabase(t->errors);
    t->databases.open(t->errors, "test");
    sql::exec(t->databases.ArticlesDb(), "INSERT INTO Articles (Subject, DateRetrieved) VALUES ('old', ?)",
              {sql::dateTime(QDateTime::currentDateTime().addDays(-10))});
    t.storeSetting("ArticleExpire", "7");
    RecordingWindow window;
    t->startup.InitMainForm(window);
    EXPECT_EQ(sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles").toInt(), 0);
}

// A step whose failure was passed over: start-up goes on with the next steps,
// but it is not complete, and says why.
TEST(Startup, AFailedStepPassedOverLeavesTheStartIncomplete)
{
    TestProgram t;
    t.storeSetting("DataFileLoc", t.home.path());
    t.storeSetting("ShowThumbs", "0");
    RecordingWindow window;
    window.toolbarFails = true;
    const Outcome outcome = t->startup.InitMainForm(window);
    EXPECT_EQ(window.calls, (QStringList{"place", "toolbar", "articles"}));
    EXPECT_TRUE(allDatabasesExist(*t));
    EXPECT_FALSE(t->startup.StartupComplete);
    EXPECT_EQ(outcome.end, Outcome::End::Partly);
    EXPECT_EQ(outcome.reasons, QStringList{"Error 0: the toolbar file cannot be read"});
}
