#include "batch/HeadlessRun.h"

#include "base/DialUp.h"
#include "filter/FilterFile.h"
#include "program/MainWindowHooks.h"
#include "program/Program.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane {

namespace {

// Start-up asks these of the main window; without one there is nothing to do
// but to notice a first start, which needs the preferences dialog.
class NoWindow : public MainWindowHooks {
public:
    void placeMainWindow(const QRect&) override {}
    void LoadToolbar() override {}
    void InitArticlesTab() override {}
    void showImageWindow() override {}
    void showFirstStartPreferences() override { firstStart = true; }
    bool firstStart = false;
};

// The command's dial-up step gives up after these: a cron job is not to dial all night.
constexpr int DialAttempts = 3;

QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'!'))
        text += u'.';
    return text;
}

QString stepName(BatchCommand::Step step)
{
    using Step = BatchCommand::Step;
    switch (step) {
    case Step::Dial:
    case Step::HangUp:
        return QStringLiteral("dial-up");
    case Step::List:
        return QStringLiteral("list");
    case Step::Subscriptions:
        return QStringLiteral("subscriptions");
    case Step::Headers:
        return QStringLiteral("headers");
    case Step::Filters:
        return QStringLiteral("filters");
    case Step::Nzb:
        return QStringLiteral("nzb");
    case Step::SaveNzb:
        return QStringLiteral("save-nzb");
    case Step::Bodies:
        return QStringLiteral("bodies");
    case Step::Decode:
        return QStringLiteral("decode");
    }
    return {};
}

}  // namespace

HeadlessRun::HeadlessRun(Program& program, const DialUp& dialUpEntries, QTextStream& out, QTextStream& err)
    : p_(program), dialUpEntries_(dialUpEntries), out_(out), progress_(program.status, out, err), road_(program)
{
    road_.dialAttempts = DialAttempts;
    QObject::connect(&road_, &BatchRoad::stepStarted, &road_,
                     [this](BatchCommand::Step step, const QString& subject) { stepStarted(step, subject); });
    QObject::connect(&road_, &BatchRoad::recorded, &road_, [this](const StepOutcome& step) { recorded(step); });
    QObject::connect(&road_, &BatchRoad::note, &road_, [this](const QString& text) { progress_.say(text); });
    QObject::connect(&road_, &BatchRoad::dialAttempt, &road_, [this](int attempt, const QString& entry) {
        progress_.say(QStringLiteral("Connecting to '%1'.... (Attempt %2)").arg(entry).arg(attempt));
    });
    // Told at once, whichever step decodes: a post decoded as it arrives, or the decode step.
    QObject::connect(&p_.decoder, &DecodeRun::decodeFailed, &road_, [this](const QString& why) { progress_.tell(why); });
}

QString HeadlessRun::resolveFilterFile(const QString& given, const QString& filtersFolder)
{
    const QFileInfo asGiven(given);
    if (asGiven.exists() || asGiven.isAbsolute() || given.contains(u'/'))
        return asGiven.absoluteFilePath();
    const QFileInfo inFilters(QDir(filtersFolder).filePath(given));
    return inFilters.exists() ? inFilters.absoluteFilePath() : asGiven.absoluteFilePath();
}

QString HeadlessRun::filterFileProblem(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("there is no such file");
    if (file.isDir())
        return QStringLiteral("it is a folder");
    return FilterFile::problem(path);
}

int HeadlessRun::exitStatus(const BatchOutcome& outcome)
{
    if (outcome.unreachable())
        return ExitUnreachable;
    bool leftFlagged = false;
    for (const StepOutcome& step : outcome.steps) {
        if (step.outcome.done())
            continue;
        // Articles the server did not give (or a lost connection left) are asked for again next run.
        const Outcome::Counts& n = step.outcome.counts;
        if (step.step == BatchCommand::Step::Bodies && n.articlesLeftFlagged > 0 && n.postsDamaged == 0
            && n.setsUnrepairable == 0 && n.setsRefused == 0)
            leftFlagged = true;
        else
            return ExitStepFailed;
    }
    if (outcome.endedEarly)
        return ExitStepFailed;
    return leftFlagged ? ExitArticlesLeft : ExitSuccess;
}

