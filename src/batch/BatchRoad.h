#pragma once

#include "base/Outcome.h"
#include "base/StatusModel.h"
#include "batch/CommandLine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace tolvane {

class Program;

// One step's account: the step, what it worked on (a filter file's name, else
// empty) and its outcome.
struct StepOutcome {
    BatchCommand::Step step = BatchCommand::Step::Headers;
    QString subject;
    Outcome outcome;
    bool unreachable = false;  // the news server could not be reached or refused the log-on
};

// What one batch run did: every step's account in the order they ran.
struct BatchOutcome {
    QList<StepOutcome> steps;
    bool endedEarly = false;  // a dial that failed, an unreachable server or a stop ended it before its last step
    bool stopped = false;     // by the user (Cancel) or a signal

    // Every step's outcome taken in.
    Outcome total() const;
    bool unreachable() const;
    // Every step did all it was asked, and the run went to its end.
    bool allDone() const;
    // The step's outcome, its files' outcomes joined for the filter step.
    Outcome of(BatchCommand::Step step) const;
    bool ran(BatchCommand::Step step) const;
};

// The batch's steps in their order (dial, list, subscriptions, headers, each
// filter file, bodies, hang-up, decode), each through the program's own
// operation and each giving its outcome. The batch window and tolvane-batch
// only present what it tells.
//
// A stop ends the run at the next step boundary: the online step under way
// ends as the Stop command ends it, a local step (a filter file, the decoding)
// finishes, and nothing after it starts. A dial-up link that drops inside a
// run has the run dial again and take up every step not yet done.
class BatchRoad : public QObject {
    Q_OBJECT
public:
    explicit BatchRoad(Program& program, QObject* parent = nullptr);

    // The pause after each filter file that was applied; unset: none.
    std::function<void(int ms)> pause;
    // Dial attempts before the dial step gives up; 0: until the line comes up or the run is stopped.
    int dialAttempts = 0;

    BatchOutcome run(const BatchCommand& plan);
    void stop();
    bool running() const { return running_; }

    // The line of a step's account in a summary: "Headers: 36 stored.",
    // "pictures.flt: 12 articles flagged.", "Decoding: 13 files decoded."
    static QString summaryLine(const StepOutcome& step);

signals:
    // A step (for the filter step: each file) begins.
    void stepStarted(BatchCommand::Step step, const QString& subject);
    // Its account, once it ended.
    void recorded(const StepOutcome& step);
    // A whole step ended; the filter step's files' outcomes are joined.
    void stepEnded(BatchCommand::Step step, const Outcome& outcome);
    void dialAttempt(int attempt, const QString& entry);
    // What a step did that is worth a line of its own ("Subscribed to alt.x.").
    void note(const QString& text);
    // The dial-up link dropped while no run was under way.
    void restartWanted();

private:
    using Step = BatchCommand::Step;

    bool atBoundary() const { return stopped_ || restart_; }
    void takeStep(Step step, const BatchCommand& plan, BatchOutcome& result);
    StepOutcome& record(BatchOutcome& result, Step step, const QString& subject = {});
    bool doneBefore(const BatchOutcome& result, Step step) const;
    // The step of this subject (a filter or NZB file) was done before the link dropped.
    bool doneBefore(const BatchOutcome& result, Step step, const QString& subject) const;
    void end(BatchOutcome& result, StepOutcome& step);
    // Connects for an online step; false, with the step unreachable, when it stays closed.
    bool reach(StepOutcome& step, void (StatusModel::*show)(const QString&));
    void leaveServer();
    void afterDrop();

    Outcome dial(const QString& entry);
    void list(StepOutcome& step);
    void subscriptions(StepOutcome& step, const QStringList& subscribe, const QStringList& unsubscribe);
    void subscribe(StepOutcome& step, const QString& name);
    void headers(StepOutcome& step);
    void fileSteps(BatchOutcome& result, Step kind, const QStringList& files,
                   const std::function<void(Outcome& outcome, const QString& path)>& run);
    void filters(BatchOutcome& result, const QStringList& files);
    Outcome applyFilter();
    void openNzbFiles(BatchOutcome& result, const QStringList& files);
    void bodies(StepOutcome& step);
    Outcome decodeWorkingFiles();

    Program& p_;
    bool running_ = false;
    bool stopped_ = false;
    bool restart_ = false;
    bool dialled_ = false;
};

}  // namespace tolvane
