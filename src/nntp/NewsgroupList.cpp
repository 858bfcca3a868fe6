#include "nntp/NewsgroupList.h"

#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/Settings.h"
#include "base/SettingsKeys.h"
#include "base/StatusModel.h"
#include "db/GroupStore.h"
#include "db/Sql.h"
#include "nntp/Connection.h"
#include "nntp/Operation.h"
#include "nntp/ReplyLines.h"

#include <array>

namespace tolvane {

namespace {

const QString CreateNewListLocation = QStringLiteral("Module: SharedCode (CreateNewList)");
const QString Refused = QStringLiteral("News server refused the request.");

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
    writer_.afterCommit = [this](qint64) { now_ = sql::dateTime(QDateTime::currentDateTime()).toUtf8(); };
    const auto started = [this](QByteArrayView) { replyStarted(); };
    const auto ended = [this] { listEnded(); };
    list_ = {started, [this](QByteArrayView l) { NNTP_215(l); }, ended, {}};
    newGroups_ = {started, [this](QByteArrayView l) { NNTP_231(l); }, ended, {}};
}

void NewsgroupList::BuildNewsRC()
{
    const QString location = QStringLiteral("Module: SharedCode (BuildNewsRC)");
    if (connection_.CheckOnline() != 1)
        return;
    RunningOperation running(connection_.ActiveOperation, Operation::NewsgroupList);
    status_.setAnimationMode(1);
    QDateTime asked;
    const ReplyEnd reply = retrieve("LIST", {{215}, &list_}, location, asked);
    // A stop by the user still counts as a retrieval: the list is as complete as
    // the user let it be. A lost, refused or unstored one does not.
    const bool listed = !writer_.failed()
                        && (reply == ReplyEnd::Complete || (reply == ReplyEnd::Stopped && connection_.interruption().isEmpty()));
    Guard step(errors_, location);
    if (listed)
        step([&] { settings_.setValue(key::ListRetrieved, Settings::fromDateTime(asked)); });
    status_.setAnimationMode(0);
    if (listed)
        status_.setGroupStatus(withSkipped(QStringLiteral("NewsGroup list retrieval complete!"), SkippedLines));
    else if (reply == ReplyEnd::Refused)
        status_.setGroupStatus(Refused);
    finish();
}

void NewsgroupList::GetNewNewsgroups()
{
    const QString location = QStringLiteral("Module: SharedCode (GetNewNewsgroups)");
    if (connection_.CheckOnline() != 1)
        return;
    RunningOperation running(connection_.ActiveOperation, Operation::NewNewsgroups);
    QDateTime asked;
    const ReplyEnd reply = retrieve(newGroupsCommand(settings_.ListRetrieved), {{231}, &newGroups_}, location, asked);
    // Only a complete reply moves the date on, so that no new group is missed.
    Guard step(errors_, location);
    if (reply == ReplyEnd::Complete && !writer_.failed())
        step([&] { settings_.setValue(key::ListRetrieved, Settings::fromDateTime(asked)); });
    else if (reply == ReplyEnd::Refused)
        status_.setGroupStatus(Refused);
    finish();
}

QByteArray NewsgroupList::newGroupsCommand(const QDateTime& listRetrieved)
{
    const QDateTime when = listRetrieved.isValid() ? listRetrieved : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("NEWGROUPS %02d%02d%02d %02d%02d%02d", d.year() % 100, d.month(), d.day(), t.hour(),
                             t.minute(), t.second())
        .toLatin1();
}

// The time is taken before the command goes out: a group made while the reply
// streams in is asked for again next time rather than missed.
ReplyEnd NewsgroupList::retrieve(const QByteArray& command, const Expect& expect, const QString& location,
                                QDateTime& asked)
{
    Guard step(errors_, location);
    ReplyEnd reply = ReplyEnd::Stopped;
    asked = QDateTime::currentDateTime();
    step([&] { reply = connection_.sendAndWait(command, expect).outcome; });
    Guard keep(errors_, location);  // what was received is kept, even when the step above failed
    keep([&] { writer_.finish(); });
    return reply;
}

void NewsgroupList::finish()
{
    connection_.DisconnectServer(Disconnect::Quiet);
    emit notifications_.newsGroupsChanged();
}

void NewsgroupList::replyStarted()
{
    ListCount = 0;
    SkippedLines = 0;
    now_ = sql::dateTime(QDateTime::currentDateTime()).toUtf8();
    Guard step(errors_, CreateNewListLocation);
    step([&] { groups_.prepareListWriter(writer_); });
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

void NewsgroupList::listEnded()
{
    Guard step(errors_, CreateNewListLocation);
    step([&] { writer_.finish(); });
    status_.setGroupStatus(withSkipped(QStringLiteral("Operation complete!"), SkippedLines));
}

// One line: group name, last article, first article, posting flag. A line that
// does not read so is counted as skipped; a group already listed is kept as it is.
void NewsgroupList::CreateNewList(QByteArrayView line)
{
    std::array<QByteArrayView, 3> fields;
    std::optional<qint64> last;
    std::optional<qint64> first;
    if (!spaceFields(line, fields) || !isGroupName(fields[0]) || !(last = toNumber(fields[1]))
        || !(first = toNumber(fields[2]))) {
        ++SkippedLines;
        return;
    }
    Guard step(errors_, CreateNewListLocation);
    step([&] { writer_.add({toUtf8(fields[0]), *first, *last, now_, *first}); });
    ++ListCount;
    status_.setInfoBox(QString::number(ListCount) + QStringLiteral(" added to list"));
}

}  // namespace tolvane
