#include "db/Sql.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedNntpServer;

namespace {

struct GroupRow {
    qint64 first;
    qint64 last;
    qint64 lastRetrieved;
    bool subscribed;
    QString dateAdded;
    bool operator==(const GroupRow&) const = default;
};

std::optional<GroupRow> groupRow(OnlineBed& bed, const QString& name)
{
    QSqlQuery row = sql::exec(bed.p().databases.GroupsDb(),
                              QStringLiteral("SELECT FirstArticle, LastArticle, LastRetrieved, Subscribed, DateAdded "
                                             "FROM NewsGroups WHERE NewsGroup = ?"),
                              {name});
    if (!row.next())
        return std::nullopt;
    return GroupRow{row.value(0).toLongLong(), row.value(1).toLongLong(), row.value(2).toLongLong(),
                    row.value(3).toBool(), row.value(4).toString()};
}

qint64 groupCount(OnlineBed& bed)
{
    return bed.value(Databases::Groups, QStringLiteral("SELECT COUNT(*) FROM NewsGroups")).toLongLong();
}

}  // namespace

TEST(NewsgroupList, ListStoresNewGroupsAndKeepsKnownOnes)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.known", true, 77);
    const GroupRow known = *groupRow(bed, "alt.known");
    bed.server.on("LIST", ScriptedNntpServer::chunked(
                              ScriptedNntpServer::multiLine("215 Newsgroups in form \"group high low flags\"",
                                                            {"alt.binaries.test 0000200023 0000000001 y",
                                                             "alt.known 500 400 y", "comp.lang.c 10 3 m",
                                                             "broken.line 12", "bad.numbers x1 2 y",
                                                             "tab.separated\t5\t1\ty"}),
                              9));
    QSignalSpy changed(&p.notifications, &Notifications::newsGroupsChanged);
    p.online.mnuNewList_Click();

    ASSERT_EQ(bed.t.prompter.shown.size(), 1);
    EXPECT_EQ(bed.t.prompter.shown[0].text,
              "This process can be very lengthy, particularly if your news server has many\n"
              "newsgroups.  If you halt the process at any time, your list will be incomplete.\n"
              "Please be patient....");
    EXPECT_EQ(bed.t.prompter.shown[0].title, "Tolvane");
    EXPECT_EQ(bed.server.commands, QList<QByteArray>{"LIST"});

    const auto test = groupRow(bed, "alt.binaries.test");
    ASSERT_TRUE(test);
    EXPECT_EQ(test->first, 1);
    EXPECT_EQ(test->last, 200023);
    EXPECT_EQ(test->lastRetrieved, 1);  // its first retrieval asks for every article
    EXPECT_FALSE(test->subscribed);
    EXPECT_LE(qAbs(QDateTime::fromString(test->dateAdded, Qt::ISODate).secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(groupRow(bed, "comp.lang.c")->last, 10);
    EXPECT_EQ(groupRow(bed, "alt.known"), known);
    EXPECT_EQ(groupCount(bed), 3);
    EXPECT_EQ(p.newsgroups.ListCount, 3);  // the known group counts too
    EXPECT_EQ(p.newsgroups.SkippedLines, 3);

    EXPECT_EQ(p.status.groupStatus(), "NewsGroup list retrieval complete!  3 unreadable lines skipped.");
    const QDateTime stored = Settings::toDateTime(p.settings.value("ListRetrieved"));
    EXPECT_LE(qAbs(stored.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(p.settings.value("ListRetrieved"), Settings::fromDateTime(stored));  // ISO text
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
    EXPECT_GE(changed.size(), 1);
    EXPECT_TRUE(p.status.infoBox().isEmpty());
}

TEST(NewsgroupList, CountsPastThe16BitLimit)
{
    OnlineBed bed;
    QList<QByteArray> lines;
    for (int i = 0; i < 33000; ++i)
        lines.append("big.group." + QByteArray::number(i) + " 10 1 y");
    bed.server.on("LIST", ScriptedNntpServer::multiLine("215 list", lines));
    bed.p().online.mnuNewList_Click();
    EXPECT_EQ(bed.p().newsgroups.ListCount, 33000);
    EXPECT_EQ(groupCount(bed), 33000);
}

TEST(NewsgroupList, NewGroupsAsksFromTheInMemoryDate)
{
    struct Case {
        QDateTime listRetrieved;
        QByteArray command;
    };
    const Case cases[] = {
        {QDateTime(), "NEWGROUPS 991230 000000"},  // never stored: the zero date
        {QDateTime(QDate(1996, 3, 7), QTime(9, 5, 0)), "NEWGROUPS 960307 090500"},
        {QDateTime(QDate(2024, 11, 23), QTime(23, 59, 8)), "NEWGROUPS 241123 235908"},
    };
    for (const Case& c : cases) {
        OnlineBed bed;
        Program& p = bed.p();
        p.settings.ListRetrieved = c.listRetrieved;
        bed.server.responder = [](const QByteArray&) {
            return ScriptedNntpServer::Reply{{ScriptedNntpServer::multiLine("231 New newsgroups follow", {"alt.new 4 1 y"})}};
        };
        p.online.mnuRefreshList_Click();
        EXPECT_EQ(bed.server.commands, QList<QByteArray>{c.command});
        EXPECT_EQ(groupRow(bed, "alt.new")->last, 4);
        EXPECT_EQ(p.status.groupStatus(), "Operation complete!");
        EXPECT_EQ(p.settings.ListRetrieved, c.listRetrieved);  // the in-memory value stays
        EXPECT_FALSE(p.settings.value("ListRetrieved").isEmpty());
        EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
    }
}

TEST(NewsgroupList, AnEmptyNewGroupsReplyAddsNothing)
{
    OnlineBed bed;
    bed.server.responder = [](const QByteArray&) {
        return ScriptedNntpServer::Reply{{"231 New newsgroups follow\r\n.\r\n"}};
    };
    bed.p().online.mnuRefreshList_Click();
    EXPECT_EQ(bed.p().status.groupStatus(), "Operation complete!");
    EXPECT_EQ(groupCount(bed), 0);
}

TEST(NewsgroupList, ARefusedNewGroupsKeepsTheDateAndClosesTheConnection)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.server.responder = [](const QByteArray&) { return ScriptedNntpServer::Reply{{"501 Bad date\r\n"}}; };
    const Outcome outcome = p.online.newNewsgroups();
    EXPECT_EQ(outcome.end, Outcome::End::Failed);
    EXPECT_EQ(p.status.groupStatus(), "News server refused the request: 501 Bad date");
    EXPECT_TRUE(p.settings.value("ListRetrieved").isEmpty());
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_TRUE(p.status.onlineEnabled());
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
}

TEST(NewsgroupList, AListCutOffKeepsWhatArrivedAndIsNotTakenAsDone)
{
    OnlineBed bed;
    Program& p = bed.p();
    QByteArray part = "215 list follows\r\n";
    for (int i = 0; i < 1200; ++i)
        part += "cut.group." + QByteArray::number(i) + " 10 1 y\r\n";
    bed.server.on("LIST", ScriptedNntpServer::Reply{{part, "cut.group.half 1"}, 5, true});
    const Outcome outcome = p.online.newsgroupList();
    EXPECT_EQ(groupCount(bed), 1200);
    EXPECT_EQ(outcome.end, Outcome::End::Failed);
    EXPECT_EQ(outcome.counts.groupsAdded, 1200);
    EXPECT_EQ(outcome.reasons, QStringList{"News server connection has been lost"});
    EXPECT_EQ(p.status.groupStatus(), "News server connection has been lost");
    EXPECT_TRUE(p.settings.value("ListRetrieved").isEmpty());  // the next refresh misses nothing
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
    EXPECT_TRUE(p.status.onlineEnabled());
}

TEST(NewsgroupList, WithoutAConnectionNothingIsLeftRunning)
{
    OnlineBed bed;
    Program& p = bed.p();
    p.settings.NNTPPort = 1;
    bed.t.prompter.answers = {Prompter::Answer::No};
    p.online.mnuNewList_Click();
    EXPECT_EQ(p.status.groupStatus(), "Could not establish connection to News Server....");
    EXPECT_EQ(bed.t.prompter.count("Tolvane"), 0);
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
}
