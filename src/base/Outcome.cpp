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
    if (oneLineText(reason).simplified().isEmpty())
        partlyUnexplained_ = true;
}

void Outcome::damaged(const QString& file, const QString& reason)
{
    partly(reason);
    damages_.append({file, oneLineText(reason).simplified()});
}

void Outcome::madeWhole(const QString& file)
{
    const auto made = [&file](const Damage& d) { return d.file == file; };
    for (const Damage& d : std::as_const(damages_)) {
        if (made(d)) {
            reasons.removeOne(d.reason);
            counts.postsDamaged = std::max<qint64>(counts.postsDamaged - 1, 0);
        }
    }
    damages_.removeIf(made);
    if (end == End::Partly && reasons.isEmpty() && !partlyUnexplained_)
        end = End::Done;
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
    damages_ += step.damages_;
    partlyUnexplained_ = partlyUnexplained_ || step.partlyUnexplained_;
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
