#include "db/Sql.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedNntpServer;

namespace {

struct ArticleRow {
    QString subject;
    qint64 byteSize;
    QString lines;
    QString group;
    bool allParts;
};

std::optional<ArticleRow> article(OnlineBed& bed, qint64 number)
{
    QSqlQuery row = sql::exec(bed.p().databases.ArticlesDb(),
                              QStringLiteral("SELECT Subject, ByteSize, Lines, NewsGroup, AllParts, DateRetrieved "
                                             "FROM Articles WHERE ArticleNumber = ?"),
                              {number});
    if (!row.next())
        return std::nullopt;
    return ArticleRow{row.value(0).toString(), row.value(1).toLongLong(), row.value(2).toString(),
                      row.value(3).toString(), row.value(4).toBool()};
}

qint64 articleCount(OnlineBed& bed)
{
    return bed.value(Databases::Articles, QStringLiteral("SELECT COUNT(*) FROM Articles")).toLongLong();
}

QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> numbers;
    for (qint64 n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

// The start of a group's XOVER reply, without its terminator.
QByteArray overviewStart(qint64 first, qint64 last)
{
    QByteArray text = "224 Overview follows\r\n";
    for (qint64 n = first; n <= last; ++n)
        text += OnlineBed::standardLine(n) + "\r\n";
    return text;
}

}  // namespace

TEST(HeaderRetrieval, FetchesTheNewHeadersOfEverySubscribedGroup)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.b", true, 0);
    bed.addGroup("alt.a", true, 3);
    bed.addGroup("alt.unsubscribed", false, 0);
    bed.serveGroup("alt.a", 1, 5);
    bed.serveGroup("alt.b", 10, 11);
    QSignalSpy articlesChanged(&p.notifications, &Notifications::articlesChanged);

    p.online.mnuNewHeaders_Click();

    EXPECT_EQ(bed.server.commands, (QList<QByteArray>{"GROUP alt.a", "XOVER 3-5", "GROUP alt.b", "XOVER 10-11"}));
    EXPECT_EQ(bed.storedNumbers("alt.a"), range(3, 5));
    EXPECT_EQ(bed.storedNumbers("alt.b"), range(10, 11));
    const auto row = article(bed, 4);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->subject, "Post number 4");
    EXPECT_EQ(row->byteSize, 4000);
    EXPECT_EQ(row->lines, "100");
    EXPECT_EQ(row->group, "alt.a");
    EXPECT_FALSE(row->allParts);
    EXPECT_EQ(bed.lastRetrieved("alt.a"), 5);
    EXPECT_EQ(bed.lastRetrieved("alt.b"), 11);
    EXPECT_EQ(bed.value(Databases::Groups, "SELECT FirstArticle || '-' || LastArticle FROM NewsGroups WHERE NewsGroup = ?",
                        {"alt.b"}).toString(),
              "10-11");
    EXPECT_EQ(p.settings.value("NewHeaders"), "1");
    EXPECT_EQ(p.status.articleStatus(), "New header retrieval complete.");
    EXPECT_EQ(p.status.articleData(), "5 total articles");
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
    EXPECT_GE(articlesChanged.size(), 1);
}

TEST(HeaderRetrieval, AsksOnlyForWhatIsNewAndStillThere)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.current", true, 20);
    bed.addGroup("alt.expired", true, 2);
    bed.addGroup("alt.gone", true, 9);
    bed.serveGroup("alt.current", 1, 20);
    bed.serveGroup("alt.expired", 50, 52);
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.commands,
              (QList<QByteArray>{"GROUP alt.current", "GROUP alt.expired", "XOVER 50-52", "GROUP alt.gone"}));
    EXPECT_EQ(bed.lastRetrieved("alt.current"), 20);
    EXPECT_EQ(bed.lastRetrieved("alt.expired"), 52);
    EXPECT_EQ(bed.lastRetrieved("alt.gone"), 9);  // no such group: its row keeps its values
    EXPECT_EQ(bed.storedNumbers("alt.expired"), range(50, 52));
}

