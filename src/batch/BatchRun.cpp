#include "batch/BatchRun.h"

#include "base/Guard.h"
#include "base/Prompter.h"
#include "batch/Countdown.h"
#include "program/Program.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace tolvane {

namespace {

constexpr int FilterPauseMs = 1000;

// Counts a run as under way for as long as it lives.
class Running {
public:
    explicit Running(int& count) : count_(count) { ++count_; }
    ~Running() { --count_; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    int& count_;
};

}  // namespace

BatchRun::BatchRun(Program& program, QObject* parent) : QObject(parent), program_(program)
{
    pause = [](int ms) { QThread::msleep(ms); };
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &BatchRun::Timer1_Timer);
    // The dial-up link's progress texts reach the information line whether or
    // not a run is dialling.
    connect(&program_.dialUp, &DialUpLink::batchInfo, this, &BatchRun::show);
    program_.online.setRestart(Operation::Batch, [run = QPointer<BatchRun>(this)] {
        if (run)
            run->restartAfterDrop();
    });
}

bool BatchRun::dialUpAvailable() const
{
    return program_.startup.DialUpAvailable;
}

void BatchRun::setChecked(Step step, bool checked)
{
    if (step == Filter) {
        Guard guard(program_.errors, QStringLiteral("Form: BatchForm (BatchFilter_Click)"));
        steps_[Filter] = checked;
        if (checked)
            guard([&] { chooseFilterFiles(); });
        else
            filterFiles_.clear();
        // A filter step without files is no step.
        if (filterFiles_.isEmpty())
            steps_[Filter] = false;
        emit changed();
        return;
    }
    if (steps_[step] == checked)
        return;
    steps_[step] = checked;
    emit changed();
}

void BatchRun::chooseFilterFiles()
{
    const std::optional<QStringList> chosen = program_.prompter.openFileNames(
        QStringLiteral("Open"), program_.filter.filtersFolder(), CurrentFilter::fileTypes());
    filterFiles_.clear();
    if (!chosen)
        return;
    for (const QString& path : *chosen)
        if (!path.isEmpty() && filterFiles_.size() < MaxFilterFiles)
            filterFiles_.append(path);
}

void BatchRun::setDialUpChosen(bool chosen)
{
    if (chosen && !dialUpAvailable())
        return;
    dialUpChosen_ = chosen;
    if (chosen) {
        Guard step(program_.errors, QStringLiteral("Form: BatchForm (DUN_Click)"));
        step([&] { FillDialCombo(); });
    }
    emit changed();
}

void BatchRun::FillDialCombo()
{
    Guard step(program_.errors, QStringLiteral("Form: BatchForm (FillDialCombo)"));
    QStringList names;
    step([&] { names = program_.dialUp.entryNames(); });
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    entries_ = names;
    selectedEntry_ = entries_.contains(program_.dialUp.DialUpEntry) ? program_.dialUp.DialUpEntry : QString();
    emit changed();
}

void BatchRun::setSelectedEntry(const QString& entry)
{
    selectedEntry_ = entries_.contains(entry) ? entry : QString();
    emit changed();
}

void BatchRun::setDisconnectWhenFinished(bool on)
{
    disconnect_ = on;
    emit changed();
}

void BatchRun::show(const QString& text)
{
    info_ = text;
    emit changed();
}

void BatchRun::setButtons(bool enabled)
{
    buttonsEnabled_ = enabled;
    emit changed();
}

void BatchRun::setState(State state)
{
    state_ = state;
    emit changed();
}

void BatchRun::uncheckUnlessEveryday(Step step)
{
    if (everyday_)
        return;
    steps_[step] = false;
    if (step == Filter)
        filterFiles_.clear();
    emit changed();
}

