#include "base/ProgramLock.h"

#include <QDir>
#include <QSysInfo>

namespace tolvane {

ProgramLock::ProgramLock(const QString& programFolder)
    : folder_(programFolder), lock_(programFolder + u'/' + fileName())
{
    // No age makes a lock stale: a batch may rightly run for hours. Only a
    // holder that no longer runs (on this host) gives the lock up.
    lock_.setStaleLockTime(0);
}

ProgramLock::~ProgramLock()
{
    release();
}

QString ProgramLock::path() const
{
    return folder_ + u'/' + fileName();
}

ProgramLock::Outcome ProgramLock::tryTake()
{
    holderPid_ = 0;
    holderHost_.clear();
    holderProgram_.clear();
    problem_.clear();
    if (lock_.isLocked())
        return Outcome::Taken;
    if (!QDir().mkpath(folder_)) {
        problem_ = QStringLiteral("the folder %1 cannot be made").arg(folder_);
        return Outcome::Failed;
    }
    if (lock_.tryLock(0))
        return Outcome::Taken;
    switch (lock_.error()) {
    case QLockFile::LockFailedError:
        lock_.getLockInfo(&holderPid_, &holderHost_, &holderProgram_);
        return Outcome::Held;
    case QLockFile::PermissionError:
        problem_ = QStringLiteral("no permission to write %1").arg(path());
        return Outcome::Failed;
    default:
        problem_ = QStringLiteral("%1 cannot be written (is the disk full?)").arg(path());
        return Outcome::Failed;
    }
}

QString ProgramLock::holder() const
{
    if (holderPid_ <= 0)
        return QStringLiteral("a process whose lock file cannot be read");
    QString text = QStringLiteral("process %1").arg(holderPid_);
    if (!holderProgram_.isEmpty())
        text += QStringLiteral(", ") + holderProgram_;
    if (!holderHost_.isEmpty() && holderHost_ != QSysInfo::machineHostName())
        text += QStringLiteral(", on ") + holderHost_;
    return text;
}

void ProgramLock::release()
{
    lock_.unlock();
}

}  // namespace tolvane
