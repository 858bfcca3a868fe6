// What a batch run did, as the batch road's steps tell it, against the
// scripted news server: each step's outcome (its end and counts), the lines
// the batch prints for it, the command's summary line and its exit status.
#include "batch/CommandBed.h"
#include "filter/FilterFile.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedNntpServer;
using Step = BatchCommand::Step;

namespace {

using tolvane::testing::CommandBed;

// Pointers to static helpers of the bed, so that the case lambdas can call them by their bare
// names without capturing anything.
const auto subject = &CommandBed::subject;
const auto uuBody = &CommandBed::uuBody;

// The group alt.test, empty until a case fills it, and a filter file.
struct RunBed : CommandBed {
    RunBed()
    {
        QDir().mkpath(p.settings.programFolder() + "/Binaries");
        bed.addGroup("alt.test", true, 0);
    }
    // Articles 1..3 of alt.test flagged, as a filter left them.
    void flagThree()
    {
        // The server's reply and the flagged rows cover the same articles, 1 to 3. A case can
        // therefore start at the bodies step without downloading headers first.
        bed.server.on("GROUP alt.test", "211 3 1 3 alt.test\r\n");
        for (qint64 n = 1; n <= 3; ++n)
            flaggedRow(n);
    }
    // Writes a filter that matches on keywords and returns its path. The file name is fixed, so a
    // second call on the same bed writes over the first; it is also the name the filter step's
    // expected line begins with.
    QString filterFile(const QString& keywords)
    {
        FilterDefinition filter;
        filter.keywords = keywords;
        const QString path = p.filter.filtersFolder() + "/pictures.flt";
        QDir().mkpath(p.filter.filtersFolder());
        FilterFile::write(path, filter);
        return path;
    }
};

struct StepCase {
    Step step;
    Outcome::End end;
    Outcome::Counts counts;
    QString line;  // the step's line in the summary of the batch window and the command
};

struct RunCase {
    const char* what;
    // Runs on a fresh bed before the batch does: it scripts the server, fills the tables and
    // returns the command to run.
    std::function<BatchCommand(RunBed&)> arrange;
    QList<StepCase> steps;  // every step that ran, in order
    QString summary;
    // A run ended by a signal gives 128 plus the signal's number, as shells report it: SIGTERM is
    // 15, so 143.
    int exit;
};

// Starts from default counts and lets the case set those it expects. The whole struct is compared
// later, so a count the case leaves out must be zero in the real outcome too.
Outcome::Counts counted(std::function<void(Outcome::Counts&)> set)
{
    Outcome::Counts counts;
    set(counts);
    return counts;
}

BatchCommand bodiesAndDecode()
{
    BatchCommand command;
    command.bodies = true;
    command.decode = true;
    return command;
}

}  // namespace