QString HeadlessRun::summaryLine(const Outcome& total)
{
    const Outcome::Counts& n = total.counts;
    QString line = QStringLiteral("Summary: %1 headers stored, %2 articles flagged, %3 posts fetched, %4 files decoded")
                       .arg(n.headersStored)
                       .arg(n.articlesFlagged)
                       .arg(n.postsFetched)
                       .arg(n.filesDecoded);
    const auto add = [&line](qint64 count, const char* one, const char* many) {
        if (count > 0)
            line += QStringLiteral(", %1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
    };
    add(n.articlesFromFill, "article from the fill server", "articles from the fill server");
    add(n.postsDamaged, "post damaged", "posts damaged");
    add(n.postsRefused, "post refused", "posts refused");
    add(n.setsVerified, "par2 set verified whole", "par2 sets verified whole");
    add(n.setsRepaired, "par2 set repaired", "par2 sets repaired");
    add(n.setsUnrepairable, "par2 set not repaired", "par2 sets not repaired");
    add(n.setsRefused, "par2 set refused", "par2 sets refused");
    add(n.articlesLeftFlagged, "article left flagged", "articles left flagged");
    return line + u'.';
}

int HeadlessRun::run(const BatchCommand& command)
{
    // Every filter file is checked before anything is changed.
    BatchCommand plan = command;
    plan.filterFiles.clear();
    for (const QString& given : command.filterFiles) {
        const QString path = resolveFilterFile(given, p_.filter.filtersFolder());
        const QString problem = filterFileProblem(path);
        if (!problem.isEmpty()) {
            progress_.problem(QStringLiteral("the filter file %1 cannot be used: %2  Nothing was done.")
                                  .arg(path, sentence(problem)));
            return ExitUsage;
        }
        plan.filterFiles << path;
    }
    for (const QString& path : command.nzbFiles) {
        const NzbRead read = NzbCommands::readFile(path);
        if (!read.document) {
            progress_.problem(QStringLiteral("the NZB file %1 cannot be used: %2  Nothing was done.")
                                  .arg(path, sentence(read.refusal)));
            return ExitUsage;
        }
    }
    if (const int problem = checkDialUp(command); problem != ExitSuccess)
        return problem;
    if (!start())
        return ExitCannotStart;
    if (stopSignal_ == 0)
        outcome_ = road_.run(plan);
    progress_.endStep();

    const int exit = stopSignal_ != 0 ? 128 + stopSignal_ : exitStatus(outcome_);
    const Outcome total = outcome_.total();
    out_ << summaryLine(total) << Qt::endl;
    tellEnd(exit);
    return exit;
}

void HeadlessRun::tellEnd(int exit)
{
    const Outcome::Counts& n = outcome_.total().counts;
    if (exit == ExitSuccess)
        out_ << "All batch processing completed successfully." << Qt::endl;
    else if (stopSignal_ != 0)
        progress_.problem(
            QStringLiteral("stopped by signal %1; the steps after the one under way did not run.").arg(stopSignal_));
    else if (exit == ExitUnreachable)
        progress_.problem(QStringLiteral("the run stopped there; its later steps did not run."));
    else if (exit == ExitArticlesLeft)
        progress_.problem(QStringLiteral("%1 flagged articles were not fetched; the next run asks for them again.")
                              .arg(n.articlesLeftFlagged));
    else
        progress_.problem(QStringLiteral("not every step succeeded; see the messages above."));
}

void HeadlessRun::stop(int signalNumber)
{
    if (stopSignal_ != 0)
        return;
    stopSignal_ = signalNumber;
    progress_.say(QStringLiteral("Stopping...."));
    road_.stop();
}

bool HeadlessRun::start()
{
    NoWindow window;
    const Outcome started = p_.startup.InitMainForm(window);
    if (window.firstStart) {
        progress_.problem(QStringLiteral("Tolvane has not been set up yet (no data folder in %1). Start tolvane once "
                                         "and fill in the preferences: the news server and the folders.")
                              .arg(p_.settings.iniPath()));
        return false;
    }
    if (!p_.startup.StartupComplete) {
        progress_.problem(QStringLiteral("Tolvane could not start: ")
                          + (started.reasons.isEmpty() ? QStringLiteral("unknown cause")
                                                       : started.reasons.join(QStringLiteral("; "))));
        return false;
    }
    return true;
}

int HeadlessRun::checkDialUp(const BatchCommand& command)
{
    if (command.dialEntry.isEmpty() && !command.hangUp)
        return ExitSuccess;
    if (dialUpEntries_.entryCount() == 0) {
        progress_.problem(QStringLiteral("no dial-up networking on this machine: %1 cannot be done. Nothing was done.")
                              .arg(command.dialEntry.isEmpty() ? QStringLiteral("--hang-up") : QStringLiteral("--dial")));
        return ExitStepFailed;
    }
    if (command.dialEntry.isEmpty())
        return ExitSuccess;
    QStringList names;
    for (int i = 0; i < dialUpEntries_.entryCount(); ++i) {
        names << dialUpEntries_.entryName(i);
        if (names.last() == command.dialEntry)
            return ExitSuccess;
    }
    progress_.problem(QStringLiteral("there is no dial-up entry '%1'; the entries are: %2. Nothing was done.")
                          .arg(command.dialEntry, names.join(QStringLiteral(", "))));
    return ExitUsage;
}

void HeadlessRun::stepStarted(BatchCommand::Step step, const QString& subject)
{
    using Step = BatchCommand::Step;
    progress_.endStep();
    switch (step) {
    case Step::Headers:
        progress_.beginStep(stepName(step), [this] { return headersDetail(); });
        break;
    case Step::Decode:
        progress_.beginStep(stepName(step), [this] {
            const QString detail = plainDetail();
            return p_.status.gaugeValue() > 0 ? QStringLiteral("%1%  %2").arg(p_.status.gaugeValue()).arg(detail)
                                              : detail;
        });
        break;
    case Step::Dial:
        progress_.beginStep(stepName(step), [] { return QStringLiteral("Waiting for the line to come up...."); });
        break;
    default:
        progress_.beginStep(stepName(step), [this] { return plainDetail(); });
        break;
    }
    if (step == Step::Filters)
        progress_.say(QStringLiteral("Applying %1....").arg(QFileInfo(subject).fileName()));
    if (step == Step::Nzb)
        progress_.say(QStringLiteral("Opening %1....").arg(QFileInfo(subject).fileName()));
}

// Each step's account as a line of its own; what fell short, with every
// reason, on standard error, each reason once in a run (a post the body step
// found damaged is the decode step's reason too).
void HeadlessRun::recorded(const StepOutcome& step)
{
    progress_.endStep();
    progress_.say(BatchRoad::summaryLine(step));
    if (step.unreachable) {
        tellUnreachable(step);
        return;
    }
    if (step.outcome.done() || step.outcome.end == Outcome::End::Stopped)
        return;
    for (const QString& reason : step.outcome.reasons) {
        if (!toldReasons_.contains(reason)) {
            toldReasons_.insert(reason);
            progress_.problem(reason);
        }
    }
}

void HeadlessRun::tellUnreachable(const StepOutcome& step)
{
    if (passwordUnavailable()) {
        progress_.problem(
            QStringLiteral("the news server %1 port %2 wants a user name and password, but no desktop keyring "
                           "answered (there is no session bus, as under cron), so no password was available.  "
                           "Run tolvane-batch where the keyring answers, or see \"Running the batch without a "
                           "window\" in Tolvane's README for cron.")
                .arg(p_.settings.LastHost)
                .arg(static_cast<quint16>(p_.settings.NNTPPort)));
        return;
    }
    progress_.problem(QStringLiteral("the news server %1 port %2 could not be reached: %3")
                          .arg(p_.settings.LastHost)
                          .arg(static_cast<quint16>(p_.settings.NNTPPort))
                          .arg(step.outcome.reasons.join(QStringLiteral("; "))));
}

bool HeadlessRun::passwordUnavailable() const
{
    return p_.settings.Authorization == QLatin1String("1") && p_.settings.Password.isEmpty() && keyringUnanswered
           && keyringUnanswered();
}

QString HeadlessRun::plainDetail() const
{
    QStringList parts;
    for (const QString& text : {p_.status.filterInfo(), p_.status.infoBox()}) {
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(QStringLiteral(", "));
}

QString HeadlessRun::headersDetail() const
{
    if (!p_.connection.isConnected() || p_.connection.dispatcher.CurrentGroup.isEmpty())
        return {};
    return QStringLiteral("%1 %2/%3")
        .arg(p_.connection.dispatcher.CurrentGroup)
        .arg(p_.headers.OverviewCount)
        .arg(p_.status.gaugeMaximum());
}

}  // namespace tolvane
