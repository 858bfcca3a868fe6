/*
 * Checks the title and the line that BatchNotice::of makes from the outcome of a batch run. The
 * outcomes are put together by hand from small helpers, so no server or program is involved. A
 * table pairs each way a run can end with its title, and two of the lines are then compared in
 * full.
 */
#include "batch/BatchNotice.h"

#include <gtest/gtest.h>

using namespace tolvane;
using Step = BatchCommand::Step;

namespace {

StepOutcome step(Step which, Outcome outcome, bool unreachable = false)
{
    return {which, QString(), std::move(outcome), unreachable};
}

Outcome did(qint64 headers, qint64 decoded)
{
    Outcome o;
    o.counts.headersStored = headers;
    o.counts.filesDecoded = decoded;
    return o;
}

Outcome fellShort()
{
    Outcome o;
    o.counts.postsFetched = 2;
    o.counts.articlesLeftFlagged = 1;
    o.partly(QStringLiteral("1 article refused by the server"));
    return o;
}

Outcome failed()
{
    Outcome o;
    o.failed(QStringLiteral("the disk is full"));
    return o;
}

struct Case {
    const char* what;
    BatchOutcome outcome;
    const char* title;
};

}  // namespace

// The title never tells a run that left, lost or refused work as done; the
// line counts what every step did.
TEST(BatchNotice, TitleTellsHowTheRunEndedAndTheLineWhatItDid)
{
    // The flags after the step list say that the run ended early and that it was cancelled. The
    // more telling ending wins: a cancelled run has also ended early, but its title says stopped
    // and not fell short.
    const Case cases[] = {
        {"every step did all", {{step(Step::Headers, did(36, 0)), step(Step::Decode, did(0, 11))}}, "Tolvane batch done"},
        {"bodies left flagged", {{step(Step::Headers, did(36, 0)), step(Step::Bodies, fellShort())}},
         "Tolvane batch fell short"},
        {"ended early with its steps done", {{step(Step::Headers, did(36, 0))}, true}, "Tolvane batch fell short"},
        {"a step failed", {{step(Step::Headers, did(36, 0)), step(Step::Decode, failed())}}, "Tolvane batch failed"},
        {"server unreachable", {{step(Step::Headers, failed(), true)}, true},
         "Tolvane batch could not reach the news server"},
        {"cancelled", {{step(Step::Headers, did(36, 0))}, true, true}, "Tolvane batch stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchNotice notice = BatchNotice::of(c.outcome);
        EXPECT_EQ(notice.title.toStdString(), c.title);
        EXPECT_FALSE(notice.line.contains(u'\n'));
    }
    // The counts are added up over the steps: 36 headers come from the first and 11 files from the
    // second.
    EXPECT_EQ(BatchNotice::of(cases[0].outcome).line.toStdString(),
              "Summary: 36 headers stored, 0 articles flagged, 0 posts fetched, 11 files decoded.");
    // The clause about flagged articles appears because its count is not zero; the line above has
    // none.
    EXPECT_EQ(BatchNotice::of(cases[1].outcome).line.toStdString(),
              "Summary: 36 headers stored, 0 articles flagged, 2 posts fetched, 0 files decoded, 1 article left flagged.");
}
