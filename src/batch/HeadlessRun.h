#pragma once

#include "batch/BatchRoad.h"
#include "batch/CommandLine.h"
#include "batch/HeadlessProgress.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace tolvane {

class DialUp;
class Program;

// One run of tolvane-batch on a program: start-up as the window program
// starts, without a window, then the batch road with the steps the command
// asks for. What it prints, its summary and its exit status come from the
// steps' outcomes. Returns the exit status.
class HeadlessRun {
public:
    HeadlessRun(Program& program, const DialUp& dialUpEntries, QTextStream& out, QTextStream& err);

    // Whether the keyring the program reads the password from has failed to
    // answer; unset: it always answers.
    std::function<bool()> keyringUnanswered;

    int run(const BatchCommand& command);
    // A signal asks the run to end (Ctrl-C, systemctl stop): the step under
    // way is stopped as the Stop command stops it, so that what came is kept
    // and no half-fetched post is left to be decoded; no later step starts.
    // The run then ends with 128 + the signal's number, as a shell reports it.
    void stop(int signalNumber);

    const BatchOutcome& outcome() const { return outcome_; }

    // The exit status a run's outcome gives (without a signal).
    static int exitStatus(const BatchOutcome& outcome);
    // "Summary: N headers stored, N articles flagged, N posts fetched, N files decoded."
    static QString summaryLine(const Outcome& total);

    // The file a --filter names: as given (from the current folder), else the
    // name in `filtersFolder`. An absolute path.
    static QString resolveFilterFile(const QString& given, const QString& filtersFolder);
    // Why `path` cannot serve as a filter file; empty when it can.
    static QString filterFileProblem(const QString& path);

private:
    bool start();
    // ExitSuccess, or why --dial or --hang-up cannot be done.
    int checkDialUp(const BatchCommand& command);
    void stepStarted(BatchCommand::Step step, const QString& subject);
    void recorded(const StepOutcome& step);
    void tellUnreachable(const StepOutcome& step);
    // The log-on could not work: a password is wanted, none was stored, and the keyring did not answer.
    bool passwordUnavailable() const;
    void tellEnd(int exit);
    QString headersDetail() const;
    QString plainDetail() const;

    Program& p_;
    const DialUp& dialUpEntries_;
    QTextStream& out_;
    HeadlessProgress progress_;
    BatchRoad road_;
    BatchOutcome outcome_;
    int stopSignal_ = 0;
    QSet<QString> toldReasons_;  // on standard error already
};

}  // namespace tolvane
