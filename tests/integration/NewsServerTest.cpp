// The online road against the real INN2 news server that ./test starts on
// 127.0.0.1: OpenPort answers anyone, AuthPort only after AUTHINFO.
#include "db/Sql.h"
#include "integration/LocalNewsServer.h"
#include "integration/ServerProgram.h"
#include "nntp/Connection.h"
#include "program/OnlineCommands.h"
#include "support/TestProgram.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;
using tolvane::testing::localNewsServerAnswers;
using tolvane::testing::OpenPort;
using tolvane::testing::AuthPort;

namespace {

const QString Pictures = "alt.binaries.tolvane.pictures";
const QString Text = "alt.tolvane.text";
const QString Misc = "alt.binaries.tolvane.misc";

struct SeededArticle {
    QString group;
    qint64 number;
    int lines;
    int part;  // of its file; 0 for a post of no file
};

// The articles the server was seeded with (tests/integration/inn2/seed-manifest.tsv).
QList<SeededArticle> seeded()
{
    QFile manifest(QStringLiteral(TOLVANE_SOURCE_DIR "/tests/integration/inn2/seed-manifest.tsv"));
    EXPECT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    QList<SeededArticle> articles;
    manifest.readLine();  // heading
    while (!manifest.atEnd()) {
        const QStringList f = QString::fromUtf8(manifest.readLine()).split(u'\t');
        if (f.size() > 6)
            articles.append({f[0], f[1].toLongLong(), f[3].toInt(), f[6].toInt()});
    }
    return articles;
}

// The articles of `group` that a header retrieval stores: the line minimum
// spares the later parts of a file.
QList<qint64> seededNumbers(const QString& group, int lineMinimum)
{
    QList<qint64> numbers;
    for (const SeededArticle& a : seeded())
        if (a.group == group && (a.lines >= lineMinimum || a.part > 1))
            numbers.append(a.number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// A program set up as after a normal start, pointed at the local news server.
class NewsServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ./test goes on when it cannot start the server and says why here,
        // so a server left over from an earlier run is not mistaken for a good one.
        ASSERT_TRUE(localNewsServerAnswers(OpenPort));
    }

    void start(int port = OpenPort, const QString& lineMinimum = "20")
    {
        startOnServer(t, port, {{"LineMinimum", lineMinimum}});
    }

    void logInAs(const QString& user, const QString& password)
    {
        t->settings.Authorization = "1";
        t->settings.UserName = user;
        t->settings.Password = password;
    }

    QVariant groups(const QString& select, std::initializer_list<QVariant> values = {})
    {
        return sql::scalar(t->databases.GroupsDb(), select, values);
    }

    void subscribe(const QStringList& names)
    {
        for (const QString& name : names)
            sql::exec(t->databases.GroupsDb(), "UPDATE NewsGroups SET Subscribed = 1 WHERE NewsGroup = ?", {name});
    }

    QList<qint64> storedNumbers(const QString& group)
    {
        QList<qint64> numbers;
        QSqlQuery q = sql::exec(t->databases.ArticlesDb(),
                                "SELECT ArticleNumber FROM Articles WHERE NewsGroup = ? ORDER BY ArticleNumber", {group});
        while (q.next())
            numbers.append(q.value(0).toLongLong());
        return numbers;
    }

    void expectIdle()
    {
        EXPECT_FALSE(t->connection.isConnected());
        EXPECT_EQ(t->connection.ActiveOperation, Operation::None);
        EXPECT_TRUE(t->status.onlineEnabled());
        EXPECT_FALSE(t->status.stopEnabled());
        EXPECT_EQ(t->status.statusLabel(), "Disconnected");
        EXPECT_EQ(t->status.lamp(), StatusModel::LampDisconnected);
    }

    TestProgram t;
};

}  // namespace

TEST_F(NewsServer, ListFillsTheGroupTableAndKeepsKnownGroups)
{
    start();
    sql::exec(t->databases.GroupsDb(),
              "INSERT INTO NewsGroups (NewsGroup, Subscribed, FirstArticle, LastArticle, LastRetrieved) "
              "VALUES (?, 1, 7, 8, 9)", {Text});
    bool sawConnected = false;
    QObject::connect(&t->status, &StatusModel::changed, [&] { sawConnected |= t->status.lamp() == StatusModel::LampConnected; });

    t->online.mnuNewList_Click();

    EXPECT_EQ(t.prompter.count("Tolvane"), 1);  // "This process can be very lengthy..."
    EXPECT_TRUE(sawConnected);
    EXPECT_EQ(t->status.groupStatus(), "NewsGroup list retrieval complete!");
    EXPECT_GE(groups("SELECT count(*) FROM NewsGroups").toInt(), 4);
    EXPECT_EQ(groups("SELECT LastRetrieved FROM NewsGroups WHERE NewsGroup = ?", {Pictures}),
              groups("SELECT FirstArticle FROM NewsGroups WHERE NewsGroup = ?", {Pictures}));
    EXPECT_EQ(groups("SELECT LastArticle FROM NewsGroups WHERE NewsGroup = ?", {Pictures}).toLongLong(),
              seededNumbers(Pictures, 0).last());
    EXPECT_EQ(groups("SELECT Subscribed FROM NewsGroups WHERE NewsGroup = ?", {"alt.tolvane.empty"}).toInt(), 0);
    EXPECT_EQ(groups("SELECT LastRetrieved FROM NewsGroups WHERE NewsGroup = ?", {Text}).toInt(), 9);  // untouched
    EXPECT_TRUE(Settings::toDateTime(t->settings.value("ListRetrieved")).isValid());
    expectIdle();
}