TEST(HeaderRetrieval, StoresCleanedSubjectsOfLongEnoughArticlesOnce)
{
    OnlineBed bed;
    Program& p = bed.p();
    p.settings.LineMinimum = QStringLiteral("50");
    bed.addGroup("alt.pics", true, 1);
    const QByteArray longSubject(300, 's');
    const QMap<qint64, QByteArray> lines{
        {1, OnlineBed::overviewLine(1, "Tree (1/12) *new* it's", 60)},
        {2, OnlineBed::overviewLine(2, "Too short", 49)},
        {3, OnlineBed::overviewLine(3, "Just long enough", 50)},
        {4, OnlineBed::overviewLine(4, "TREE (01/12)  NEW  IT S", 60)},  // the same subject, another case
        {5, OnlineBed::overviewLine(5, longSubject, 60)},
        {6, OnlineBed::overviewLine(6, "..dotted", 60)},
        // Different subjects after a NUL, which the index would not see.
        {7, OnlineBed::overviewLine(7, QByteArray("Big.Movie\0part1", 15), 60)},
        {8, OnlineBed::overviewLine(8, QByteArray("Big.Movie\0part2", 15), 60)},
    };
    bed.serveGroup("alt.pics", 1, 8, [&](qint64 n) { return lines[n]; });
    p.online.mnuNewHeaders_Click();

    EXPECT_EQ(bed.storedNumbers("alt.pics"), (QList<qint64>{1, 3, 5, 6, 7, 8}));
    EXPECT_EQ(article(bed, 1)->subject, "Tree (01/12)  new  it s");
    EXPECT_EQ(article(bed, 5)->subject, QString(255, u's'));
    EXPECT_EQ(article(bed, 6)->subject, "..dotted");
    EXPECT_EQ(article(bed, 8).value_or(ArticleRow{}).subject, "Big.Movie part2");
    EXPECT_EQ(bed.lastRetrieved("alt.pics"), 8);
    EXPECT_TRUE(bed.t.prompter.shown.isEmpty());  // the duplicate passes silently
}

// A message-id is kept with its header when a command line can carry it, else the row has none.
TEST(HeaderRetrieval, KeepsEachValidMessageIdWithItsHeader)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.ids", true, 1);
    const QList<std::pair<QByteArray, QByteArray>> ids{
        {"<plain@example.org>", "<plain@example.org>"},
        {"<a b@example.org>", ""},
        {"no-brackets@example.org", ""},
        {"<xy@example.org>", ""},
        {"<" + QByteArray(248, 'm') + ">", "<" + QByteArray(248, 'm') + ">"},
        {"<" + QByteArray(249, 'm') + ">", ""},
        {"<>", ""},
        {"", ""},
    };
    bed.serveGroup("alt.ids", 1, ids.size(), [&](qint64 n) {
        QByteArray line = OnlineBed::overviewLine(n, "Post " + QByteArray::number(n), 60);
        return line.replace("<" + QByteArray::number(n) + "@example.org>", ids[n - 1].first);
    });
    p.online.mnuNewHeaders_Click();

    sql::exec(p.databases.ArticlesDb(), "UPDATE Articles SET Download = 'Y'");
    const QList<ArticleStore::FlaggedRow> rows = p.articles.flaggedRows();
    ASSERT_EQ(rows.size(), ids.size());
    for (const ArticleStore::FlaggedRow& row : rows) {
        EXPECT_EQ(row.messageId, ids[row.articleNumber - 1].second) << row.articleNumber;
        const QVariant stored = sql::scalar(p.databases.ArticlesDb(),
                                            "SELECT MessageID FROM Articles WHERE ArticleNumber = ?", {row.articleNumber});
        EXPECT_EQ(stored.isNull(), row.messageId.isEmpty()) << row.articleNumber;
    }
}

