#include "batch/BatchRun.h"

#include "base/Guard.h"
#include "base/Prompter.h"
#include "batch/Countdown.h"
#include "program/Program.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace tolvane {

BatchRun::BatchRun(Program& program, QObject* parent) : QObject(parent), program_(program), road_(program)
{
    pause = [](int ms) { QThread::msleep(ms); };
    road_.pause = [this](int ms) { pause(ms); };
    connect(&road_, &BatchRoad::stepStarted, this, &BatchRun::stepStarted);
    connect(&road_, &BatchRoad::stepEnded, this, &BatchRun::stepEnded);
    connect(&road_, &BatchRoad::dialAttempt, this, [this](int attempt, const QString& entry) {
        attempt_ = QStringLiteral("(Attempt %1)").arg(attempt);
        show(QStringLiteral("Connecting to '%1'....").arg(entry));
        emit redraw();
    });
    connect(&road_, &BatchRoad::restartWanted, this, &BatchRun::restartAfterDrop);
    countdownTimer_.setInterval(1000);
    connect(&countdownTimer_, &QTimer::timeout, this, &BatchRun::countdownTick);
    // The dial-up link's progress texts reach the information line whether or
    // not a run is dialling.
    connect(&program_.dialUp, &DialUpLink::batchInfo, this, &BatchRun::show);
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

BatchCommand BatchRun::plan() const
{
    BatchCommand plan;
    if (dialUpChosen_) {
        plan.dialEntry = selectedEntry_;
        plan.hangUp = disconnect_;
    }
    plan.headers = steps_[NewHeaders];
    if (steps_[Filter])
        plan.filterFiles = filterFiles_;
    plan.bodies = steps_[GetBodies];
    plan.decode = steps_[Decode];
    return plan;
}

void BatchRun::stepStarted(BatchCommand::Step step)
{
    using S = BatchCommand::Step;
    switch (step) {
    case S::Headers:
        show(QStringLiteral("Downloading new headers from subscribed groups...."));
        break;
    case S::Filters:
        if (info_ != QLatin1String("Processing all selected filters...."))
            show(QStringLiteral("Processing all selected filters...."));
        break;
    case S::Bodies:
        show(QStringLiteral("Retrieving selected articles...."));
        break;
    case S::Decode:
        show(QStringLiteral("Decoding selected articles...."));
        break;
    case S::Dial:
    case S::List:
    case S::Subscriptions:
    case S::Nzb:
    case S::SaveNzb:
    case S::HangUp:
        break;
    }
}

// The box of each step the window offers and what the window says when it ends.
const BatchRun::StepTexts& BatchRun::stepTexts(BatchCommand::Step step)
{
    using S = BatchCommand::Step;
    static const StepTexts headers{NewHeaders, QStringLiteral("Successfully completed retrieving new headers...."),
                                   QStringLiteral("Failed to retrieve new headers....")};
    static const StepTexts filters{Filter, QStringLiteral("Successfully processed selected filters."),
                                   QStringLiteral("Failed to process some selected filters....")};
    static const StepTexts bodies{GetBodies, QStringLiteral("Successfully retrieved selected articles."),
                                  QStringLiteral("Failed to retrieve some selected articles....")};
    static const StepTexts decode{Decode, QStringLiteral("Successfully decoded selected articles."),
                                  QStringLiteral("Failed to decode some selected articles....")};
    return step == S::Headers ? headers : step == S::Filters ? filters : step == S::Bodies ? bodies : decode;
}

// A step that did all it was asked is told so and its box unchecked; one that
// did not stays checked for the run that follows.
void BatchRun::stepEnded(BatchCommand::Step step, const Outcome& outcome)
{
    using S = BatchCommand::Step;
    if (cancelled_ || outcome.end == Outcome::End::Stopped)
        return;
    const bool done = outcome.done();
    switch (step) {
    case S::Dial:
        show(done ? QStringLiteral("Connected to '%1'....").arg(selectedEntry_)
                  : outcome.reasons.value(0, QStringLiteral("The dial-up link did not come up.")));
        break;
    case S::Headers:
    case S::Filters:
    case S::Bodies:
    case S::Decode: {
        const StepTexts& texts = stepTexts(step);
        show(done ? texts.done : texts.fellShort);
        if (done)
            uncheckUnlessEveryday(texts.box);
        break;
    }
    case S::List:
    case S::Subscriptions:
    case S::Nzb:      // the window's batch offers no NZB steps
    case S::SaveNzb:
    case S::HangUp:
        break;
    }
    emit redraw();
}

qint16 BatchRun::ProcessBatch()
{
    summary_.clear();
    emit changed();
    outcome_ = road_.run(plan());
    for (const StepOutcome& step : std::as_const(outcome_.steps))
        summary_ << BatchRoad::summaryLine(step);
    if (outcome_.endedEarly) {
        emit changed();
        return 0;
    }
    show(outcome_.allDone() ? QStringLiteral("All batch processing completed successfully.")
                            : QStringLiteral("Batch processing ended; not every step did all it was asked."));
    emit redraw();
    return 1;
}

void BatchRun::cmdRunNow_Click()
{
    if (running() || state_ == State::Closed)
        return;
    Guard step(program_.errors, QStringLiteral("Form: BatchForm (cmdRunNow_Click)"));
    // The in-memory default entry follows the choice; the settings keep theirs.
    if (!selectedEntry_.isEmpty() && selectedEntry_ != program_.dialUp.DialUpEntry)
        program_.dialUp.DialUpEntry = selectedEntry_;
    countdownTimer_.stop();
    setButtons(false);
    setState(State::Running);
    qint16 result = 0;
    step([&] { result = ProcessBatch(); });

    if (cancelled_) {
        emit runEnded();
        return;
    }
    if (everyday_) {
        setState(State::Waiting);
        emit minimiseRequested();
        runDate_ = clock().date().addDays(1);
        countdownTimer_.start();
    } else if (result == 1 && outcome_.allDone()) {
        // The window goes: its summary stays in the status bar.
        if (!summary_.isEmpty())
            program_.status.setCurrentStatus(QStringLiteral("Global batch: ") + summary_.join(QStringLiteral("  ")));
        setState(State::Closed);
        emit finished();
    } else {
        // Kept on screen with the summary of what fell short.
        if (result != 1)
            show(QStringLiteral("Operation failed."));
        setButtons(true);
        setState(State::Idle);
    }
    emit runEnded();
}

void BatchRun::countdownTick()
{
    Guard step(program_.errors, QStringLiteral("Form: BatchForm (Timer1_Timer)"));
    const QDateTime now = clock();
    show(countdown::text(countdown::remaining(runDate_, runTime_, now)));
    emit redraw();
    if (!countdown::due(runDate_, runTime_, now))
        return;
    countdownTimer_.stop();  // before the run: the countdown cannot start a second one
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
    countdownTimer_.start();
    setButtons(false);
    setState(State::Waiting);
    return true;
}

void BatchRun::cmdCancel_Click()
{
    Guard step(program_.errors, QStringLiteral("Form: BatchForm (cmdCancel_Click)"));
    cancelled_ = true;
    step([&] { road_.stop(); });
    DialUpLink& link = program_.dialUp;
    if (link.RasConnected && disconnect_)
        step([&] { link.hangUp(); });
    everyday_ = false;
    countdownTimer_.stop();
    setState(State::Closed);
}

void BatchRun::restartAfterDrop()
{
    if (state_ != State::Closed)
        cmdRunNow_Click();
}

}  // namespace tolvane