qint16 BatchRun::ProcessBatch()
{
    // Two online operations never share the connection.
    if (program_.connection.CheckOnline() != 1)
        return 0;
    Running running(running_);
    // Inside the batch every operation leaves the batch as the running one;
    // it ends however the run ends.
    RunningOperation batch(program_.connection.ActiveOperation, Operation::Batch);
    Guard step(program_.errors, QStringLiteral("Module: SharedCode (ProcessBatch)"));

    if (dialUpChosen_ && !dialStep())
        return 0;
    if (stopAtBoundary())
        return 0;
    if (steps_[NewHeaders] && !headerStep(step))
        return 0;
    if (stopAtBoundary() || step.left())
        return 0;
    if (steps_[Filter])
        filterStep(step);
    if (stopAtBoundary() || step.left())
        return 0;
    if (steps_[GetBodies] && !bodyStep(step))
        return 0;
    if (stopAtBoundary() || step.left())
        return 0;
    if (dialUpChosen_ && disconnect_)
        step([&] { program_.dialUp.hangUp(); });
    if (steps_[Decode])
        decodeStep(step);
    if (stopAtBoundary() || step.left())
        return 0;
    show(QStringLiteral("All batch processing completed successfully."));
    emit redraw();
    step([&] { program_.filter.set(FilterDefinition{}); });
    return 1;
}

// Dials until the line comes up, without a limit on attempts: an unattended
// run has nobody to try again later. Only a dial that cannot start, or a
// cancel, ends it.
bool BatchRun::dialStep()
{
    DialUpLink& link = program_.dialUp;
    for (;;) {
        const QString entry = selectedEntry_;
        if (link.RasAttempt == 0)
            link.RasAttempt = 1;
        attempt_ = QStringLiteral("(Attempt %1)").arg(link.RasAttempt);
        emit changed();
        const int result = link.dial(entry);
        show(QStringLiteral("Connecting to '%1'....").arg(entry));
        emit redraw();
        if (result != 0) {
            show(link.errorText());
            return false;
        }
        if (link.waitForLink()) {
            show(QStringLiteral("Connected to '%1'....").arg(entry));
            emit redraw();
            return true;
        }
        if (cancelled_) {
            link.hangUp();  // the attempt under way goes too: no line comes up unattended later
            return false;
        }
        ++link.RasAttempt;
        link.hangUp();
    }
}

bool BatchRun::connected()
{
    Connection& connection = program_.connection;
    if (!connection.isConnected())
        connection.ConnectServer();
    return connection.isConnected();
}

bool BatchRun::headerStep(Guard& step)
{
    if (!connected())
        return false;
    show(QStringLiteral("Downloading new headers from subscribed groups...."));
    const bool ran = step.did([&] { program_.headers.GetNewHeaders(); });
    // A retrieval that lost its connection ran, but did not get everything:
    // its box stays checked for the run that follows.
    const bool complete = ran && program_.connection.interruption().isEmpty();
    if (!stopAtBoundary()) {
        if (complete) {
            show(QStringLiteral("Successfully completed retrieving new headers...."));
            uncheckUnlessEveryday(NewHeaders);
        } else {
            show(QStringLiteral("Failed to retrieve new headers...."));
        }
    }
    program_.connection.DisconnectServer(Disconnect::Quiet);
    emit redraw();
    return true;
}

void BatchRun::filterStep(Guard& step)
{
    show(QStringLiteral("Processing all selected filters...."));
    const QStringList files = filterFiles_;
    for (const QString& path : files) {
        if (stopAtBoundary() || step.left())
            return;
        if (program_.filter.OpenFilterFile(1, path) != 1)
            continue;  // unreadable: the other files still apply
        step([&] { program_.filterEngine.ProcessNewHeaders(program_.filter.value()); });
        pause(FilterPauseMs);
    }
    step([&] { program_.filterEngine.FillFilterList(); });
    show(QStringLiteral("Successfully processed selected filters."));
    uncheckUnlessEveryday(Filter);
    emit redraw();
}

bool BatchRun::bodyStep(Guard& step)
{
    if (!connected())
        return false;
    show(QStringLiteral("Retrieving selected articles...."));
    // Marks a selective retrieval left behind belong to flagged articles, as
    // for "Retrieve All Flagged Articles".
    step([&] { program_.articles.restoreTemporaryMarks(); });
    const bool ran = step.did([&] { program_.bodies.GetBodies(); });
    // Judged by what is left in the table: a refused or stopped retrieval may still say it is complete.
    bool leftFlagged = true;
    step([&] { leftFlagged = !program_.articles.flaggedRows().isEmpty(); });
    if (ran && !leftFlagged && program_.connection.interruption().isEmpty() && !stopAtBoundary()) {
        show(QStringLiteral("Successfully retrieved selected articles."));
        uncheckUnlessEveryday(GetBodies);
    }
    program_.connection.DisconnectServer(Disconnect::Quiet);
    emit redraw();
    return true;
}

