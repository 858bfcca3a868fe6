// Header retrieval against a server that answers badly: whatever it sends,
// the stored rows and LastRetrieved agree with what it really sent, so that
// nothing is lost, nothing stored twice and nothing stored that never came.
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <gtest/gtest.h>

#include <optional>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedNntpServer;
using tolvane::testing::SmallDisk;
using tolvane::testing::TemporaryFoldersIn;

namespace {

QList<QByteArray> overviewLines(const QList<qint64>& numbers)
{
    QList<QByteArray> lines;
    for (qint64 n : numbers)
        lines.append(OnlineBed::standardLine(n));
    return lines;
}

QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> numbers;
    for (qint64 n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

QByteArray overview(const QList<qint64>& numbers)
{
    return ScriptedNntpServer::multiLine("224 Overview follows", overviewLines(numbers));
}

}  // namespace

TEST(HostileServer, WhatIsStoredIsWhatWasSent)
{
    struct Case {
        const char* what;
        QByteArray groupReply;
        QList<std::pair<QByteArray, QByteArray>> replies;  // command, exact reply bytes
        QList<QByteArray> commands;                        // sent after the GROUP
        QList<qint64> stored;
        qint64 lastRetrieved;
    };
    const qint64 huge = 999999999999999999;
    const Case cases[] = {
        {"a sparse group with a huge last number is asked for in one slice",
         "211 3 1 999999999999999999 alt.h",
         {{"XOVER 1-999999999999999999", overview({1, 500000000, huge})}},
         {"XOVER 1-999999999999999999"},
         {1, 500000000, huge},
         huge},
        {"a sparse group of two million million numbers",
         "211 3 1 2000000000000 alt.h",
         {{"XOVER 1-2000000000000", overview({7, 2000000000000})}},
         {"XOVER 1-2000000000000"},
         {7, 2000000000000},
         2000000000000},
        {"an overview status line without text",
         "211 3 1 3 alt.h",
         {{"XOVER 1-3", "224\r\n" + overviewLines({1, 2, 3}).join("\r\n") + "\r\n.\r\n"}},
         {"XOVER 1-3"},
         {1, 2, 3},
         3},
        {"a stray 211 in answer to XOVER",
         "211 100 1 100 alt.h",
         {{"XOVER 1-100", "211 100 1 100 alt.h\r\n"}},
         {"XOVER 1-100"},
         {},
         1},
        {"a reply code outside every class",
         "211 2 1 2 alt.h",
         {{"XOVER 1-2", "100 Something else\r\n"}},
         {"XOVER 1-2"},
         {},
         1},
    };
    for (const Case& c : cases) {
        OnlineBed bed;
        Program& p = bed.p();
        bed.addGroup("alt.h", true, 1);
        bed.addGroup("alt.z", true, 5);  // fetched afterwards: the bad reply ended its own wait at once
        bed.serveGroup("alt.z", 5, 6,
                       [](qint64 n) { return OnlineBed::overviewLine(n, "Another post " + QByteArray::number(n)); });
        bed.server.on("GROUP alt.h", c.groupReply + "\r\n");
        for (const auto& [command, reply] : c.replies)
            bed.server.on(command, reply);
        p.online.mnuNewHeaders_Click();
        const QList<QByteArray> commands =
            QList<QByteArray>{"GROUP alt.h"} + c.commands + QList<QByteArray>{"GROUP alt.z", "XOVER 5-6"};
        EXPECT_EQ(bed.server.commands, commands) << c.what;
        EXPECT_EQ(bed.storedNumbers("alt.h"), c.stored) << c.what;
        EXPECT_EQ(bed.lastRetrieved("alt.h"), c.lastRetrieved) << c.what;
        EXPECT_EQ(bed.storedNumbers("alt.z"), range(5, 6)) << c.what;
    }
}

// The refusal of the second of three pipelined slices comes in the same read as
// the end of the first reply: the articles of the second slice are asked for
// again next time, and the third slice's lines are never taken for the second's.
TEST(HostileServer, ASliceRefusedStraightAfterTheLastTerminatorLeavesNoGap)
{
    const QByteArray refusals[] = {"412 No newsgroup selected", "420 No current article", "423 No such article",
                                   "500 What?", "501 Bad range", "502 Access denied"};
    for (const QByteArray& refusal : refusals) {
        OnlineBed bed;
        Program& p = bed.p();
        bed.addGroup("alt.big", true, 1);
        bed.serveGroup("alt.big", 1, 45000);
        bed.server.on("XOVER 1-20000", overview(range(1, 20000)) + refusal + "\r\n");
        bed.server.on("XOVER 20001-40000", ScriptedNntpServer::Reply{});  // answered above already
        p.online.mnuNewHeaders_Click();
        EXPECT_EQ(bed.storedNumbers("alt.big"), range(1, 20000)) << refusal.constData();
        EXPECT_EQ(bed.lastRetrieved("alt.big"), 20000) << refusal.constData();
        if (refusal != "502 Access denied") {  // that one ends the conversation, with its own reason
            EXPECT_EQ(p.status.articleStatus(), "New header retrieval partly done: articles 20001-45000 of alt.big "
                                                "refused by the server; they are asked for again next time.")
                << refusal.constData();
        }

        // The next retrieval asks again from there and completes the set.
        p.online.mnuNewHeaders_Click();
        EXPECT_EQ(bed.storedNumbers("alt.big"), range(1, 45000)) << refusal.constData();
        EXPECT_EQ(bed.lastRetrieved("alt.big"), 45000) << refusal.constData();
        EXPECT_EQ(p.status.articleStatus(), "New header retrieval complete.") << refusal.constData();
    }
}

// A disk that fills up while headers are stored: the user is told, the
// retrieval never says it is complete, and what was stored agrees with
// LastRetrieved. The program folder lies on a file system of its own, small
// enough to fill.
TEST(HostileServer, AFullDiskIsNeverReportedAsComplete)
{
    const SmallDisk mountPoint("320k");
    if (!mountPoint.unavailable().isEmpty())
        GTEST_SKIP() << mountPoint.unavailable().toStdString();
    {
        std::optional<OnlineBed> made;
        {
            const TemporaryFoldersIn here(mountPoint.path());
            made.emplace();
        }
        OnlineBed& bed = *made;
        Program& p = bed.p();
        ASSERT_TRUE(p.settings.programFolder().startsWith(mountPoint.path()));
        bed.addGroup("alt.big", true, 1);
        bed.serveGroup("alt.big", 1, 20000);
        p.online.mnuNewHeaders_Click();
        EXPECT_EQ(bed.t.prompter.count(Prompter::programTitle()), 1);
        EXPECT_TRUE(bed.t.prompter.lastText().startsWith("Your disk is full."));
        EXPECT_NE(p.status.articleStatus(), "New header retrieval complete.");
        const QList<qint64> stored = bed.storedNumbers("alt.big");
        EXPECT_LT(stored.size(), 20000);
        EXPECT_EQ(stored, range(1, stored.size()));
        EXPECT_EQ(bed.lastRetrieved("alt.big"), std::max<qint64>(1, stored.size()));
    }
}
