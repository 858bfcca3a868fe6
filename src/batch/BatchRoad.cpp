/*
 * Carries a batch plan through step by step and keeps one account per step, or per file for filter
 * and NZB files. run() walks the plan, takeStep() hands each step to its own method, and that
 * method calls the program's operations and takes their outcomes into the record. stopped_ and
 * restart_ are set while a step is under way and read between steps and files. After a dropped
 * link the walk begins again with the same records, so steps already done are passed by, except
 * the dial.
 */
#include "batch/BatchRoad.h"

#include "base/Guard.h"
#include "program/Program.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace tolvane {

namespace {

// The place every Guard of the batch gives with its failures, whichever step it guards.
const QString Location = QStringLiteral("Module: SharedCode (ProcessBatch)");
constexpr int FilterPauseMs = 1000;

// Exactly 1 takes the singular; 0 takes the plural, so a step that found nothing still reads "0
// posts fetched".
QString counted(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

// The count told only when there is any.
void addSome(QStringList& parts, qint64 n, const char* one, const char* many)
{
    if (n > 0)
        parts << counted(n, one, many);
}

// summaryLine() puts its own full stop or " (and 2 more)" behind a reason, so "Timed out..." has
// to become "Timed out" first. A text of nothing but stops comes out empty and is then treated as
// no reason.
QString withoutStop(QString text)
{
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString stepLabel(const StepOutcome& step)
{
    using Step = BatchCommand::Step;
    switch (step.step) {
    case Step::Dial:
        return QStringLiteral("Dial-up");
    case Step::List:
        return QStringLiteral("Newsgroup list");
    case Step::Subscriptions:
        return QStringLiteral("Subscriptions");
    case Step::Headers:
        return QStringLiteral("Headers");
    case Step::Filters:
    case Step::Nzb:
        // These steps have one record per file, so the file's name without its folder is what
        // tells their lines apart.
        return QFileInfo(step.subject).fileName();
    case Step::SaveNzb:
        return QStringLiteral("Saved NZB");
    case Step::Bodies:
        return QStringLiteral("Bodies");
    case Step::HangUp:
        return QStringLiteral("Hang-up");
    case Step::Decode:
        return QStringLiteral("Decoding");
    }
    return {};
}

// What the step did, by its counts.
QStringList didParts(const StepOutcome& step)
{
    using Step = BatchCommand::Step;
    const Outcome::Counts& n = step.outcome.counts;
    QStringList parts;
    switch (step.step) {
    case Step::Dial:
        // A dial that did not connect adds nothing here; summaryLine() then tells only how it
        // ended and why.
        if (step.outcome.done())
            parts << QStringLiteral("connected to '%1'").arg(step.subject);
        break;
    case Step::List:
        parts << counted(n.groupsAdded, "group added", "groups added");
        break;
    case Step::Subscriptions:
        // The subscriptions themselves are told as they are made.
        parts << (n.groupsAdded > 0 ? counted(n.groupsAdded, "group added", "groups added") : QStringLiteral("made"));
        break;
    case Step::Headers:
        parts << QStringLiteral("%1 stored").arg(n.headersStored);
        break;
    case Step::Filters:
        parts << counted(n.articlesFlagged, "article flagged", "articles flagged");
        break;
    case Step::Nzb:
        parts << counted(n.postsListed, "post added", "posts added")
              << QStringLiteral("%1 already listed").arg(n.postsAlreadyListed)
              << counted(n.articlesFlagged, "article flagged", "articles flagged");
        break;
    case Step::SaveNzb:
        parts << counted(n.postsListed, "post saved", "posts saved");
        addSome(parts, n.postsLeftOut, "post left out", "posts left out");
        break;
    case Step::Bodies:
        parts << counted(n.postsFetched, "post fetched", "posts fetched");
        addSome(parts, n.filesDecoded, "file decoded", "files decoded");
        addSome(parts, n.articlesFromFill, "article from the fill server", "articles from the fill server");
        addSome(parts, n.setsVerified, "par2 set verified whole", "par2 sets verified whole");
        addSome(parts, n.setsRepaired, "par2 set repaired", "par2 sets repaired");
        addSome(parts, n.volumesHeld, "recovery volume held, not needed", "recovery volumes held, not needed");
        break;
    case Step::HangUp:
        parts << QStringLiteral("hung up");
        break;
    case Step::Decode:
        parts << counted(n.filesDecoded, "file decoded", "files decoded");
        break;
    }
    return parts;
}

// What it did not do, by its counts.
QStringList shortfallParts(const Outcome::Counts& n)
{
    // The step does not matter here: a count it never touched is 0 and adds nothing. An empty list
    // also tells summaryLine() that the counts do not explain a partial end, so that a reason is
    // needed.
    QStringList parts;
    addSome(parts, n.postsRefused, "post refused by the server", "posts refused by the server");
    addSome(parts, n.postsDamaged, "post damaged", "posts damaged");
    addSome(parts, n.setsUnrepairable, "par2 set not repaired", "par2 sets not repaired");
    addSome(parts, n.setsRefused, "par2 set refused", "par2 sets refused");
    addSome(parts, n.articlesLeftFlagged, "article left flagged", "articles left flagged");
    return parts;
}

}  // namespace

Outcome BatchOutcome::total() const
{
    Outcome whole;
    for (const StepOutcome& step : steps)
        whole.take(step.outcome);
    // A stop between two steps leaves the recorded outcomes as they were, so the whole can learn
    // of it only from the flag.
    if (stopped)
        whole.stopped();
    return whole;
}

bool BatchOutcome::unreachable() const
{
    return std::any_of(steps.begin(), steps.end(), [](const StepOutcome& step) { return step.unreachable; });
}

bool BatchOutcome::allDone() const
{
    // all_of is true for an empty list, so a run refused before its first step is kept from
    // looking complete by endedEarly alone.
    return !endedEarly
           && std::all_of(steps.begin(), steps.end(), [](const StepOutcome& step) { return step.outcome.done(); });
}

Outcome BatchOutcome::of(BatchCommand::Step step) const
{
    // An empty Outcome counts as done, so a step without any record comes back as done too. That
    // is why doneBefore() asks ran() first.
    Outcome joined;
    for (const StepOutcome& record : steps)
        if (record.step == step)
            joined.take(record.outcome);
    return joined;
}

bool BatchOutcome::ran(BatchCommand::Step step) const
{
    return std::any_of(steps.begin(), steps.end(), [step](const StepOutcome& record) { return record.step == step; });
}

BatchRoad::BatchRoad(Program& program, QObject* parent) : QObject(parent), p_(program)
{
    // The callback may outlast this object. The QPointer turns null when the road is destroyed,
    // and the callback does nothing from then on.
    p_.online.setRestart(Operation::Batch, [road = QPointer<BatchRoad>(this)] {
        if (road)
            road->afterDrop();
    });
}

// Joins what was done, what fell short and how it ended. Three posts fetched, one damaged and a
// partial end give "Bodies: 3 posts fetched; 1 post damaged."; a header step that failed with two
// reasons, the first "Timed out.", gives "Headers: 0 stored; failed: Timed out (and 1 more)."
QString BatchRoad::summaryLine(const StepOutcome& step)
{
    const Outcome& outcome = step.outcome;
    QStringList parts = didParts(step) + shortfallParts(outcome.counts);
    const QString reason = outcome.reasons.isEmpty() ? QString() : withoutStop(outcome.reasons.constFirst());
    const QString more = outcome.reasons.size() > 1
                             ? QStringLiteral(" (and %1 more)").arg(outcome.reasons.size() - 1)
                             : QString();
    switch (outcome.end) {
    case Outcome::End::Done:
        break;
    case Outcome::End::Partly:
        // The counts say what fell short; a reason only where they do not.
        if (shortfallParts(outcome.counts).isEmpty())
            parts << QStringLiteral("partly done: ") + (reason.isEmpty() ? QStringLiteral("not all of it was done") : reason) + more;
        break;
    case Outcome::End::Stopped:
        parts << QStringLiteral("stopped");
        break;
    case Outcome::End::Failed:
        parts << (reason.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed: ") + reason + more);
        break;
    }
    return stepLabel(step) + QStringLiteral(": ") + parts.join(QStringLiteral("; ")) + u'.';
}

BatchOutcome BatchRoad::run(const BatchCommand& plan)
{
    BatchOutcome result;
    // Two online operations never share the connection.
    if (p_.connection.CheckOnline() != 1) {
        // No step was tried and no flag touched: the caller gets an empty account that is neither
        // all done nor stopped.
        result.endedEarly = true;
        return result;
    }
    // From here on a stop or a drop belongs to this run. These flags hold for the whole run, while
    // restart_ holds for one pass and is cleared inside the loop.
    running_ = true;
    stopped_ = false;
    dialled_ = false;
    {
        // Inside the batch every operation leaves the batch as the running one.
        RunningOperation batch(p_.connection.ActiveOperation, Operation::Batch);
        // Each pass walks the plan from its start. If the link drops during the bodies step,
        // restart_ ends the pass, and the next one dials again, skips the headers already done and
        // takes up the bodies. A stop or an early end outranks the restart, so no new dial follows
        // either.
        do {
            restart_ = false;
            for (const Step step : plan.steps()) {
                if (atBoundary() || result.endedEarly)
                    break;
                // The dial is repeated even when its record says done, because the line it brought
                // up is gone after a drop.
                if (step != Step::Dial && doneBefore(result, step))
                    continue;  // done before the link dropped
                takeStep(step, plan, result);
            }
        } while (restart_ && !stopped_ && !result.endedEarly);
    }
    result.stopped = stopped_;
    // A stop counts as an early end even if it came during the last step, so allDone() is false
    // and the hang-up below can apply.
    result.endedEarly = result.endedEarly || stopped_;
    // Nobody is there to hang up a line the run was asked to hang up.
    if (result.endedEarly && plan.hangUp && dialled_ && !doneBefore(result, Step::HangUp))
        p_.dialUp.hangUp();
    Guard step(p_.errors, Location);
    step([&] { p_.filter.set(FilterDefinition{}); });  // the filter fields a filter file filled
    // Cleared last: a drop reported during the hang-up above then only sets restart_, which the
    // finished loop no longer reads, instead of emitting restartWanted and so asking for a new
    // run.
    running_ = false;
    return result;
}

void BatchRoad::stop()
{
    // The flag has to be set before the connection is ended, because reach() uses it to tell a
    // stop from a server that could not be reached.
    stopped_ = running_;
    // A run under way may be connecting: the stop ends that as well.
    if (running_ || p_.connection.isConnected())
        p_.online.mnuStop_Click();
    // A dialling run sits in waitForLink(), not in an online operation. Once that returns without
    // a link, dial() finds stopped_ set and makes no further attempt.
    p_.dialUp.stopWaiting();
}

void BatchRoad::afterDrop()
{
    if (running_)
        restart_ = true;  // taken up once the step under way has unwound
    else
        emit restartWanted();
}

StepOutcome& BatchRoad::record(BatchOutcome& result, Step step, const QString& subject)
{
    // A step and its subject have one record over all passes, so a resumed step goes on in the
    // same summary line. The reference returned points into result.steps and must not be used
    // after another record is appended.
    for (StepOutcome& earlier : result.steps) {
        if (earlier.step != step || earlier.subject != subject)
            continue;
        // Taken up again after a drop: what it did counts, what it left is asked anew.
        Outcome again;
        // With 20 headers stored before the drop and 16 after it, the record ends at 36. Articles
        // left flagged go back to 0, since the new pass may fetch them. The end and the reasons
        // start empty, or the old failure would outlive a second pass that succeeds.
        again.counts = earlier.outcome.counts;
        again.counts.articlesLeftFlagged = 0;
        earlier.outcome = again;
        earlier.unreachable = false;
        return earlier;
    }
    result.steps.append({step, subject, {}, false});
    return result.steps.last();
}

bool BatchRoad::doneBefore(const BatchOutcome& result, Step step) const
{
    return result.ran(step) && result.of(step).done();
}

bool BatchRoad::doneBefore(const BatchOutcome& result, Step step, const QString& subject) const
{
    return std::any_of(result.steps.begin(), result.steps.end(), [&](const StepOutcome& s) {
        return s.step == step && s.subject == subject && s.outcome.done();
    });
}

void BatchRoad::end(BatchOutcome& result, StepOutcome& step)
{
    // An unreachable server ends the whole run, local steps such as decoding included. A step that
    // merely failed does not, and the next one is still taken.
    if (step.unreachable)
        result.endedEarly = true;
    emit recorded(step);
    emit stepEnded(step.step, step.outcome);
}

void BatchRoad::takeStep(Step step, const BatchCommand& plan, BatchOutcome& result)
{
    // File steps leave before the single record is made, as they need one per file. They emit
    // their own signals and do not pass through end().
    if (step == Step::Filters) {
        filters(result, plan.filterFiles);
        return;
    }
    if (step == Step::Nzb) {
        openNzbFiles(result, plan.nzbFiles);
        return;
    }
    // The subject is half of the key by which record() finds the step again after a drop, so it
    // must be the same in every pass.
    const QString subject = step == Step::Dial ? plan.dialEntry : step == Step::SaveNzb ? plan.saveNzb : QString();
    StepOutcome& record = this->record(result, step, subject);
    emit stepStarted(step, record.subject);
    switch (step) {
    case Step::Dial:
        record.outcome = dial(plan.dialEntry);
        // Nothing else is tried without the line. Plain assignment loses no earlier value, because
        // run() takes no step once endedEarly is set.
        result.endedEarly = !record.outcome.done();
        break;
    case Step::List:
        list(record);
        break;
    case Step::Subscriptions:
        subscriptions(record, plan.subscribe, plan.unsubscribe);
        break;
    case Step::Headers:
        headers(record);
        break;
    case Step::Bodies:
        bodies(record);
        break;
    case Step::HangUp:
        // No result is asked of hangUp(): the record keeps its empty outcome and so counts as
        // done.
        p_.dialUp.hangUp();
        break;
    case Step::Decode:
        record.outcome = decodeWorkingFiles();
        break;
    case Step::SaveNzb:
        record.outcome = p_.nzb.save(plan.saveNzb);
        break;
    // Both have returned above; they are named here only so that the switch lists them.
    case Step::Filters:
    case Step::Nzb:
        break;
    }
    end(result, record);
}

bool BatchRoad::reach(StepOutcome& step, void (StatusModel::*show)(const QString&))
{
    // False can mean a stop or a failure, and the two lead to different ends: a stop is recorded
    // as stopped, anything else marks the step unreachable, by which end() finishes the run. A
    // caller must not go on to the server after false.
    if (p_.online.connectOnDemand(show))
        return true;
    if (stopped_) {
        step.outcome.stopped();
        return false;
    }
    step.outcome.take(p_.online.notConnected());
    step.unreachable = true;
    return false;
}

void BatchRoad::leaveServer()
{
    p_.connection.DisconnectServer(Disconnect::Quiet);
}

// Dials until the line comes up: an unattended run has nobody to try again
// later. A dial that cannot start, the attempts used up, or a stop ends it.
Outcome BatchRoad::dial(const QString& entry)
{
    DialUpLink& link = p_.dialUp;
    Outcome outcome;
    // With dialAttempts at 3 the loop makes attempts 1, 2 and 3 and then reports the failure
    // below. With 0 the test always holds, and the loop is left only by a link, a dial that cannot
    // start or a stop.
    for (int attempt = 1; dialAttempts == 0 || attempt <= dialAttempts; ++attempt) {
        link.RasAttempt = attempt;
        emit dialAttempt(attempt, entry);
        if (link.dial(entry) != 0) {
            outcome.failed(link.errorText());
            return outcome;
        }
        if (link.waitForLink()) {
            // Lets run() hang up after an early end, but only a line that this run brought up
            // itself.
            dialled_ = true;
            return outcome;
        }
        link.hangUp();  // the attempt under way goes too: no line comes up unattended later
        if (stopped_) {
            outcome.stopped();
            return outcome;
        }
    }
    outcome.failed(QStringLiteral("The dial-up link '%1' did not come up after %2 attempts: %3")
                       .arg(entry)
                       .arg(dialAttempts)
                       .arg(link.errorText()));
    return outcome;
}

void BatchRoad::list(StepOutcome& step)
{
    if (!reach(step, &StatusModel::setGroupStatus))
        return;
    p_.status.setGroupStatus(QStringLiteral("Retrieving the newsgroup list...."));
    step.outcome.take(p_.newsgroups.BuildNewsRC());
    leaveServer();
}

void BatchRoad::subscriptions(StepOutcome& step, const QStringList& subscribe, const QStringList& unsubscribe)
{
    // Unsubscribing works on the stored list alone and comes first, so a name given in both lists
    // ends up subscribed. A name that fails is recorded, and the loop goes on with the next.
    for (const QString& name : unsubscribe) {
        Guard guard(p_.errors, Location);
        std::optional<GroupStore::Row> row;
        if (!guard.did([&] { row = p_.groups.find(name); })) {
            step.outcome.take(guard);
        } else if (!row) {
            step.outcome.failed(name + QStringLiteral(" is not in the list of newsgroups, so it cannot be unsubscribed."));
        } else if (!row->subscribed) {
            // The group is already as wanted, so this is a note and not a failure.
            emit note(name + QStringLiteral(" was not subscribed."));
        } else if (guard.did([&] { p_.groups.setSubscribed(row->name, false); })) {
            emit note(QStringLiteral("Unsubscribed from ") + row->name + u'.');
        }
        step.outcome.take(guard);
    }
    // The server is left once, after the last name. The break keeps an unreachable server from
    // being tried again for each name that remains.
    for (const QString& name : subscribe) {
        this->subscribe(step, name);
        if (step.unreachable || stopped_)
            break;
    }
    leaveServer();
}

// A group the list does not hold yet is added only once the server has said
// it carries it, so that a mistyped name is refused here, by name, and not
// passed over silently by every later header retrieval.
void BatchRoad::subscribe(StepOutcome& step, const QString& name)
{
    Guard guard(p_.errors, Location);
    std::optional<GroupStore::Row> row;
    // row is empty after a failed lookup as well as for an unknown group. did() separates the two,
    // so a failed lookup never leads to a group being added.
    if (!guard.did([&] { row = p_.groups.find(name); })) {
        step.outcome.take(guard);
        return;
    }
    // A group already in the list is settled without asking the server.
    if (row) {
        if (row->subscribed)
            emit note(row->name + QStringLiteral(" is subscribed already."));
        else if (guard.did([&] { p_.groups.setSubscribed(row->name, true); }))
            emit note(QStringLiteral("Subscribed to ") + row->name + u'.');
        step.outcome.take(guard);
        return;
    }
    if (!reach(step, &StatusModel::setGroupStatus))
        return;
    const Outcome carried = p_.headers.checkGroup(name);
    step.outcome.take(carried);
    // The refusal is in the step's outcome by now; nothing is added to the list under this name.
    if (!carried.done())
        return;
    // Only a group new to the list raises groupsAdded. Switching on a known one leaves it at 0,
    // which is how a summary can read "Subscriptions: made."
    if (guard.did([&] { p_.groups.add(name, true, QDateTime::currentDateTime()); })) {
        ++step.outcome.counts.groupsAdded;
        emit note(QStringLiteral("Subscribed to %1 (added to the list of newsgroups).").arg(name));
    }
    step.outcome.take(guard);
}

void BatchRoad::headers(StepOutcome& step)
{
    Guard guard(p_.errors, Location);
    QList<GroupStore::Row> groups;
    const bool read = guard.did([&] { groups = p_.groups.subscribedGroups(); });
    step.outcome.take(guard);
    // The list is empty after a failed read too, so only a successful read may say that nothing is
    // subscribed. After a failed one the retrieval is still tried, with the failure kept in the
    // outcome.
    if (read && groups.isEmpty()) {
        emit note(QStringLiteral("No newsgroup is subscribed: there are no headers to fetch."));
        return;
    }
    if (!reach(step, &StatusModel::setArticleStatus))
        return;
    step.outcome.take(p_.online.newHeaders());
    leaveServer();
}

// Each file a step of its own; one done before a dropped link is not done again.
void BatchRoad::fileSteps(BatchOutcome& result, Step kind, const QStringList& files,
                          const std::function<void(Outcome& outcome, const QString& path)>& run)
{
    for (const QString& path : files) {
        // Read before each file: a stop or a drop lets the current file finish and leaves the
        // later ones without a record.
        if (atBoundary())
            break;
        // Paths are compared as text. One listed twice is passed over the second time if it was
        // done, and tried again in the same record if it was not.
        if (doneBefore(result, kind, path))
            continue;
        StepOutcome& file = record(result, kind, path);
        emit stepStarted(kind, path);
        run(file.outcome, path);
        // stepEnded is left to the caller, which emits it once with all files joined. A file that
        // failed does not keep the next from being taken.
        emit recorded(file);
    }
}

void BatchRoad::filters(BatchOutcome& result, const QStringList& files)
{
    fileSteps(result, Step::Filters, files, [this](Outcome& outcome, const QString& path) {
        // Loading fills the program's one current filter, and applyFilter() submits that same
        // filter, so each file has to be applied before the next is loaded.
        if (p_.filter.loadFilterFile(path)) {
            outcome.take(applyFilter());
            if (pause)
                pause(FilterPauseMs);
        } else {
            // Unreadable: passed over, the other files still apply.
            outcome.failed(QStringLiteral("The filter file %1 could not be read; it was passed over.").arg(path));
        }
    });
    // This refresh belongs to no single file, so its failure goes to the last file's record; ran()
    // makes sure that the search from the back finds one. It is taken in before stepEnded, so the
    // joined outcome includes it.
    Guard guard(p_.errors, Location);
    guard([&] { p_.filterEngine.FillFilterList(); });
    if (!guard.failures().empty() && result.ran(Step::Filters)) {
        StepOutcome& last = *std::find_if(result.steps.rbegin(), result.steps.rend(),
                                          [](const StepOutcome& s) { return s.step == Step::Filters; });
        last.outcome.take(guard);
    }
    emit stepEnded(Step::Filters, result.of(Step::Filters));
}

void BatchRoad::openNzbFiles(BatchOutcome& result, const QStringList& files)
{
    fileSteps(result, Step::Nzb, files,
              [this](Outcome& outcome, const QString& path) { outcome.take(p_.nzb.open(path)); });
    emit stepEnded(Step::Nzb, result.of(Step::Nzb));
}

// The one place the batch submits a filter.
Outcome BatchRoad::applyFilter()
{
    return p_.filterEngine.ProcessNewHeaders(p_.filter.value());
}

void BatchRoad::bodies(StepOutcome& step)
{
    Guard guard(p_.errors, Location);
    // Marks an interrupted selective retrieval left behind belong to flagged
    // articles, as for "Retrieve All Flagged Articles".
    guard([&] { p_.articles.restoreTemporaryMarks(); });
    // Starts true so that a failed read is not taken for an empty list; the retrieval is then
    // tried all the same.
    bool anyFlagged = true;
    guard([&] { anyFlagged = !p_.articles.flaggedRows().isEmpty(); });
    step.outcome.take(guard);
    if (!anyFlagged) {
        emit note(QStringLiteral("No article is flagged for download."));
        return;
    }
    if (!reach(step, &StatusModel::setArticleStatus))
        return;
    p_.status.setArticleStatus(QStringLiteral("Retrieving selected articles...."));
    // A post decoded as it arrives counts in the retrieval's outcome, and so
    // do the par2 sets it wrote files of.
    Outcome fetched = p_.bodies.GetBodies();
    // The function passed in lets the repair fetch again, connecting first where needed; a
    // connection that stays closed comes back as an outcome. Only afterwards is fetched taken in
    // and the server left, so this further fetching still belongs to the step.
    const SetRepair::Repairs repairs = p_.repair.afterRetrieval(fetched, p_.bodies.heldPosts(), [&] {
        if (!p_.online.connectOnDemand(&StatusModel::setArticleStatus))
            return p_.online.notConnected();
        return p_.bodies.GetBodies();
    });
    if (!repairs.notice.isEmpty())
        emit note(repairs.notice);
    step.outcome.take(fetched);
    leaveServer();
}

// The one place the batch decodes: every working file of the data folder.
Outcome BatchRoad::decodeWorkingFiles()
{
    return p_.decoder.decodeWorkingFiles(DecodeMode::FullRun, QString());
}

}  // namespace tolvane
