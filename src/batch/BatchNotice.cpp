/*
 * Builds a notice from a batch outcome: a title ending in a short verdict, and the summary line of
 * the outcome's total.
 */
#include "batch/BatchNotice.h"

#include "batch/HeadlessRun.h"

namespace tolvane {

namespace {

QString endText(const BatchOutcome& outcome)
{
    // The first match wins, so a stopped run reads "stopped" even if its total ended as Failed.
    if (outcome.stopped)
        return QStringLiteral("stopped");
    if (outcome.unreachable())
        return QStringLiteral("could not reach the news server");
    if (outcome.allDone())
        return QStringLiteral("done");
    if (outcome.total().end == Outcome::End::Failed)
        return QStringLiteral("failed");
    return QStringLiteral("fell short");
}

}  // namespace

BatchNotice BatchNotice::of(const BatchOutcome& outcome)
{
    return {QStringLiteral("Tolvane batch ") + endText(outcome), HeadlessRun::summaryLine(outcome.total())};
}

}  // namespace tolvane
