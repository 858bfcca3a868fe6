#include "base/Guard.h"
#include "base/Outcome.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;
using End = Outcome::End;

namespace {

const QString Location = QStringLiteral("Module: SharedCode (GetBodies)");

}  // namespace

// What a guard answered decides how its procedure ended: a routine pass is no
// failure, a failure it went on after makes the procedure partly done, and one
// it had to leave on makes it failed.
TEST(Outcome, AGuardsAnswersDecideTheEnd)
{
    struct Case {
        const char* what;
        int number;
        std::optional<ErrorAction> own;  // the procedure's own answer, else the central handler's
        End end;
        QStringList reasons;
        bool stepDid;
    };
    const QList<Case> cases{
        {"a duplicate row is dropped as a repeat", Err::DuplicateKey, {}, End::Done, {}, false},
        {"a row that is not there any more", Err::NoCurrentRecord, {}, End::Done, {}, false},
        {"an unexpected failure is passed over", Err::DecoderCannotRead, {}, End::Partly,
         {"Error 20005: Cannot read in1.uue: \x1b[2Jgone"}, false},
        {"a full disk answered by going on", Err::DiskFull, ErrorAction::Next, End::Partly,
         {"Error 61: Cannot read in1.uue: \x1b[2Jgone"}, false},
        {"a lost connection leaves the procedure", Err::ConnectionClosed, {}, End::Failed,
         {"Error 25058: Cannot read in1.uue: \x1b[2Jgone"}, false},
    };
    for (const Case& c : cases) {
        TestProgram t;
        Guard step(t->errors, Location);
        if (c.own)
            step.treat(c.number, *c.own);
        const bool did = step.did([&] { throw Failure(c.number, "Cannot read in1.uue: \x1b[2Jgone"); });
        Outcome outcome;
        outcome.take(step);
        EXPECT_EQ(outcome.end, c.end) << c.what;
        QStringList cleaned;
        for (const QString& reason : c.reasons)
            cleaned << QString(reason).remove(QChar(0x1b));
        EXPECT_EQ(outcome.reasons, cleaned) << c.what;
        EXPECT_EQ(did, c.stepDid) << c.what;
    }
}

// A failure that a repeat cured is no failure; a step that ran is one that did its work.
TEST(Outcome, ARepeatThatWorksLeavesNothingToTell)
{
    TestProgram t;
    Guard step(t->errors, Location);
    step.treat(Err::DiskFull, ErrorAction::Repeat);
    int tries = 0;
    EXPECT_TRUE(step.did([&] {
        if (++tries == 1)
            throw Failure(Err::DiskFull, "full");
    }));
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(step.failures().empty());
}

// Steps join their operation: counts add up, reasons are kept once each, and
// the end only ever gets worse.
TEST(Outcome, StepsJoinTheirOperation)
{
    Outcome run;
    Outcome headers;
    headers.counts.headersStored = 120;
    Outcome bodies;
    bodies.counts.postsFetched = 3;
    bodies.counts.postsRefused = 1;
    bodies.partly("Skipped Cat (1/1): 430 No such article");
    Outcome decode;
    decode.counts.filesDecoded = 3;
    decode.partly("Skipped Cat (1/1): 430 No such article");
    run.take(headers);
    EXPECT_TRUE(run.done());
    run.take(bodies);
    run.take(decode);
    run.stopped();
    run.take(Outcome{});
    EXPECT_EQ(run.end, End::Stopped);
    EXPECT_EQ(run.counts.headersStored, 120);
    EXPECT_EQ(run.counts.postsFetched, 3);
    EXPECT_EQ(run.counts.filesDecoded, 3);
    EXPECT_EQ(run.reasons, QStringList{"Skipped Cat (1/1): 430 No such article"});
    run.failed("News server unavailable.\r\n  Try again later.");
    EXPECT_EQ(run.end, End::Failed);
    EXPECT_EQ(run.reasons.last(), "News server unavailable. Try again later.");
}

// A damaged file made whole later in the operation (a par2 repair) takes its
// reason and count back; the operation is done again only when nothing else
// was left, and a stop or a failure is never undone.
TEST(Outcome, AFileMadeWholeWithdrawsItsDamageAndNothingElse)
{
    const auto damagedTwice = [] {
        Outcome step;
        step.counts.postsDamaged = 2;
        step.damaged("/b/a.bin", "Damaged yEnc post: a.bin (part 2 is missing).");
        step.damaged("/b/c.bin", "Damaged yEnc post: c.bin (crc).");
        Outcome run;
        run.take(step);  // the damage is known through the steps it came from
        return run;
    };
    Outcome run = damagedTwice();
    run.madeWhole("/b/a.bin");
    EXPECT_EQ(run.end, Outcome::End::Partly);
    EXPECT_EQ(run.reasons, QStringList{"Damaged yEnc post: c.bin (crc)."});
    run.madeWhole("/b/elsewhere.bin");
    EXPECT_EQ(run.counts.postsDamaged, 1);
    run.madeWhole("/b/c.bin");
    EXPECT_TRUE(run.done());
    EXPECT_EQ(run.counts.postsDamaged, 0);

    Outcome other = damagedTwice();
    other.partly("3 posts refused by the server.");
    other.madeWhole("/b/a.bin");
    other.madeWhole("/b/c.bin");
    EXPECT_EQ(other.end, Outcome::End::Partly);
    EXPECT_EQ(other.reasons, QStringList{"3 posts refused by the server."});

    Outcome stopped = damagedTwice();
    stopped.stopped();
    stopped.madeWhole("/b/a.bin");
    stopped.madeWhole("/b/c.bin");
    EXPECT_EQ(stopped.end, Outcome::End::Stopped);

    Outcome unexplained = damagedTwice();
    unexplained.partly(QString());
    unexplained.madeWhole("/b/a.bin");
    unexplained.madeWhole("/b/c.bin");
    EXPECT_EQ(unexplained.end, Outcome::End::Partly);
}
