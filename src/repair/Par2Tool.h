#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QProcess;

namespace tolvane {

// Runs par2cmdline on one set, in the set's folder, with an argument list.
class Par2Tool {
public:
    struct Result {
        enum class End {
            AllCorrect,      // exit status 0: every file whole (after a repair: repaired)
            RepairPossible,  // 1: damaged, and enough recovery blocks are there
            RepairNotPossible,  // 2: damaged, and too few recovery blocks are there
            Failed,          // another exit status, or it could not be started
            Crashed,         // killed or crashed before its end
            Stopped,         // the user's stop killed it
        };
        End end = End::Failed;
        int exitCode = -1;
        std::optional<qint64> blocksNeeded;  // "You need N more recovery blocks"
        QString why;  // of a run that failed, crashed or stopped
    };

    // The program run: "par2" on the search path unless set.
    QString program = QStringLiteral("par2");

    // Whether the program can be run.
    bool available() const;
    // `extraFiles` are scanned for blocks as well (damaged copies under other names).
    Result verify(const QString& folder, const QString& index, const QStringList& extraFiles = {});
    Result repair(const QString& folder, const QString& index);
    // Kills the running par2; its run ends Stopped.
    void stop();

    // Called as par2 tells its progress: what it does ("Repairing") and how far, in percent.
    std::function<void(const QString& stage, int percent)> progress;

private:
    Result run(const QString& folder, const QStringList& arguments);
    void readOutput(QProcess& process, QByteArray& tail);

    QProcess* running_ = nullptr;
    bool stopped_ = false;
};

}  // namespace tolvane