void BatchRun::decodeStep(Guard& step)
{
    show(QStringLiteral("Decoding selected articles...."));
    bool whole = false;
    step([&] { whole = program_.decoder.DecodeUUE(DecodeRun::FullRun, QString()).done(); });
    if (stopAtBoundary())
        return;
    if (!whole) {
        // The decoder has said which file failed; the step stays checked for the next run.
        show(QStringLiteral("Failed to decode some selected articles...."));
        emit redraw();
        return;
    }
    show(QStringLiteral("Successfully decoded selected articles."));
    uncheckUnlessEveryday(Decode);
    emit redraw();
}

void BatchRun::cmdRunNow_Click()
{
    if (running() || state_ == State::Closed)
        return;
    Guard step(program_.errors, QStringLiteral("Form: BatchForm (cmdRunNow_Click)"));
    // The in-memory default entry follows the choice; the settings keep theirs.
    if (!selectedEntry_.isEmpty() && selectedEntry_ != program_.dialUp.DialUpEntry)
        program_.dialUp.DialUpEntry = selectedEntry_;
    Timer1.stop();
    setButtons(false);
    setState(State::Running);
    qint16 result = 0;
    do {
        restartWanted_ = false;
        step([&] { result = ProcessBatch(); });
    } while (restartWanted_ && !cancelled_ && !step.left());

    if (cancelled_) {
        emit runEnded();
        return;
    }
    if (everyday_) {
        setState(State::Waiting);
        emit minimiseRequested();
        runDate_ = clock().date().addDays(1);
        Timer1.start();
    } else if (result == 1) {
        setState(State::Closed);
        emit finished();
    } else {
        show(QStringLiteral("Operation failed."));
        setButtons(true);
        setState(State::Idle);
    }
    emit runEnded();
}

void BatchRun::Timer1_Timer()
{
    Guard step(program_.errors, QStringLiteral("Form: BatchForm (Timer1_Timer)"));
    const QDateTime now = clock();
    show(countdown::text(countdown::remaining(runDate_, runTime_, now)));
    emit redraw();
    if (!countdown::due(runDate_, runTime_, now))
        return;
    Timer1.stop();  // before the run: the countdown cannot start a second one
    show(QStringLiteral("Starting Global Batch Process...."));
    emit redraw();
    QCoreApplication::processEvents();
    if (state_ != State::Closed)
        cmdRunNow_Click();
}

bool BatchRun::scheduleRun(const QString& hour, const QString& minute, const QString& second, bool everyday)
{
    Guard step(program_.errors, QStringLiteral("Form: Schedule (cmdOK_Click)"));
    std::optional<QTime> time;
    step([&] {
        time = countdown::timeOfDay(hour, minute, second);
        if (!time)
            throw Failure(Err::General, QStringLiteral("Type mismatch: %1:%2:%3 is no time of day.")
                                            .arg(hour, minute, second));
    });
    if (!time)
        return false;  // nothing scheduled: the scheduler stays open
    runTime_ = *time;
    runDate_ = countdown::firstDay(runTime_, clock());
    if (everyday)
        everyday_ = true;
    Timer1.start();
    setButtons(false);
    setState(State::Waiting);
    return true;
}

void BatchRun::cmdCancel_Click()
{
    Guard step(program_.errors, QStringLiteral("Form: BatchForm (cmdCancel_Click)"));
    cancelled_ = true;
    Connection& connection = program_.connection;
    if (connection.isConnected())
        step([&] { connection.DisconnectServer(Disconnect::Stop); });
    DialUpLink& link = program_.dialUp;
    if (link.RasConnected && disconnect_)
        step([&] { link.hangUp(); });
    link.stopWaiting();
    everyday_ = false;
    Timer1.stop();
    setState(State::Closed);
}

void BatchRun::restartAfterDrop()
{
    if (state_ == State::Closed)
        return;
    if (running()) {
        restartWanted_ = true;  // taken up once the run under way has unwound
        return;
    }
    cmdRunNow_Click();
}

}  // namespace tolvane