// The last part of a post is often short: the line minimum is for single
// parts and first parts, never for a later part.
TEST(HeaderRetrieval, TheLineMinimumSparesTheLaterPartsOfAPost)
{
    OnlineBed bed;
    Program& p = bed.p();
    p.settings.LineMinimum = QStringLiteral("50");
    bed.addGroup("alt.pics", true, 1);
    struct Case {
        const char* subject;
        int lines;
        bool stored;
    };
    const Case cases[] = {
        {"CAT.JPG (1/3)", 100, true},
        {"CAT.JPG (2/3)", 100, true},
        {"CAT.JPG (3/3)", 7, true},               // the short last part
        {"SHORT.GIF (1/2)", 10, false},           // a short first part
        {"SHORT.GIF (2/2)", 5, true},             // a later part, whatever became of the first
        {"tiny single.jpg", 10, false},           // a single part
        {"TINY (01/01)", 10, false},              // one part of one
        {"\"beach.jpg\" yEnc (3/3)", 2, true},
        {"[02/05] - \"set.rar\" yEnc (1/2)", 3, false},  // the file number is no part number
        {"[01/10] DOG.JPG (02/03)", 3, true},
        {"EMPTY (2/3)", 0, false},                // no line count: nothing to fetch
    };
    const qint64 count = std::size(cases);
    bed.serveGroup("alt.pics", 1, count,
                   [&](qint64 n) { return OnlineBed::overviewLine(n, cases[n - 1].subject, cases[n - 1].lines); });
    p.online.mnuNewHeaders_Click();

    QList<qint64> stored;
    for (qint64 n = 1; n <= count; ++n)
        if (cases[n - 1].stored)
            stored << n;
    EXPECT_EQ(bed.storedNumbers("alt.pics"), stored);

    p.cleanup.SkipPartialPosts();
    for (qint64 n : {1, 2, 3})
        EXPECT_TRUE(article(bed, n).value_or(ArticleRow{}).allParts) << "part " << n << " of the cat";
}

TEST(HeaderRetrieval, UnreadableOverviewLinesAreSkippedAndCounted)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.bad", true, 1);
    const QMap<qint64, QByteArray> lines{
        {1, "1\tToo few fields\tx\ty"},
        {2, "two\tWord for a number\ta\td\t<m>\t\t100\t10"},
        {3, "3\tLines not a number\ta\td\t<m>\t\t100\tmany"},
        {4, OnlineBed::overviewLine(4, "")},
        {5, OnlineBed::overviewLine(5, "Huge " + QByteArray(1024 * 1024, 'h'))},
        {6, OnlineBed::overviewLine(999, "Outside the range")},
        {7, OnlineBed::overviewLine(7, "Fine")},
        {8, OnlineBed::overviewLine(8, "Bytes unreadable").replace("\t4000\t", "\tlots\t")},
    };
    bed.serveGroup("alt.bad", 1, 8, [&](qint64 n) { return lines[n]; });
    p.online.mnuNewHeaders_Click();

    EXPECT_EQ(bed.storedNumbers("alt.bad"), (QList<qint64>{4, 5, 7, 8}));
    EXPECT_EQ(article(bed, 4)->subject, "");
    EXPECT_EQ(article(bed, 5)->subject.size(), 255);
    EXPECT_EQ(article(bed, 8)->byteSize, 0);
    EXPECT_EQ(bed.lastRetrieved("alt.bad"), 8);
    EXPECT_EQ(p.status.articleStatus(), "New header retrieval complete.  4 unreadable lines skipped.");
}

TEST(HeaderRetrieval, ARepliedInAnyChunkingGivesTheSameRows)
{
    for (qsizetype size : {qsizetype(1), qsizetype(3), qsizetype(64), qsizetype(2049)}) {
        OnlineBed bed;
        bed.addGroup("alt.chunks", true, 1);
        bed.serveGroup("alt.chunks", 1, 40);
        QList<QByteArray> lines;
        for (qint64 n = 1; n <= 40; ++n)
            lines.append(OnlineBed::standardLine(n));
        bed.server.on("XOVER 1-40",
                      ScriptedNntpServer::chunked(ScriptedNntpServer::multiLine("224 follows", lines), size, 0));
        bed.p().online.mnuNewHeaders_Click();
        EXPECT_EQ(bed.storedNumbers("alt.chunks"), range(1, 40)) << size;
        EXPECT_EQ(article(bed, 17)->subject, "Post number 17") << size;
    }
}

