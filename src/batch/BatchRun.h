#pragma once

#include "batch/BatchRoad.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <array>
#include <functional>

namespace tolvane {

class Program;

// The batch window without its widgets: the four steps to run, the link to
// use, the status texts, the buttons' states, the schedule with its countdown,
// and the summary of the last run. The window binds to it; tests drive it
// directly. The run itself is the batch road's: this model turns the window's
// choices into its plan and shows what each step's outcome tells.
//
// A cancelled run stops at the next step boundary (see BatchRoad).
class BatchRun : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFilterFiles = 100;

    enum Step { NewHeaders = 0, Filter = 1, GetBodies = 2, Decode = 3 };
    enum class State { Idle, Waiting, Running, Closed };

    explicit BatchRun(Program& program, QObject* parent = nullptr);

    // The clock the schedule and the countdown read.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // The blocking pause after each filter file (1000 ms).
    std::function<void(int ms)> pause;

    // The step boxes. Checking the filter step asks for the filter files.
    bool isChecked(Step step) const { return steps_[step]; }
    void setChecked(Step step, bool checked);
    const QStringList& BatchFilterFiles() const { return filterFiles_; }
    int BatchFilterCount() const { return int(filterFiles_.size()); }

    // The link: direct, or the dial-up entry chosen from the sorted list.
    bool dialUpAvailable() const;
    bool dialUpChosen() const { return dialUpChosen_; }
    void setDialUpChosen(bool chosen);
    const QStringList& entries() const { return entries_; }
    const QString& selectedEntry() const { return selectedEntry_; }
    void setSelectedEntry(const QString& entry);
    bool disconnectWhenFinished() const { return disconnect_; }
    void setDisconnectWhenFinished(bool on);
    // The entry list anew from the backend, DialUpEntry selected when it is listed.
    void FillDialCombo();

    const QString& infoText() const { return info_; }
    const QString& attemptText() const { return attempt_; }
    bool scheduleEnabled() const { return buttonsEnabled_; }
    bool runNowEnabled() const { return buttonsEnabled_; }
    State state() const { return state_; }
    bool running() const { return road_.running(); }

    bool BatchEveryday() const { return everyday_; }
    QDate BatchRunDate() const { return runDate_; }
    QTime BatchRunTime() const { return runTime_; }
    bool countingDown() const { return countdownTimer_.isActive(); }

    // 1 when the run went through to its end, 0 when it stopped early.
    qint16 ProcessBatch();
    // The outcome of the last run, and its summary: one line per step.
    const BatchOutcome& lastOutcome() const { return outcome_; }
    const QStringList& summary() const { return summary_; }
    void cmdRunNow_Click();
    // The countdown's second: the time left shown, the run started when due.
    void countdownTick();
    // The scheduler's OK: false (after the central handler was told) when the
    // three texts make no time of day.
    bool scheduleRun(const QString& hour, const QString& minute, const QString& second, bool everyday);
    // Ends batch mode: the connection and (when asked to) the link closed, the
    // schedule forgotten, the run under way stopped.
    void cmdCancel_Click();

signals:
    void changed();
    // Paint the window now.
    void redraw();
    void minimiseRequested();
    // A one-off run went through: the main window comes back, this window goes.
    void finished();
    // The run that was under way has unwound (the window may go now).
    void runEnded();

private:
    struct StepTexts {
        Step box;
        QString done;
        QString fellShort;
    };
    static const StepTexts& stepTexts(BatchCommand::Step step);

    void show(const QString& text);
    void setButtons(bool enabled);
    void setState(State state);
    void uncheckUnlessEveryday(Step step);
    void chooseFilterFiles();
    BatchCommand plan() const;
    void stepStarted(BatchCommand::Step step);
    void stepEnded(BatchCommand::Step step, const Outcome& outcome);
    // The drop of the dial-up link with no run under way starts the batch again.
    void restartAfterDrop();

    Program& program_;
    BatchRoad road_;
    BatchOutcome outcome_;
    QStringList summary_;
    std::array<bool, 4> steps_{};  // all four unchecked at start
    QStringList filterFiles_;
    bool dialUpChosen_ = false;
    QStringList entries_;
    QString selectedEntry_;
    bool disconnect_ = false;
    QString info_;
    QString attempt_;
    bool buttonsEnabled_ = true;
    State state_ = State::Idle;
    bool cancelled_ = false;
    bool everyday_ = false;
    QDate runDate_;
    QTime runTime_;
    QTimer countdownTimer_;
};

}  // namespace tolvane
