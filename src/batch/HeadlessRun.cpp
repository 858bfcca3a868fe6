#include "batch/HeadlessRun.h"

#include "base/DialUp.h"
#include "base/Failure.h"
#include "base/Guard.h"
#include "batch/HeadlessPrompter.h"
#include "filter/FilterFile.h"
#include "program/MainWindowHooks.h"
#include "program/Program.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tolvane {

namespace {

const QString Location = QStringLiteral("Module: SharedCode (ProcessBatch)");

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

// The keys a filter file's lines begin with, in their order.
QString filterKey(int line)
{
    static const char* const first[] = {"KeyWords", "AvoidKeyWords", "ConditionAnd", "ConditionOr"};
    if (line < 4)
        return QString::fromLatin1(first[line]);
    return QStringLiteral("Ext(%1)").arg(line - 4);
}

QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'!'))
        text += u'.';
    return text;
}

}  // namespace

HeadlessRun::HeadlessRun(Program& program, const DialUp& dialUpEntries, HeadlessPrompter& prompter, QTextStream& out,
                         QTextStream& err)
    : p_(program), dialUpEntries_(dialUpEntries), prompter_(prompter), out_(out), progress_(program.status, out, err)
{
    // Told at once, whichever step decodes: a post decoded as it arrives, or the decode step.
    QObject::connect(&p_.decoder, &DecodeRun::decodeFailed, &p_.decoder, [this](const QString& why) {
        ++summary_.filesNotDecoded;
        progress_.tell(why);
    });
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
    QStringList lines;
    try {
        lines = FilterFile::readLines(path);
    } catch (const Failure& failure) {
        return failure.description();
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return QStringLiteral("it is empty");
    // The lines are read by their place; a file whose lines do not carry the
    // keys of their places was not written as a filter file.
    for (int i = 0; i < lines.size(); ++i) {
        const QString key = filterKey(i) + u'=';
        if (!lines[i].startsWith(key, Qt::CaseInsensitive))
            return QStringLiteral("line %1 does not begin with %2, so it is no Tolvane filter file").arg(i + 1).arg(key);
    }
    return {};
}

HeadlessRun::ProblemWatch HeadlessRun::watch() const
{
    const QFileInfo log(p_.errors.logPath());
    return {prompter_.shown(), log.exists() ? log.size() : -1, log.exists() ? log.lastModified() : QDateTime()};
}

bool HeadlessRun::problemsSince(const ProblemWatch& before) const
{
    const ProblemWatch now = watch();
    return now.shown != before.shown || now.logSize != before.logSize || now.logModified != before.logModified;
}

qint64 HeadlessRun::articleCount()
{
    qint64 n = 0;
    Guard step(p_.errors, Location);
    step([&] { n = p_.articles.count(); });
    return n;
}

QList<ArticleStore::FlaggedRow> HeadlessRun::flaggedRows()
{
    QList<ArticleStore::FlaggedRow> rows;
    Guard step(p_.errors, Location);
    step([&] { rows = p_.articles.flaggedRows(); });
    return rows;
}

int HeadlessRun::run(const BatchCommand& command)
{
    // Every filter file is checked before anything is changed.
    for (const QString& given : command.filterFiles) {
        const QString path = resolveFilterFile(given, p_.filter.filtersFolder());
        const QString problem = filterFileProblem(path);
        if (!problem.isEmpty()) {
            progress_.problem(QStringLiteral("the filter file %1 cannot be used: %2  Nothing was done.")
                                  .arg(path, sentence(problem)));
            return ExitUsage;
        }
        filterPaths_ << path;
    }
    if (const int problem = checkDialUp(command); problem != ExitSuccess)
        return problem;
    if (!start())
        return ExitCannotStart;

    const qint64 wholeFilesBefore = p_.decoder.wholeFiles();
    // The run is one operation for the connection, as the batch window's is:
    // a link that drops in a step ends that step, it does not start another.
    RunningOperation running(p_.connection.ActiveOperation, Operation::Batch);
    int exit = ExitSuccess;
    bool hungUp = false;
    for (const BatchCommand::Step step : command.steps()) {
        if (stopSignal_ != 0)
            break;
        const Result result = runStep(step, command);
        if (step == BatchCommand::Step::HangUp)
            hungUp = true;
        if (stopSignal_ != 0)
            break;
        if (result == Result::Done)
            continue;
        if (result == Result::Unreachable) {
            exit = ExitUnreachable;
            break;
        }
        if (result == Result::LeftFlagged) {
            if (exit == ExitSuccess)
                exit = ExitArticlesLeft;
            continue;
        }
        exit = ExitStepFailed;
        if (result == Result::Stop)
            break;
    }
    if (stopSignal_ != 0)
        exit = 128 + stopSignal_;
    // A stopped run leaves no line up that it was asked to hang up: nobody is there to do it.
    if (exit != ExitSuccess && command.hangUp && !hungUp && dialled_)
        hangUp();
    // Counted by the decoder, not in the record: a file decoded again under a
    // name recorded already adds no row, yet it was decoded.
    summary_.filesDecoded = p_.decoder.wholeFiles() - wholeFilesBefore;
    if ((exit == ExitSuccess || exit == ExitArticlesLeft) && summary_.filesNotDecoded > 0) {
        progress_.problem(QStringLiteral("%1 %2 could not be decoded whole (see above).")
                              .arg(summary_.filesNotDecoded)
                              .arg(summary_.filesNotDecoded == 1 ? QStringLiteral("post") : QStringLiteral("posts")));
        exit = ExitStepFailed;
    }
    printSummary();
    if (exit == ExitSuccess)
        out_ << "All batch processing completed successfully." << Qt::endl;
    else if (stopSignal_ != 0)
        progress_.problem(
            QStringLiteral("stopped by signal %1; the steps after the one under way did not run.").arg(stopSignal_));
    else if (exit == ExitUnreachable)
        progress_.problem(QStringLiteral("the run stopped there; its later steps did not run."));
    else if (exit == ExitArticlesLeft)
        progress_.problem(QStringLiteral("%1 flagged articles were not fetched; the next run asks for them again.")
                              .arg(summary_.leftFlagged));
    else
        progress_.problem(QStringLiteral("not every step succeeded; see the messages above."));
    return exit;
}

void HeadlessRun::stop(int signalNumber)
{
    if (stopSignal_ != 0)
        return;
    stopSignal_ = signalNumber;
    progress_.say(QStringLiteral("Stopping...."));
    p_.online.mnuStop_Click();
}

bool HeadlessRun::start()
{
    NoWindow window;
    const ProblemWatch before = watch();
    p_.startup.InitMainForm(window);
    if (window.firstStart) {
        progress_.problem(QStringLiteral("Tolvane has not been set up yet (no data folder in %1). Start tolvane once "
                                         "and fill in the preferences: the news server and the folders.")
                              .arg(p_.settings.iniPath()));
        return false;
    }
    if (!p_.startup.StartupComplete) {
        QString why = p_.status.currentStatus();
        if (why.isEmpty() && problemsSince(before))
            why = QStringLiteral("see ") + p_.errors.logPath();
        progress_.problem(QStringLiteral("Tolvane could not start: ")
                          + (why.isEmpty() ? QStringLiteral("unknown cause") : why));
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

HeadlessRun::Result HeadlessRun::runStep(BatchCommand::Step step, const BatchCommand& command)
{
    using Step = BatchCommand::Step;
    switch (step) {
    case Step::Dial:
        return dial(command.dialEntry);
    case Step::List:
        return list();
    case Step::Subscriptions:
        return subscriptions(command.subscribe, command.unsubscribe);
    case Step::Headers:
        return headers();
    case Step::Filters:
        return filters();
    case Step::Bodies:
        return bodies();
    case Step::HangUp:
        return hangUp();
    case Step::Decode:
        return decode();
    }
    return Result::Failed;
}

bool HeadlessRun::connect(void (StatusModel::*show)(const QString&))
{
    return p_.online.connectOnDemand(show);
}

bool HeadlessRun::passwordUnavailable() const
{
    return p_.settings.Authorization == QLatin1String("1") && p_.settings.Password.isEmpty() && keyringUnanswered
           && keyringUnanswered();
}

HeadlessRun::Result HeadlessRun::unreachable(const QString& shown)
{
    progress_.endStep();
    if (passwordUnavailable()) {
        progress_.problem(
            QStringLiteral("the news server %1 port %2 wants a user name and password, but no desktop keyring "
                           "answered (there is no session bus, as under cron), so no password was available.  "
                           "Run tolvane-batch where the keyring answers, or see \"Running the batch without a "
                           "window\" in Tolvane's README for cron.")
                .arg(p_.settings.LastHost)
                .arg(static_cast<quint16>(p_.settings.NNTPPort)));
        return Result::Unreachable;
    }
    const QString why = !p_.connection.interruption().isEmpty() ? p_.connection.interruption() : shown;
    progress_.problem(QStringLiteral("the news server %1 port %2 could not be reached: %3")
                          .arg(p_.settings.LastHost)
                          .arg(static_cast<quint16>(p_.settings.NNTPPort))
                          .arg(why));
    return Result::Unreachable;
}

HeadlessRun::Result HeadlessRun::failed(const QString& why)
{
    progress_.endStep();
    progress_.problem(why);
    return Result::Failed;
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
        return p_.status.articleStatus();
    return QStringLiteral("%1 %2/%3")
        .arg(p_.connection.dispatcher.CurrentGroup)
        .arg(p_.headers.OverviewCount)
        .arg(p_.status.gaugeMaximum());
}

HeadlessRun::Result HeadlessRun::dial(const QString& entry)
{
    progress_.beginStep(QStringLiteral("dial-up"), [] { return QStringLiteral("Waiting for the line to come up...."); });
    p_.dialUp.DialUpEntry = entry;
    constexpr int Attempts = 3;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        progress_.say(QStringLiteral("Connecting to '%1'.... (Attempt %2)").arg(entry).arg(attempt));
        p_.dialUp.RasAttempt = attempt;
        if (p_.dialUp.RasConnect() == 1) {
            dialled_ = true;
            progress_.say(QStringLiteral("Connected to '%1'....").arg(entry));
            progress_.endStep();
            return Result::Done;
        }
    }
    p_.dialUp.hangUp();
    failed(QStringLiteral("the dial-up link '%1' did not come up after %2 attempts: %3")
               .arg(entry)
               .arg(Attempts)
               .arg(dialUpEntries_.errorText()));
    return Result::Stop;
}

HeadlessRun::Result HeadlessRun::list()
{
    progress_.beginStep(QStringLiteral("list"), [this] { return plainDetail(); });
    const ProblemWatch before = watch();
    p_.status.setGroupStatus(QString());
    if (!connect(&StatusModel::setGroupStatus))
        return unreachable(p_.status.groupStatus());
    p_.status.setGroupStatus(QStringLiteral("Retrieving the newsgroup list...."));
    p_.newsgroups.BuildNewsRC();
    p_.connection.DisconnectServer(Disconnect::Quiet);
    const bool done = p_.connection.interruption().isEmpty()
                      && p_.status.groupStatus().startsWith(QLatin1String("NewsGroup list retrieval complete!"))
                      && !problemsSince(before);
    if (!done)
        return failed(QStringLiteral("the newsgroup list was not retrieved: ") + p_.status.groupStatus());
    progress_.endStep();
    return Result::Done;
}

HeadlessRun::Result HeadlessRun::subscriptions(const QStringList& subscribe, const QStringList& unsubscribe)
{
    progress_.beginStep(QStringLiteral("subscriptions"));
    bool allDone = true;
    for (const QString& name : unsubscribe) {
        std::optional<GroupStore::Row> row;
        Guard step(p_.errors, Location);
        step([&] { row = p_.groups.find(name); });
        if (!row) {
            progress_.problem(name + QStringLiteral(" is not in the list of newsgroups, so it cannot be unsubscribed."));
            allDone = false;
            continue;
        }
        if (!row->subscribed) {
            progress_.say(name + QStringLiteral(" was not subscribed."));
            continue;
        }
        if (step([&] { p_.groups.setSubscribed(row->name, false); }) && !step.left())
            progress_.say(QStringLiteral("Unsubscribed from ") + row->name + u'.');
        else
            allDone = false;
    }
    for (const QString& name : subscribe) {
        const Result result = this->subscribe(name);
        if (result == Result::Unreachable)
            return result;
        if (result != Result::Done)
            allDone = false;
    }
    p_.connection.DisconnectServer(Disconnect::Quiet);
    progress_.endStep();
    return allDone ? Result::Done : Result::Failed;
}

// A group the list does not hold yet is added only once the server has said
// it carries it, so that a mistyped name is refused here, by name, and not
// passed over silently by every later header retrieval.
HeadlessRun::Result HeadlessRun::subscribe(const QString& name)
{
    const ProblemWatch before = watch();
    std::optional<GroupStore::Row> row;
    Guard step(p_.errors, Location);
    step([&] { row = p_.groups.find(name); });
    if (step.left())
        return Result::Failed;
    if (row) {
        if (row->subscribed) {
            progress_.say(row->name + QStringLiteral(" is subscribed already."));
            return Result::Done;
        }
        if (!step([&] { p_.groups.setSubscribed(row->name, true); }) || step.left() || problemsSince(before)) {
            progress_.problem(name + QStringLiteral(" could not be subscribed."));
            return Result::Failed;
        }
        progress_.say(QStringLiteral("Subscribed to ") + row->name + u'.');
        return Result::Done;
    }
    if (!p_.connection.isConnected() && !connect(&StatusModel::setGroupStatus))
        return unreachable(p_.status.groupStatus());
    Reply reply;
    p_.connection.dispatcher.CurrentGroup = name;
    step([&] { reply = p_.connection.sendAndWait("GROUP " + name.toUtf8(), {{211}}); });
    if (reply.outcome == ReplyEnd::Refused) {
        progress_.problem(QStringLiteral("the news server does not carry the group %1 (it answered \"%2\"); it was not "
                                         "subscribed.")
                              .arg(name, QString::fromUtf8(reply.statusLine)));
        return Result::Failed;
    }
    if (reply.outcome != ReplyEnd::Complete) {
        const QString why = p_.connection.interruption().isEmpty() ? QStringLiteral("the connection closed")
                                                                   : p_.connection.interruption();
        progress_.problem(
            QStringLiteral("the news server was not asked about %1: %2; it was not subscribed.").arg(name, why));
        return Result::Failed;
    }
    if (!step([&] { p_.groups.add(name, true, QDateTime::currentDateTime()); }) || step.left()
        || problemsSince(before)) {
        progress_.problem(name + QStringLiteral(" could not be added to the list of newsgroups."));
        return Result::Failed;
    }
    progress_.say(QStringLiteral("Subscribed to %1 (added to the list of newsgroups).").arg(name));
    return Result::Done;
}

HeadlessRun::Result HeadlessRun::headers()
{
    progress_.beginStep(QStringLiteral("headers"), [this] { return headersDetail(); });
    const ProblemWatch before = watch();
    QList<GroupStore::Row> groups;
    {
        Guard step(p_.errors, Location);
        step([&] { groups = p_.groups.subscribedGroups(); });
    }
    if (groups.isEmpty() && !problemsSince(before)) {
        progress_.say(QStringLiteral("No newsgroup is subscribed: there are no headers to fetch."));
        progress_.endStep();
        return Result::Done;
    }
    const qint64 rowsBefore = articleCount();
    p_.status.setArticleStatus(QString());
    if (!connect(&StatusModel::setArticleStatus))
        return unreachable(p_.status.articleStatus());
    p_.status.setArticleStatus(QStringLiteral("Downloading new headers from subscribed groups...."));
    p_.headers.GetNewHeaders();
    p_.connection.DisconnectServer(Disconnect::Quiet);
    const qint64 stored = std::max<qint64>(0, articleCount() - rowsBefore);
    summary_.headersStored += stored;
    const bool done = p_.connection.interruption().isEmpty()
                      && p_.status.articleStatus().startsWith(QLatin1String("New header retrieval complete."))
                      && !problemsSince(before);
    if (!done)
        return failed(QStringLiteral("Failed to retrieve new headers....  ") + p_.status.articleStatus());
    progress_.endStep();
    progress_.say(QStringLiteral("Successfully completed retrieving new headers....  %1 stored.").arg(stored));
    return Result::Done;
}

HeadlessRun::Result HeadlessRun::filters()
{
    progress_.beginStep(QStringLiteral("filters"), [this] { return plainDetail(); });
    const ProblemWatch before = watch();
    progress_.say(QStringLiteral("Processing all selected filters...."));
    bool allRead = true;
    for (const QString& path : std::as_const(filterPaths_)) {
        if (p_.filter.OpenFilterFile(1, path) != 1) {
            // Checked at the start; gone or spoilt since. The other files still count.
            progress_.problem(
                QStringLiteral("the filter file %1 could not be read: %2").arg(path, p_.status.currentStatus()));
            allRead = false;
            continue;
        }
        const qint64 flaggedNow = p_.filterEngine.ProcessNewHeaders(p_.filter.value()).counts.articlesFlagged;
        summary_.newlyFlagged += flaggedNow;
        progress_.say(QStringLiteral("%1: %2 articles flagged.").arg(QFileInfo(path).fileName()).arg(flaggedNow));
    }
    p_.filterEngine.FillFilterList();
    summary_.flagged = p_.flagged.count();
    // As the batch window leaves them: the filter fields cleared.
    p_.filter.set(FilterDefinition{});
    if (!allRead || problemsSince(before))
        return failed(QStringLiteral("the filters were not all applied."));
    progress_.endStep();
    progress_.say(QStringLiteral("Successfully processed selected filters.  %1 articles are flagged.")
                      .arg(summary_.flagged));
    return Result::Done;
}

HeadlessRun::Result HeadlessRun::bodies()
{
    progress_.beginStep(QStringLiteral("bodies"), [this] { return plainDetail(); });
    const ProblemWatch before = watch();
    {
        // Marks a selective retrieval left behind belong to flagged articles,
        // as for "Retrieve All Flagged Articles".
        Guard step(p_.errors, Location);
        step([&] { p_.articles.restoreTemporaryMarks(); });
    }
    if (flaggedRows().isEmpty()) {
        progress_.endStep();
        if (problemsSince(before))
            return failed(QStringLiteral("the flagged articles could not be read."));
        progress_.say(QStringLiteral("No article is flagged for download."));
        return Result::Done;
    }
    p_.status.setArticleStatus(QString());
    if (!connect(&StatusModel::setArticleStatus))
        return unreachable(p_.status.articleStatus());
    p_.status.setArticleStatus(QStringLiteral("Retrieving selected articles...."));
    const Outcome fetched = p_.bodies.GetBodies();
    const QString interruption = p_.connection.interruption();
    p_.connection.DisconnectServer(Disconnect::Quiet);
    summary_.postsFetched += fetched.counts.postsFetched;
    // Judged by what is left in the table, whatever the texts said.
    summary_.leftFlagged = flaggedRows().size();
    if (summary_.leftFlagged > 0) {
        progress_.endStep();
        const QString left = QStringLiteral("%1 %2 left flagged")
                                 .arg(summary_.leftFlagged)
                                 .arg(summary_.leftFlagged == 1 ? QStringLiteral("article is")
                                                                : QStringLiteral("articles are"));
        if (stopSignal_ != 0)
            progress_.problem(QStringLiteral("the article retrieval was stopped: %1.").arg(left));
        else
            progress_.problem(QStringLiteral("the flagged articles were not all retrieved: %1%2.")
                                  .arg(left, interruption.isEmpty() ? QString() : QStringLiteral(" (") + interruption
                                                                                      + u')'));
        return Result::LeftFlagged;
    }
    if (!interruption.isEmpty() || problemsSince(before))
        return failed(QStringLiteral("the flagged articles were retrieved, but not without trouble: ")
                      + (interruption.isEmpty() ? QStringLiteral("see the messages above.") : interruption));
    progress_.endStep();
    progress_.say(QStringLiteral("Successfully retrieved selected articles."));
    return Result::Done;
}

HeadlessRun::Result HeadlessRun::hangUp()
{
    progress_.beginStep(QStringLiteral("dial-up"));
    p_.dialUp.hangUp();
    progress_.say(QStringLiteral("Hung up."));
    progress_.endStep();
    return Result::Done;
}

HeadlessRun::Result HeadlessRun::decode()
{
    progress_.beginStep(QStringLiteral("decode"), [this] {
        const QString detail = plainDetail();
        return p_.status.gaugeValue() > 0 ? QStringLiteral("%1%  %2").arg(p_.status.gaugeValue()).arg(detail) : detail;
    });
    const ProblemWatch before = watch();
    p_.status.setArticleStatus(QStringLiteral("Decoding selected articles...."));
    const bool whole = p_.decoder.DecodeUUE(DecodeRun::FullRun, QString()).done();
    // A full run clears its own text at its end; a failure's text stays, and
    // so does a notice (a file saved under a free name), which is no failure.
    const QString left = p_.status.articleStatus();
    if (!whole || problemsSince(before)) {
        // A message said why already; the text a full disk's stop leaves says nothing more.
        const bool told = prompter_.shown() != before.shown;
        const QString why = told             ? QStringLiteral("see the message above.")
                            : !left.isEmpty() ? left
                                              : QStringLiteral("a file could not be decoded whole.");
        return failed(QStringLiteral("decoding did not go through: ") + why);
    }
    progress_.endStep();
    progress_.say(QStringLiteral("Successfully decoded selected articles."));
    return Result::Done;
}

void HeadlessRun::printSummary()
{
    out_ << "Summary: " << summary_.headersStored << " headers stored, " << summary_.newlyFlagged
         << " articles flagged, " << summary_.postsFetched << " posts fetched, " << summary_.filesDecoded
         << " files decoded";
    if (summary_.filesNotDecoded > 0)
        out_ << ", " << summary_.filesNotDecoded << " not decoded whole";
    out_ << "." << Qt::endl;
}

}  // namespace tolvane