TEST(HeaderRetrieval, ARefusedOverviewLeavesTheGroupToBeAskedAgain)
{
    OnlineBed bed;
    bed.addGroup("alt.a", true, 1);
    bed.addGroup("alt.b", true, 1);
    bed.serveGroup("alt.a", 1, 9);
    bed.serveGroup("alt.b", 1, 2);
    bed.server.on("XOVER 1-9", "420 No current article\r\n");
    bed.p().online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.commands, (QList<QByteArray>{"GROUP alt.a", "XOVER 1-9", "GROUP alt.b", "XOVER 1-2"}));
    EXPECT_EQ(bed.lastRetrieved("alt.a"), 1);
    EXPECT_EQ(bed.lastRetrieved("alt.b"), 2);
}

TEST(HeaderRetrieval, ACutOffReplyKeepsRowsAndLastRetrievedInStep)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.cut", true, 1);
    bed.serveGroup("alt.cut", 1, 2000);
    // 1,300 whole lines and half of the next, then the server hangs up.
    bed.server.on("XOVER 1-2000",
                  ScriptedNntpServer::Reply{{overviewStart(1, 1300), "1301\tPost number 1301\tposter"}, 5, true});
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(p.status.articleStatus(), "News server connection has been lost");
    EXPECT_EQ(bed.storedNumbers("alt.cut"), range(1, 1300));
    EXPECT_EQ(bed.lastRetrieved("alt.cut"), 1300);

    p.online.mnuNewHeaders_Click();  // the next retrieval fetches the rest, nothing twice
    EXPECT_EQ(bed.server.commands.last(), "XOVER 1300-2000");
    EXPECT_EQ(bed.storedNumbers("alt.cut"), range(1, 2000));
    EXPECT_EQ(bed.lastRetrieved("alt.cut"), 2000);
    EXPECT_EQ(p.status.articleStatus(), "New header retrieval complete.");
}

TEST(HeaderRetrieval, RowsStoredBeyondLastRetrievedAreNotStoredTwice)
{
    OnlineBed bed;
    bed.addGroup("alt.again", true, 1);
    bed.serveGroup("alt.again", 1, 700);
    bed.p().online.mnuNewHeaders_Click();
    // As after a crash between the commit of the rows and that of LastRetrieved.
    sql::exec(bed.p().databases.GroupsDb(), "UPDATE NewsGroups SET LastRetrieved = 200");
    bed.p().online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.commands.last(), "XOVER 200-700");
    EXPECT_EQ(bed.storedNumbers("alt.again"), range(1, 700));
    EXPECT_EQ(bed.lastRetrieved("alt.again"), 700);
}

TEST(HeaderRetrieval, StopDuringTheOverviewKeepsWhatWasStored)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.slow", true, 1);
    bed.addGroup("alt.then", true, 1);
    bed.serveGroup("alt.slow", 1, 600);
    bed.serveGroup("alt.then", 1, 5);
    bed.server.on("XOVER 1-600", ScriptedNntpServer::Reply{{overviewStart(1, 250), overviewStart(251, 260).mid(22)}, 5});
    bed.server.on("GROUP alt.slow", ScriptedNntpServer::Reply{{"211 600 1 600 alt.slow\r\n"}});
    // The reply never ends: the user stops it once the lines that came are stored.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (p.headers.OverviewCount == 260) {
            poll.stop();
            QTimer::singleShot(100, [&] { p.online.mnuStop_Click(); });
        }
    });
    poll.start(5);
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.commands, (QList<QByteArray>{"GROUP alt.slow", "XOVER 1-600"}));  // the loop ends
    EXPECT_EQ(bed.storedNumbers("alt.slow"), range(1, 260));
    EXPECT_EQ(bed.lastRetrieved("alt.slow"), 260);
    EXPECT_EQ(p.status.articleStatus(),
              "New header retrieval stopped: articles 261-600 of alt.slow are asked for again next time.");
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
}