TEST_F(NewsServer, NewGroupsSinceADateAddOnlyThoseGroups)
{
    start();
    t->settings.ListRetrieved = QDateTime::currentDateTime().addDays(1);  // nothing is that new
    t->online.mnuRefreshList_Click();
    EXPECT_EQ(groups("SELECT count(*) FROM NewsGroups").toInt(), 0);
    EXPECT_EQ(t->status.groupStatus(), "Operation complete!");
    expectIdle();

    t->settings.ListRetrieved = QDateTime(QDate(2000, 1, 1), QTime(0, 0));  // every group is newer
    t->online.mnuRefreshList_Click();
    EXPECT_GE(groups("SELECT count(*) FROM NewsGroups").toInt(), 4);
    EXPECT_EQ(groups("SELECT count(*) FROM NewsGroups WHERE NewsGroup = ?", {Pictures}).toInt(), 1);
    expectIdle();
}

TEST_F(NewsServer, HeadersOfSubscribedGroupsAreStoredOnceAndCaughtUp)
{
    start();
    t->online.mnuNewList_Click();
    subscribe({Pictures, Text});

    t->online.mnuNewHeaders_Click();

    EXPECT_EQ(t->status.articleStatus(), "New header retrieval complete.");
    EXPECT_EQ(storedNumbers(Pictures), seededNumbers(Pictures, 20));
    EXPECT_EQ(storedNumbers(Text), seededNumbers(Text, 20));
    EXPECT_TRUE(storedNumbers(Misc).isEmpty());  // not subscribed
    EXPECT_EQ(t->settings.value("NewHeaders"), "1");
    for (const QString& g : {Pictures, Text})
        EXPECT_EQ(groups("SELECT LastRetrieved FROM NewsGroups WHERE NewsGroup = ?", {g}).toLongLong(),
                  seededNumbers(g, 0).last());
    EXPECT_EQ(sql::scalar(t->databases.ArticlesDb(), "SELECT Subject FROM Articles WHERE ArticleNumber = 1 AND NewsGroup = ?",
                          {Pictures}).toString(),
              "Tree (01/3) tree.jpg");
    expectIdle();

    const int before = sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles").toInt();
    t->online.mnuNewHeaders_Click();  // nothing new: nothing stored twice
    EXPECT_EQ(sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles").toInt(), before);
    expectIdle();
}

TEST_F(NewsServer, ChosenGroupsOnlyAndCatchUp)
{
    start(OpenPort, "0");
    t->online.mnuNewList_Click();
    subscribe({Pictures});

    t->online.retrieveSelectedHeaders({}, {Text});  // an unsubscribed group may be chosen
    EXPECT_EQ(storedNumbers(Text), seededNumbers(Text, 0));
    EXPECT_TRUE(storedNumbers(Pictures).isEmpty());
    expectIdle();

    t->online.mnuCatchUpAll_Click();
    EXPECT_EQ(groups("SELECT LastRetrieved FROM NewsGroups WHERE NewsGroup = ?", {Pictures}).toLongLong(),
              seededNumbers(Pictures, 0).last());
    EXPECT_TRUE(storedNumbers(Pictures).isEmpty());  // catch-up fetches nothing
    expectIdle();
}

TEST_F(NewsServer, AuthorizedLogOn)
{
    start(AuthPort);
    logInAs("tolvane", "nntp-test-pass");
    t->online.mnuNewList_Click();
    EXPECT_GE(groups("SELECT count(*) FROM NewsGroups").toInt(), 4);
    expectIdle();
}

TEST_F(NewsServer, RefusedLogOnIsShownAndEndsTheOperation)
{
    start(AuthPort);
    logInAs("tolvane", "wrong password");
    t->online.mnuNewList_Click();
    EXPECT_EQ(groups("SELECT count(*) FROM NewsGroups").toInt(), 0);
    EXPECT_EQ(t->status.groupStatus(), "News server refused the user name or password.");
    expectIdle();

    logInAs("", "");
    t->settings.Authorization = "0";  // no log-on at all: every command is refused with 480
    t->online.mnuNewList_Click();
    EXPECT_EQ(groups("SELECT count(*) FROM NewsGroups").toInt(), 0);
    EXPECT_EQ(t->status.groupStatus(), "News server requires a user name and password.");
    expectIdle();
}

TEST_F(NewsServer, StopEndsTheRetrievalAndTheConnection)
{
    start();
    t->online.mnuNewList_Click();
    subscribe({Pictures, Text, Misc});
    // Stop as soon as the connection is up.
    QObject::connect(&t->status, &StatusModel::stopEnabledChanged, [&](bool enabled) {
        if (enabled)
            QMetaObject::invokeMethod(&t->online, [&] { t->online.mnuStop_Click(); }, Qt::QueuedConnection);
    });
    t->online.mnuNewHeaders_Click();
    EXPECT_EQ(sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles").toInt(), 0);
    EXPECT_EQ(groups("SELECT max(LastRetrieved) FROM NewsGroups WHERE Subscribed = 1").toLongLong(),
              groups("SELECT max(FirstArticle) FROM NewsGroups WHERE Subscribed = 1").toLongLong());
    expectIdle();
}
