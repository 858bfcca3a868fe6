/*
 * Fills the local group table from a news server's LIST or NEWGROUPS reply and reports how that
 * went. Each public retrieval sends its command through a shared helper while reply handlers pass
 * the lines, one at a time, to a parser that feeds a batch writer. The handlers share the
 * counters, the time stamp, the writer and the running outcome with the retrieval, so a failure
 * while reading a line shows up in the final result. Once the writer is finished, the reply's end,
 * the connection and the writer are judged together, and only then is the status text built and
 * the connection closed.
 */
#include "nntp/NewsgroupList.h"

#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/Settings.h"
#include "base/SettingsKeys.h"
#include "base/StatusModel.h"
#include "base/TraceLog.h"
#include "db/GroupStore.h"
#include "db/Sql.h"
#include "nntp/Connection.h"
#include "nntp/Operation.h"
#include "nntp/ReplyLines.h"

#include <array>

namespace tolvane {

namespace {

const QString CreateNewListLocation = QStringLiteral("Module: SharedCode (CreateNewList)");
const QString Refused = QStringLiteral("News server refused the request:");

// Control characters rule a name out. The cast matters where char is signed: a UTF-8 byte such as
// 0xC3 would otherwise be negative, count as less than 32 and reject a name with non-ASCII
// letters.
bool isGroupName(QByteArrayView name)
{
    for (const char c : name) {
        if (static_cast<uchar>(c) < 32 || c == 127)
            return false;
    }
    return true;
}

}  // namespace

NewsgroupList::NewsgroupList(Connection& connection, GroupStore& groups, Settings& settings, StatusModel& status,
                             ErrorHandler& errors, Notifications& notifications)
    : connection_(connection),
      groups_(groups),
      settings_(settings),
      status_(status),
      errors_(errors),
      notifications_(notifications),
      writer_(errors, CreateNewListLocation)
{
    // Rows take their time stamp from now_, which is renewed after a commit rather than worked out
    // for each line, as a full list can be very long.
    writer_.afterCommit = [this](qint64) { now_ = sql::dateTime(QDateTime::currentDateTime()).toUtf8(); };
    const auto started = [this](QByteArrayView) { replyStarted(); };
    const auto ended = [this] { listEnded(); };
    list_ = {started, [this](QByteArrayView l) { NNTP_215(l); }, ended, {}};
    newGroups_ = {started, [this](QByteArrayView l) { NNTP_231(l); }, ended, {}};
}

Outcome NewsgroupList::BuildNewsRC()
{
    const QString location = QStringLiteral("Module: SharedCode (BuildNewsRC)");
    if (connection_.CheckOnline() != 1)
        return anotherOperationRuns();
    RunningOperation running(connection_.ActiveOperation, Operation::NewsgroupList);
    outcome_ = {};
    Guard step(errors_, location);
    // Taken before the command goes out, because the number of groups added is the growth of the
    // table, not the number of lines received.
    const qint64 groupsBefore = groupCount(step);
    status_.setAnimationMode(1);
    QDateTime asked;
    const Reply reply = retrieve("LIST", {{215}, &list_}, location, asked);
    // A stop by the user still counts as a retrieval: the list is as complete as
    // the user let it be. A lost, refused or unstored one does not.
    const bool listed = !writer_.failed()
                        && (reply.outcome == ReplyEnd::Complete
                            || (reply.outcome == ReplyEnd::Stopped && connection_.interruption().isEmpty()));
    if (listed)
        step([&] { settings_.setValue(key::ListRetrieved, Settings::fromDateTime(asked)); });
    status_.setAnimationMode(0);
    judge(reply, step, groupsBefore);
    if (connection_.interruption().isEmpty())  // else its reason is shown
        status_.setGroupStatus(listStatusText(outcome_));
    finish();
    return outcome_;
}

// Works as BuildNewsRC does, but is stricter about the date: a stop by the user leaves
// ListRetrieved as it was, so the next call asks from the same moment again.
Outcome NewsgroupList::GetNewNewsgroups()
{
    const QString location = QStringLiteral("Module: SharedCode (GetNewNewsgroups)");
    if (connection_.CheckOnline() != 1)
        return anotherOperationRuns();
    RunningOperation running(connection_.ActiveOperation, Operation::NewNewsgroups);
    outcome_ = {};
    Guard step(errors_, location);
    const qint64 groupsBefore = groupCount(step);
    QDateTime asked;
    const Reply reply = retrieve(newGroupsCommand(settings_.ListRetrieved), {{231}, &newGroups_}, location, asked);
    // Only a complete reply moves the date on, so that no new group is missed.
    if (reply.outcome == ReplyEnd::Complete && !writer_.failed())
        step([&] { settings_.setValue(key::ListRetrieved, Settings::fromDateTime(asked)); });
    judge(reply, step, groupsBefore);
    if (connection_.interruption().isEmpty())  // else its reason is shown
        status_.setGroupStatus(newGroupsStatusText(outcome_));
    finish();
    return outcome_;
}

qint64 NewsgroupList::groupCount(Guard& step)
{
    qint64 count = 0;
    step([&] { count = groups_.count(); });
    return count;
}

// The first three cases exclude each other, and a refusal comes first because it carries the
// server's own answer. A writer failure is tested apart from them, since rows can be lost even
// when the reply came in whole.
void NewsgroupList::judge(const Reply& reply, Guard& step, qint64 groupsBefore)
{
    if (reply.outcome == ReplyEnd::Refused)
        outcome_.failed(Refused + u' ' + oneLineText(toText(reply.statusLine)));
    else if (!connection_.interruption().isEmpty())
        outcome_.failed(connection_.interruption());
    else if (reply.outcome == ReplyEnd::Stopped)
        outcome_.stopped();
    if (writer_.failed())
        outcome_.failed(QStringLiteral("The groups that came were not all stored."));
    // The count runs under `step`, so it has to come before the take below for its failure to
    // reach the outcome. A failed count reads as 0, and the clamp keeps 0 - 500 from being told as
    // -500 groups.
    outcome_.counts.groupsAdded = std::max<qint64>(0, groupCount(step) - groupsBefore);
    outcome_.take(step);
}

namespace {

QString groupsAdded(const Outcome& outcome)
{
    const qint64 n = outcome.counts.groupsAdded;
    return QStringLiteral("%1 %2 added.").arg(n).arg(n == 1 ? QStringLiteral("group") : QStringLiteral("groups"));
}

// A retrieval that did not end well: what came of it and why.
QString notDoneText(const QString& retrieval, const Outcome& outcome)
{
    // With nothing added the reasons stand alone. Otherwise the text has the form "New newsgroup
    // retrieval stopped: 3 groups added.", followed by any reasons.
    if (outcome.end == Outcome::End::Failed && outcome.counts.groupsAdded == 0 && !outcome.reasons.isEmpty())
        return outcome.reasons.join(QStringLiteral("  "));
    const QString how = outcome.end == Outcome::End::Stopped ? QStringLiteral(" stopped: ")
                        : outcome.end == Outcome::End::Partly ? QStringLiteral(" partly done: ")
                                                               : QStringLiteral(" failed: ");
    QString text = retrieval + how + groupsAdded(outcome);
    if (!outcome.reasons.isEmpty())
        text += QStringLiteral("  ") + outcome.reasons.join(QStringLiteral("  "));
    return text;
}

}  // namespace

QString NewsgroupList::listStatusText(const Outcome& outcome) const
{
    if (outcome.done())
        return withSkipped(QStringLiteral("NewsGroup list retrieval complete!"), SkippedLines);
    return withSkipped(notDoneText(QStringLiteral("NewsGroup list retrieval"), outcome), SkippedLines);
}

QString NewsgroupList::newGroupsStatusText(const Outcome& outcome) const
{
    if (outcome.done())
        return withSkipped(QStringLiteral("Operation complete!"), SkippedLines);
    return withSkipped(notDoneText(QStringLiteral("New newsgroup retrieval"), outcome), SkippedLines);
}

QByteArray NewsgroupList::newGroupsCommand(const QDateTime& listRetrieved)
{
    // The year is sent as two digits: 2024-03-05 07:08:09 gives "NEWGROUPS 240305 070809", and the
    // zero date gives "NEWGROUPS 991230 000000".
    const QDateTime when = listRetrieved.isValid() ? listRetrieved : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("NEWGROUPS %02d%02d%02d %02d%02d%02d", d.year() % 100, d.month(), d.day(), t.hour(),
                             t.minute(), t.second())
        .toLatin1();
}

// The time is taken before the command goes out: a group made while the reply
// streams in is asked for again next time rather than missed.
Reply NewsgroupList::retrieve(const QByteArray& command, const Expect& expect, const QString& location,
                             QDateTime& asked)
{
    Guard step(errors_, location);
    Reply reply;
    asked = QDateTime::currentDateTime();
    step([&] { reply = connection_.sendAndWait(command, expect); });
    Guard keep(errors_, location);  // what was received is kept, even when the step above failed
    keep([&] { writer_.finish(); });
    // Both guards are emptied into outcome_ here, before the caller judges the reply, so a failed
    // send and a failed last write are each reported.
    outcome_.take(step);
    outcome_.take(keep);
    return reply;
}

void NewsgroupList::finish()
{
    connection_.DisconnectServer(Disconnect::Quiet);
    emit notifications_.newsGroupsChanged();
}

// Runs when a reply begins: the counters start from zero and the writer is made ready for group
// rows before the first line is added.
void NewsgroupList::replyStarted()
{
    ListCount = 0;
    SkippedLines = 0;
    now_ = sql::dateTime(QDateTime::currentDateTime()).toUtf8();
    Guard step(errors_, CreateNewListLocation);
    step([&] { groups_.prepareListWriter(writer_); });
    outcome_.take(step);
}

void NewsgroupList::NNTP_215(QByteArrayView line)
{
    listLine(line);
}

void NewsgroupList::NNTP_231(QByteArrayView line)
{
    listLine(line);
}

void NewsgroupList::listLine(QByteArrayView line)
{
    status_.setGroupStatus(toText(line));
    CreateNewList(line);
}

// Writes out the rows still held by the writer. The text set here is provisional: the retrieval
// puts its final one over it unless the connection was interrupted.
void NewsgroupList::listEnded()
{
    Guard step(errors_, CreateNewListLocation);
    step([&] { writer_.finish(); });
    outcome_.take(step);
    status_.setGroupStatus(withSkipped(QStringLiteral("Operation complete!"), SkippedLines));
}

// One line: group name, last article, first article, posting flag. A line that
// does not read so is counted as skipped; a group already listed is kept as it is.
void NewsgroupList::CreateNewList(QByteArrayView line)
{
    std::array<QByteArrayView, 3> fields;
    std::optional<qint64> last;
    std::optional<qint64> first;
    // The order of the tests matters, as the fields may be read only after the split has
    // succeeded. "alt.test 500 100 y" gives last = 500 and first = 100; the posting flag is not
    // looked at.
    if (!spaceFields(line, fields) || !isGroupName(fields[0]) || !(last = toNumber(fields[1]))
        || !(first = toNumber(fields[2]))) {
        ++SkippedLines;
        return;
    }
    Guard step(errors_, CreateNewListLocation);
    // The server names the last article before the first, while the row takes them the other way
    // round.
    step([&] { writer_.add({toUtf8(fields[0]), *first, *last, now_, *first}); });
    outcome_.take(step);
    // Counts the lines read, including those of groups already in the list, so it can be higher
    // than the number of groups finally reported as added.
    ++ListCount;
    status_.setInfoBox(QString::number(ListCount) + QStringLiteral(" added to list"));
}

}  // namespace tolvane