TEST(HeaderRetrieval, SelectedGroupsAreRetrievedInTheirOrder)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.sub", true, 1);
    bed.addGroup("alt.unsub", false, 1);
    bed.addGroup("alt.other", true, 1);
    bed.serveGroup("alt.sub", 1, 2);
    bed.serveGroup("alt.unsub", 1, 3, [](qint64 n) { return OnlineBed::overviewLine(n, "Elsewhere " + QByteArray::number(n)); });
    p.online.retrieveSelectedHeaders({"alt.sub"}, {"alt.unsub", "alt.not.listed"});
    EXPECT_EQ(bed.server.commands, (QList<QByteArray>{"GROUP alt.sub", "XOVER 1-2", "GROUP alt.unsub", "XOVER 1-3"}));
    EXPECT_EQ(bed.storedNumbers("alt.unsub"), range(1, 3));
    EXPECT_EQ(p.settings.value("NewHeaders"), "1");
    EXPECT_FALSE(p.connection.isConnected());
}

TEST(HeaderRetrieval, RetrievingNothingSelectedStillConnectsAndCloses)
{
    OnlineBed bed;
    Program& p = bed.p();
    p.online.retrieveSelectedHeaders({}, {});
    EXPECT_EQ(bed.server.connections, 1);
    EXPECT_TRUE(bed.server.commands.isEmpty());
    EXPECT_EQ(p.settings.value("NewHeaders"), "1");
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
}

TEST(HeaderRetrieval, TheGroupListHoldsCountAndTabbedNames)
{
    EXPECT_EQ(HeaderRetrieval::groupList({"a.b", "c.d"}), "2\ta.b\tc.d\t");
    EXPECT_EQ(HeaderRetrieval::groupList({}), "0\t");
}

TEST(HeaderRetrieval, CatchUpMarksSubscribedGroupsReadWithoutFetching)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.a", true, 3);
    bed.addGroup("alt.gone", true, 4);
    bed.addGroup("alt.unsub", false, 5);
    bed.serveGroup("alt.a", 2, 90);
    QSignalSpy changed(&p.notifications, &Notifications::newsGroupsChanged);
    p.online.mnuCatchUpAll_Click();
    EXPECT_EQ(bed.server.commands, (QList<QByteArray>{"GROUP alt.a", "GROUP alt.gone"}));
    EXPECT_EQ(bed.lastRetrieved("alt.a"), 90);
    EXPECT_EQ(bed.value(Databases::Groups, "SELECT FirstArticle FROM NewsGroups WHERE NewsGroup = 'alt.a'").toLongLong(), 2);
    EXPECT_EQ(bed.lastRetrieved("alt.gone"), 4);
    EXPECT_EQ(bed.lastRetrieved("alt.unsub"), 5);
    EXPECT_EQ(articleCount(bed), 0);
    EXPECT_TRUE(p.status.groupStatus().isEmpty());
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_GE(changed.size(), 1);
}

TEST(HeaderRetrieval, LargeRangesAreAskedForInPipelinedSlices)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.big", true, 1);
    bed.serveGroup("alt.big", 1, 45000);
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.commands,
              (QList<QByteArray>{"GROUP alt.big", "XOVER 1-20000", "XOVER 20001-40000", "XOVER 40001-45000"}));
    EXPECT_EQ(bed.storedNumbers("alt.big"), range(1, 45000));
    EXPECT_EQ(bed.lastRetrieved("alt.big"), 45000);
    EXPECT_EQ(p.status.articleStatus(), "New header retrieval complete.");
    EXPECT_EQ(p.status.gaugeValue(), 0);
}

TEST(HeaderRetrieval, ARefusedSliceLeavesNoGapBehindLastRetrieved)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.big", true, 1);
    bed.addGroup("alt.next", true, 1);
    bed.serveGroup("alt.big", 1, 45000);
    bed.serveGroup("alt.next", 1, 3);
    // The refusal comes late, so the slice after it has been asked for already:
    // its reply is read to its end but not stored.
    bed.server.on("XOVER 20001-40000", ScriptedNntpServer::Reply{{"420 No current article\r\n"}, 200});
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.commands,
              (QList<QByteArray>{"GROUP alt.big", "XOVER 1-20000", "XOVER 20001-40000", "XOVER 40001-45000",
                                 "GROUP alt.next", "XOVER 1-3"}));
    EXPECT_EQ(bed.storedNumbers("alt.big"), range(1, 20000));
    EXPECT_EQ(bed.lastRetrieved("alt.big"), 20000);  // the next retrieval asks again from there
    EXPECT_EQ(bed.lastRetrieved("alt.next"), 3);     // its own reply, not the tail of another
}
