#pragma once

#include <QLockFile>
#include <QString>

namespace tolvane {

// One Tolvane at a time on a program folder: the window program and the
// batch command share the databases, the working files and the settings, and
// two writers would spoil them. The lock is the file Tolvane.lock in the
// program folder, holding the holder's process id and host. A lock whose
// process has died is taken over; a live holder never is, however long it runs.
class ProgramLock {
public:
    enum class Outcome { Taken, Held, Failed };

    explicit ProgramLock(const QString& programFolder);
    ~ProgramLock();
    ProgramLock(const ProgramLock&) = delete;
    ProgramLock& operator=(const ProgramLock&) = delete;

    // Does not wait for a holder to finish.
    Outcome tryTake();
    void release();
    bool isTaken() const { return lock_.isLocked(); }

    // After Held: who holds it (0 and empty when the lock file could not be read).
    qint64 holderPid() const { return holderPid_; }
    const QString& holderHost() const { return holderHost_; }
    const QString& holderProgram() const { return holderProgram_; }
    // The holder as a user reads it: "process 1234, tolvane-batch" (and the host when it is another).
    QString holder() const;
    // After Failed: why the lock file could not be made.
    const QString& problem() const { return problem_; }

    const QString& folder() const { return folder_; }
    QString path() const;

    static QString fileName() { return QStringLiteral("Tolvane.lock"); }

private:
    QString folder_;
    QLockFile lock_;
    qint64 holderPid_ = 0;
    QString holderHost_;
    QString holderProgram_;
    QString problem_;
};

}  // namespace tolvane
