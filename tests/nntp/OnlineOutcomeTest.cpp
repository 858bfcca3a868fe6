// What the header and body retrievals say they did, against the scripted
// server: the outcome's end and counts, and the status text made from it.
#include "db/Sql.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedNntpServer;
using tolvane::testing::SmallDisk;

namespace {

// Download 'Y' is what marks the row for body retrieval. The group is fixed, so the server has to
// offer alt.a. The bound values go in column order, subject before number.
void flag(Program& p, qint64 number, const QString& subject)
{
    sql::exec(p.databases.ArticlesDb(),
              "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download, ByteSize, Lines, AllParts) "
              "VALUES ('alt.a', ?, ?, 'Y', 4000, '100', 1)",
              {subject, number});
}

// Scripts the HEAD and BODY replies of one article. A case that wants another answer for either
// must set it before calling this, because replies are taken in the order they were set.
void serve(OnlineBed& bed, qint64 number, const QList<QByteArray>& body)
{
    const QByteArray n = QByteArray::number(number);
    bed.server.on("HEAD " + n, ScriptedNntpServer::multiLine("221 " + n + " <" + n + "@x>", {"Subject: post " + n}));
    bed.server.on("BODY " + n, ScriptedNntpServer::multiLine("222 " + n + " <" + n + "@x>", body));
}

// Three posts flagged, all on the server.
void threePosts(OnlineBed& bed)
{
    // The group spans 1 to 9 while only 1 to 3 are flagged, so a retrieval that went by the
    // group's range would ask for too much.
    bed.serveGroup("alt.a", 1, 9);
    for (qint64 n = 1; n <= 3; ++n) {
        flag(bed.p(), n, "post " + QString::number(n));
        serve(bed, n, {"begin 644 f" + QByteArray::number(n), "M" + QByteArray::number(n)});
    }
}

// One row of the table below: how to prepare the program, which command to run and what it must
// report. For a Failed case, status is only the beginning of the text, since the error itself
// follows it.
struct Case {
    const char* what;
    std::function<void(OnlineBed&)> arrange;
    bool headers;  // a header retrieval, else all flagged bodies
    Outcome::End end;
    Outcome::Counts counts;
    QString status;
    const char* needsDisk = nullptr;  // the size of a small data disk the case fills
};

// Starts from default counts and lets the caller set some of them. A case names just the counts it
// expects to change, while the comparison still covers the rest.
Outcome::Counts counted(std::function<void(Outcome::Counts&)> set)
{
    Outcome::Counts counts;
    set(counts);
    return counts;
}

}  // namespace

