#include "base/ProgramLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace tolvane;

namespace {

// Another process that takes the lock and holds it until `release` is
// called; it then ends without giving the lock back, as a crashed one would.
class OtherHolder {
public:
    explicit OtherHolder(const QString& folder)
    {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            auto* lock = new ProgramLock(folder);  // never deleted: the lock file stays behind
            const char taken = lock->tryTake() == ProgramLock::Outcome::Taken ? 'T' : 'F';
            (void)!::write(fromChild[1], &taken, 1);
            char c;
            while (::read(toChild[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        toChild_ = toChild[1];
        char taken = 0;
        took_ = ::read(fromChild[0], &taken, 1) == 1 && taken == 'T';
        ::close(fromChild[0]);
    }
    ~OtherHolder() { release(); }

    // Ends the process without unlocking.
    void release()
    {
        if (toChild_ >= 0)
            ::close(toChild_);
        toChild_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -pid_;
    }

    bool took() const { return took_; }
    qint64 pid() const { return pid_ > 0 ? pid_ : -pid_; }

private:
    pid_t pid_ = 0;
    int toChild_ = -1;
    bool took_ = false;
};

}  // namespace

TEST(ProgramLock, ALiveHolderIsNeverTakenOverAndADeadOneIs)
{
    QTemporaryDir home;
    const QString folder = home.filePath("Tolvane");
    OtherHolder other(folder);
    ASSERT_TRUE(other.took());
    {
        // A run of hours is no sign of a crash.
        QFile file(folder + "/Tolvane.lock");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-6 * 3600), QFileDevice::FileModificationTime));
    }

    ProgramLock lock(folder);
    EXPECT_EQ(lock.tryTake(), ProgramLock::Outcome::Held);
    EXPECT_EQ(lock.holderPid(), other.pid());
    EXPECT_TRUE(lock.holder().startsWith(QStringLiteral("process %1").arg(other.pid()))) << lock.holder().toStdString();
    EXPECT_FALSE(lock.isTaken());

    other.release();  // dies holding it
    ASSERT_TRUE(QFile::exists(folder + "/Tolvane.lock"));
    EXPECT_EQ(lock.tryTake(), ProgramLock::Outcome::Taken);
    EXPECT_TRUE(lock.isTaken());
}

// A lock file left by a process that has ended: taken over when it was a
// process of this host; one of another host (a shared home) cannot be told dead from here.
TEST(ProgramLock, AStaleLockFileOfADeadProcessIsTakenOver)
{
    QTemporaryDir home;
    QProcess finished;
    finished.start("sh", {"-c", "echo $$"});
    ASSERT_TRUE(finished.waitForFinished());
    const qint64 pid = finished.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(pid, 0);  // ended: no process has that id now

    const auto writeLock = [&](const QString& host) {
        QFile file(home.filePath("Tolvane.lock"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::number(pid) + "\ntolvane-batch\n" + host.toUtf8() + "\n");
    };

    writeLock(QSysInfo::machineHostName());
    ProgramLock lock(home.path());
    EXPECT_EQ(lock.tryTake(), ProgramLock::Outcome::Taken);
    lock.release();
    EXPECT_FALSE(QFile::exists(home.filePath("Tolvane.lock")));

    // Whether a process on another host still runs cannot be told from here.
    writeLock(QStringLiteral("elsewhere.invalid"));
    EXPECT_EQ(lock.tryTake(), ProgramLock::Outcome::Held);
    EXPECT_EQ(lock.holderPid(), pid);
    EXPECT_TRUE(lock.holder().contains("on elsewhere.invalid")) << lock.holder().toStdString();
}

TEST(ProgramLock, ASecondLockInTheSameProcessIsRefusedAndFreedOnRelease)
{
    QTemporaryDir home;
    ProgramLock first(home.path());
    ASSERT_EQ(first.tryTake(), ProgramLock::Outcome::Taken);
    ProgramLock second(home.path());
    EXPECT_EQ(second.tryTake(), ProgramLock::Outcome::Held);
    EXPECT_EQ(second.holderPid(), QCoreApplication::applicationPid());
    first.release();
    EXPECT_EQ(second.tryTake(), ProgramLock::Outcome::Taken);
}

TEST(ProgramLock, AFolderThatCannotBeMadeIsAFailureThatSaysSo)
{
    QTemporaryDir home;
    QFile file(home.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ProgramLock lock(home.filePath("plain/Tolvane"));
    EXPECT_EQ(lock.tryTake(), ProgramLock::Outcome::Failed);
    EXPECT_TRUE(lock.problem().contains("plain/Tolvane")) << lock.problem().toStdString();
}
