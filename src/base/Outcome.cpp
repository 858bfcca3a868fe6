#include "base/Outcome.h"

#include "base/Guard.h"
#include "base/TraceLog.h"

namespace tolvane {

Outcome::Counts& Outcome::Counts::operator+=(const Counts& more)
{
    headersStored += more.headersStored;
    groupsAdded += more.groupsAdded;
    articlesFlagged += more.articlesFlagged;
    postsFetched += more.postsFetched;
    filesDecoded += more.filesDecoded;
    postsDamaged += more.postsDamaged;
    postsRefused += more.postsRefused;
    articlesFromFill += more.articlesFromFill;
    articlesLeftFlagged += more.articlesLeftFlagged;
    headersFlushed += more.headersFlushed;
    headersOfKnownFiles += more.headersOfKnownFiles;
    headersMarkedComplete += more.headersMarkedComplete;
    rowsRemoved += more.rowsRemoved;
    postsListed += more.postsListed;
    postsAlreadyListed += more.postsAlreadyListed;
    postsLeftOut += more.postsLeftOut;
    setsVerified += more.setsVerified;
    setsRepaired += more.setsRepaired;
    setsUnrepairable += more.setsUnrepairable;
    setsRefused += more.setsRefused;
    volumesHeld += more.volumesHeld;
    return *this;
}

void Outcome::worsen(End to)
{
    if (to > end)
        end = to;
}

void Outcome::addReason(const QString& reason)
{
    const QString line = oneLineText(reason).simplified();
    if (!line.isEmpty() && !reasons.contains(line))
        reasons << line;
}

void Outcome::partly(const QString& reason)
{
    worsen(End::Partly);
    addReason(reason);
}

void Outcome::failed(const QString& reason)
{
    worsen(End::Failed);
    addReason(reason);
}

void Outcome::stopped()
{
    worsen(End::Stopped);
}

void Outcome::take(const Outcome& step)
{
    worsen(step.end);
    counts += step.counts;
    for (const QString& reason : step.reasons)
        addReason(reason);
}

void Outcome::take(const Guard& guard)
{
    for (const Guard::Answered& failure : guard.failures()) {
        addReason(QStringLiteral("Error %1: %2").arg(failure.number).arg(failure.description));
        worsen(End::Partly);
    }
    if (guard.left())
        worsen(End::Failed);
}

}  // namespace tolvane