TEST(BatchOutcome, EachStepTellsWhatItDidAndTheRunEndsByItsOutcomes)
{
    const RunCase cases[] = {
        {"complete",
         [](RunBed& b) {
             // The server offers three picture posts with both overview lines and bodies, so all
             // four steps have work. Each step's expected 3 rests on the step before it.
             b.bed.serveGroup("alt.test", 1, 3, [](qint64 n) { return OnlineBed::overviewLine(n, subject(n), 10, 500); });
             for (qint64 n = 1; n <= 3; ++n)
                 b.serve(n, uuBody(n));
             BatchCommand command = bodiesAndDecode();
             command.headers = true;
             command.filterFiles = {b.filterFile("Picture")};
             return command;
         },
         {{Step::Headers, Outcome::End::Done, counted([](auto& c) { c.headersStored = 3; }), "Headers: 3 stored."},
          // The clean-up before the filter marked the three single-part posts complete.
          {Step::Filters, Outcome::End::Done, counted([](auto& c) {
               c.articlesFlagged = 3;
               c.headersMarkedComplete = 3;
           }),
           "pictures.flt: 3 articles flagged."},
          {Step::Bodies, Outcome::End::Done, counted([](auto& c) { c.postsFetched = 3; }), "Bodies: 3 posts fetched."},
          {Step::Decode, Outcome::End::Done, counted([](auto& c) { c.filesDecoded = 3; }),
           "Decoding: 3 files decoded."}},
         "Summary: 3 headers stored, 3 articles flagged, 3 posts fetched, 3 files decoded.", ExitSuccess},
        {"stopped by the user mid-bodies",
         [](RunBed& b) {
             b.flagThree();
             // Post 2 comes slowly; the signal comes while it is read.
             b.serveHead(2);
             b.bed.server.on("BODY 2", ScriptedNntpServer::chunked(
                                           ScriptedNntpServer::multiLine("222 2 <2@x> body", uuBody(2)), 8, 60));
             for (qint64 n : {1, 3})
                 b.serve(n, uuBody(n));
             // The status text names the article being read, which gives a sure moment for the
             // signal without timing. The stop is queued, so it runs from the event loop while the
             // slow body is still coming and not inside the status handler.
             QObject::connect(&b.p.status, &StatusModel::changed, [&b] {
                 if (b.p.status.articleStatus() == "Retrieving " + subject(2))
                     QMetaObject::invokeMethod(&b.p.status, [&b] { b.run.stop(SIGTERM); }, Qt::QueuedConnection);
             });
             return bodiesAndDecode();
         },
         {{Step::Bodies, Outcome::End::Stopped, counted([](auto& c) {
               // Post 1 was complete, post 2 was broken off and post 3 was not begun, so two
               // articles keep their flag for a later run. The decode step was asked for but does
               // not start after a stop, hence the single step in this case.
               c.postsFetched = 1;
               c.articlesLeftFlagged = 2;
           }),
           "Bodies: 1 post fetched; 2 articles left flagged; stopped."}},
         "Summary: 0 headers stored, 0 articles flagged, 1 posts fetched, 0 files decoded, 2 articles left flagged.",
         128 + SIGTERM},
        {"a refused pipelined XOVER slice",
         [](RunBed& b) {
             b.bed.serveGroup("alt.test", 1, 45000);
             // The 45000 articles are asked for in slices: 1-20000, 20001-40000 and 40001-45000.
             // With the middle one refused, only the first slice counts. The last slice is given
             // up too, though nothing refused it, so the next run can go on from 20001 without
             // leaving a gap.
             b.bed.server.on("XOVER 20001-40000", ScriptedNntpServer::Reply{{"420 No current article\r\n"}, 200});
             BatchCommand command;
             command.headers = true;
             return command;
         },
         {{Step::Headers, Outcome::End::Partly, counted([](auto& c) { c.headersStored = 20000; }),
           "Headers: 20000 stored; partly done: articles 20001-45000 of alt.test refused by the server; they are "
           "asked for again next time."}},
         "Summary: 20000 headers stored, 0 articles flagged, 0 posts fetched, 0 files decoded.", ExitStepFailed},
        {"a refused post (430) among good ones",
         [](RunBed& b) {
             b.flagThree();
             // Post 2 is served as well, but its refused head is enough to pass it over. The
             // others are still fetched and decoded. The post counts as refused and not as left
             // flagged, and the step ends partly done, which makes the exit status a failure.
             b.bed.server.on("HEAD 2", "430 No such article\r\n");
             for (qint64 n = 1; n <= 3; ++n)
                 b.serve(n, uuBody(n));
             return bodiesAndDecode();
         },
         {{Step::Bodies, Outcome::End::Partly, counted([](auto& c) {
               c.postsFetched = 2;
               c.postsRefused = 1;
           }),
           "Bodies: 2 posts fetched; 1 post refused by the server."},
          {Step::Decode, Outcome::End::Done, counted([](auto& c) { c.filesDecoded = 2; }),
           "Decoding: 2 files decoded."}},
         "Summary: 0 headers stored, 0 articles flagged, 2 posts fetched, 2 files decoded, 1 post refused.",
         ExitStepFailed},
        {"a damaged yEnc post",
         [](RunBed& b) {
             b.flagThree();
             // Its CRC does not match the three bytes.
             b.serve(1, {"=ybegin line=128 size=3 name=p1.jpg", "+,-", "=yend size=3 crc32=00000000"});
             // The bodies step has nothing to complain about, since all three posts arrive. The
             // damage shows when the first one is decoded, so the decode step alone ends partly
             // done.
             for (qint64 n = 2; n <= 3; ++n)
                 b.serve(n, uuBody(n));
             return bodiesAndDecode();
         },
         {{Step::Bodies, Outcome::End::Done, counted([](auto& c) { c.postsFetched = 3; }), "Bodies: 3 posts fetched."},
          {Step::Decode, Outcome::End::Partly, counted([](auto& c) {
               c.filesDecoded = 2;
               c.postsDamaged = 1;
           }),
           "Decoding: 2 files decoded; 1 post damaged."}},
         "Summary: 0 headers stored, 0 articles flagged, 3 posts fetched, 2 files decoded, 1 post damaged.",
         ExitStepFailed},
        {"nothing flagged",
         [](RunBed& b) {
             BatchCommand command = bodiesAndDecode();
             // No article is there to match. All three steps still run and end as done with zero
             // counts, and the exit status is success: having nothing to do is not a failure.
             command.filterFiles = {b.filterFile("nothing matches this")};
             return command;
         },
         {{Step::Filters, Outcome::End::Done, {}, "pictures.flt: 0 articles flagged."},
          {Step::Bodies, Outcome::End::Done, {}, "Bodies: 0 posts fetched."},
          {Step::Decode, Outcome::End::Done, {}, "Decoding: 0 files decoded."}},
         "Summary: 0 headers stored, 0 articles flagged, 0 posts fetched, 0 files decoded.", ExitSuccess},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunBed b;
        const BatchCommand command = c.arrange(b);

        const int exit = b.run.run(command);

        // Both output streams go into the failure text, because a wrong count is hard to explain
        // without what the command printed.
        const std::string shown = ("stdout:\n" + b.out + "stderr:\n" + b.err).toStdString();
        EXPECT_EQ(exit, c.exit) << shown;
        const BatchOutcome& outcome = b.run.outcome();
        // Has to stop the test on a mismatch, as the loop below indexes both lists with the same
        // number.
        ASSERT_EQ(outcome.steps.size(), c.steps.size()) << shown;
        for (qsizetype i = 0; i < c.steps.size(); ++i) {
            const StepOutcome& step = outcome.steps[i];
            EXPECT_EQ(step.step, c.steps[i].step) << i;
            EXPECT_EQ(step.outcome.end, c.steps[i].end) << i << ": " << step.outcome.reasons.join(" | ").toStdString();
            EXPECT_EQ(step.outcome.counts, c.steps[i].counts) << i << ": " << step.outcome.reasons.join(" | ").toStdString();
            EXPECT_EQ(BatchRoad::summaryLine(step), c.steps[i].line);
            EXPECT_TRUE(b.out.contains(c.steps[i].line)) << shown;  // the command prints the window's line
        }
        EXPECT_TRUE(b.out.contains(c.summary + "\n")) << shown;
        // The closing sentence must appear exactly when the exit status is success, so the check
        // works in both directions.
        EXPECT_EQ(b.out.contains("All batch processing completed successfully."), c.exit == ExitSuccess) << shown;
    }
}

