#pragma once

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

class Guard;
class Program;

// The batch window without its widgets: the four steps to run, the link to
// use, the status texts, the buttons' states, the schedule with its countdown,
// and the run itself. The window binds to it; tests drive it directly.
//
// A cancelled run stops at the next step boundary: the online step under way
// is ended through the connection's stop, a local step (a filter file, the
// decoding) finishes, and nothing after it starts.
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
    bool running() const { return running_ > 0; }

    bool BatchEveryday() const { return everyday_; }
    QDate BatchRunDate() const { return runDate_; }
    QTime BatchRunTime() const { return runTime_; }
    bool countingDown() const { return Timer1.isActive(); }

    // 1 when the run went through to its end, 0 when it stopped early.
    qint16 ProcessBatch();
    void cmdRunNow_Click();
    // The countdown's second: the time left shown, the run started when due.
    void Timer1_Timer();
    // The scheduler's OK: false (after the central handler was told) when the
    // three texts make no time of day.
    bool scheduleRun(const QString& hour, const QString& minute, const QString& second, bool everyday);
    // Ends batch mode: the connection and (when asked to) the link closed, the
    // schedule forgotten, the run under way stopped.
    void cmdCancel_Click();
    // The interrupted batch starts again after a dropped dial-up link; a run
    // under way stops at its next step boundary first.
    void restartAfterDrop();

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
    bool stopAtBoundary() const { return cancelled_ || restartWanted_; }
    void show(const QString& text);
    void setButtons(bool enabled);
    void setState(State state);
    void uncheckUnlessEveryday(Step step);
    bool dialStep();
    bool connected();
    bool headerStep(Guard& step);
    void filterStep(Guard& step);
    bool bodyStep(Guard& step);
    void decodeStep(Guard& step);
    void chooseFilterFiles();

    Program& program_;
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
    int running_ = 0;
    bool cancelled_ = false;
    bool restartWanted_ = false;
    bool everyday_ = false;
    QDate runDate_;
    QTime runTime_;
    QTimer Timer1;
};

}  // namespace tolvane