TEST(OnlineOutcome, EachRetrievalTellsHowItEndedWhatItDidAndWhy)
{
    const Case cases[] = {
        {"complete bodies", threePosts, false, Outcome::End::Done,
         counted([](auto& c) { c.postsFetched = 3; }), "Flagged article retrieval complete."},
        {"nothing flagged", [](OnlineBed&) {}, false, Outcome::End::Done, {}, "Flagged article retrieval complete."},
        {"stopped by the user mid-bodies",
         [](OnlineBed& bed) {
             // The 38 bytes of this reply go out in five pieces of at most 8 bytes, 60 ms apart,
             // which leaves time for the stop to arrive before the body is whole.
             bed.server.on("BODY 2", ScriptedNntpServer::chunked(
                                         ScriptedNntpServer::multiLine("222 2 <2@x>", {"begin 644 b", "M2", "M22"}),
                                         8, 60));
             // The stop is queued, so it runs from the event loop after the status change has been
             // dealt with, not inside the code that set the status.
             QObject::connect(&bed.p().status, &StatusModel::changed, [&bed] {
                 if (bed.p().status.articleStatus() == "Retrieving post 2")
                     QMetaObject::invokeMethod(&bed.p().status, [&bed] { bed.p().online.mnuStop_Click(); },
                                               Qt::QueuedConnection);
             });
             threePosts(bed);
         },
         false, Outcome::End::Stopped, counted([](auto& c) {
             // Post 1 is whole. Post 2 is cut short and post 3 does not get its turn, so both keep
             // their flag.
             c.postsFetched = 1;
             c.articlesLeftFlagged = 2;
         }),
         "Flagged article retrieval stopped: 2 articles left flagged.  1 post fetched."},
        {"a post the server no longer has (430) among good ones",
         [](OnlineBed& bed) {
             bed.server.on("HEAD 2", "430 No such article\r\n");  // the first reply set for a command is taken
             threePosts(bed);
         },
         false, Outcome::End::Partly, counted([](auto& c) {
             // The refused post loses its flag too: 2 fetched and 1 refused account for all three,
             // so nothing is left flagged, yet the run counts as Partly.
             c.postsFetched = 2;
             c.postsRefused = 1;
         }),
         "Flagged article retrieval partly done: no article left flagged.  2 posts fetched.  1 post refused by the "
         "server.  Skipped post 2: 430 No such article (removed)."},
        {"a body line that could not be written: a full disk",
         [](OnlineBed& bed) {
             QList<QByteArray> big{"begin 644 big"};
             for (int i = 0; i < 40000; ++i)  // 2.4 MB: more than the disk holds
                 big.append(QByteArray(60, 'M'));
             // It comes a while after post 1, whose files are then written before the disk is full.
             bed.server.on("BODY 2", ScriptedNntpServer::Reply{{ScriptedNntpServer::multiLine("222 2 <2@x>", big)}, 500});
             threePosts(bed);
         },
         false, Outcome::End::Failed, counted([](auto& c) {
             // Post 2 does not fit and post 3 is not kept either, so both stay flagged for another
             // run.
             c.postsFetched = 1;
             c.articlesLeftFlagged = 2;
         }),
         "Flagged article retrieval stopped by an error: 2 articles left flagged.  1 post fetched.  ", "2m"},
        {"complete headers",
         [](OnlineBed& bed) {
             bed.addGroup("alt.a", true, 1);
             bed.serveGroup("alt.a", 1, 30);
         },
         true, Outcome::End::Done, counted([](auto& c) { c.headersStored = 30; }), "New header retrieval complete."},
        {"a refused pipelined XOVER slice",
         [](OnlineBed& bed) {
             bed.addGroup("alt.big", true, 1);
             bed.serveGroup("alt.big", 1, 45000);
             // The 45000 articles are asked for in slices of 20000, and this is the second. Once
             // it is refused, the 5000 articles of the third are not counted either: 20000 are
             // stored and everything from 20001 on is asked for again, so no gap is left behind.
             bed.server.on("XOVER 20001-40000", ScriptedNntpServer::Reply{{"420 No current article\r\n"}, 200});
         },
         true, Outcome::End::Partly, counted([](auto& c) { c.headersStored = 20000; }),
         "New header retrieval partly done: articles 20001-45000 of alt.big refused by the server; they are asked "
         "for again next time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the bed, so it is destroyed after it and the disk outlasts the program
        // that writes there.
        std::optional<SmallDisk> disk;
        if (c.needsDisk) {
            disk.emplace(c.needsDisk);
            if (!disk->unavailable().isEmpty()) {
                std::cout << "passed over (" << c.what << "): " << disk->unavailable().toStdString() << '\n';
                // Passes over this case only. GTEST_SKIP would return from the test and drop the
                // cases that follow.
                continue;
            }
        }
        OnlineBed bed;
        Program& p = bed.p();
        // Only the data folder moves to the small disk. The folders are set before the case is
        // arranged and the command runs.
        p.settings.DataFileLoc = disk ? disk->path() : p.settings.programFolder() + "/Data";
        p.settings.BinaryFileLoc = p.settings.programFolder() + "/Binaries";
        c.arrange(bed);
        const Outcome outcome = c.headers ? p.online.newHeaders() : p.bodyCommands.mnuRetrieveArticles_Click();
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.counts, c.counts) << outcome.reasons.join(" | ").toStdString();
        const QString status = p.status.articleStatus();
        if (c.end == Outcome::End::Failed) {
            // The failure's reason, with its number, follows the counts.
            EXPECT_TRUE(status.startsWith(c.status)) << status.toStdString();
            // Keeps first() below from being called on an empty list.
            ASSERT_FALSE(outcome.reasons.isEmpty());
            EXPECT_TRUE(outcome.reasons.first().startsWith("Error ")) << outcome.reasons.first().toStdString();
        } else {
            EXPECT_EQ(status, c.status);
        }
        // What was left, refused or lost is named; a stop is the user's own.
        EXPECT_EQ(outcome.reasons.isEmpty(), c.end == Outcome::End::Done || c.end == Outcome::End::Stopped);
    }
}

TEST(OnlineOutcome, AnOperationRefusedWhileAnotherRunsFails)
{
    OnlineBed bed;
    Program& p = bed.p();
    // No operation is really running. Setting the marker by hand is enough to make the program
    // look busy, and it stays set for all four calls.
    p.connection.ActiveOperation = Operation::Headers;
    // All four calls are made while the list is built, before the loop body first runs.
    for (const Outcome& outcome : {p.bodies.GetBodies(), p.headers.GetSomeHeaders("0\t"), p.newsgroups.BuildNewsRC(),
                                   p.newsgroups.GetNewNewsgroups()}) {
        EXPECT_EQ(outcome.end, Outcome::End::Failed);
        EXPECT_EQ(outcome.reasons, QStringList{"Another online operation is running."});
    }
    // The refusal comes before anything is sent, so the server has seen no command.
    EXPECT_TRUE(bed.server.commands.isEmpty());
}