// The articles the fill server gave are told in the step's line and the summary.
TEST(BatchOutcome, TheArticlesFromTheFillServerAreTold)
{
    // Built by hand, as the two summary functions need just the outcome. The step's line parts its
    // clauses with semicolons, the command's summary with commas.
    StepOutcome bodies{Step::Bodies, QString(), {}};
    bodies.outcome.counts.postsFetched = 2;
    bodies.outcome.counts.articlesFromFill = 3;
    EXPECT_EQ(BatchRoad::summaryLine(bodies), "Bodies: 2 posts fetched; 3 articles from the fill server.");
    EXPECT_EQ(HeadlessRun::summaryLine(bodies.outcome),
              "Summary: 0 headers stored, 0 articles flagged, 2 posts fetched, 0 files decoded, 3 articles from the "
              "fill server.");
}

// What became of the par2 sets of the body step is told in its line and the
// summary; held volumes left flagged are no failure, an unrepaired set is.
TEST(BatchOutcome, Par2SetsAreToldAndAnUnrepairedOneFailsTheStep)
{
    StepOutcome repaired{Step::Bodies, {}, {}, false};
    repaired.outcome.counts = counted([](auto& c) {
        c.postsFetched = 9;
        c.setsRepaired = 1;
        c.volumesHeld = 2;
        c.articlesLeftFlagged = 5;
    });
    EXPECT_EQ(BatchRoad::summaryLine(repaired),
              "Bodies: 9 posts fetched; 1 par2 set repaired; 2 recovery volumes held, not needed; 5 articles left "
              "flagged.");
    // Five articles stay flagged, but the outcome's end was never changed from done, so the run
    // counts as a success. The flagged ones are recovery volumes that the repair did not need.
    EXPECT_EQ(HeadlessRun::exitStatus(BatchOutcome{{repaired}}), ExitSuccess);

    StepOutcome unrepaired{Step::Bodies, {}, {}, false};
    // This call changes the end of the step, and with it the exit status; the counts set
    // afterwards supply the wording of the lines.
    unrepaired.outcome.partly("Could not repair par2 set s.par2: it needs 4 more recovery blocks");
    unrepaired.outcome.counts = counted([](auto& c) {
        c.postsFetched = 2;
        c.setsUnrepairable = 1;
        c.articlesLeftFlagged = 3;
    });
    EXPECT_EQ(BatchRoad::summaryLine(unrepaired),
              "Bodies: 2 posts fetched; 1 par2 set not repaired; 3 articles left flagged.");
    EXPECT_EQ(HeadlessRun::exitStatus(BatchOutcome{{unrepaired}}), ExitStepFailed);
    // The summary names its first four counts even at zero, and adds the others, such as sets and
    // flagged articles, when they are not zero.
    EXPECT_EQ(HeadlessRun::summaryLine(unrepaired.outcome),
              "Summary: 0 headers stored, 0 articles flagged, 2 posts fetched, 0 files decoded, 1 par2 set not "
              "repaired, 3 articles left flagged.");
}
