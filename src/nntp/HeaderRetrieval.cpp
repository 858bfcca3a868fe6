#include "nntp/HeaderRetrieval.h"

#include "base/Guard.h"
#include "base/MessageId.h"
#include "base/Notifications.h"
#include "base/PostSubject.h"
#include "base/Settings.h"
#include "base/SettingsKeys.h"
#include "base/StatusModel.h"
#include "base/TraceLog.h"
#include "db/ArticleStore.h"
#include "db/GroupStore.h"
#include "db/Sql.h"
#include "nntp/Connection.h"
#include "nntp/Operation.h"
#include "nntp/ReplyLines.h"
#include "nntp/UsenetText.h"

#include <QDateTime>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace tolvane {

namespace {

const QString NNTP_224Location = QStringLiteral("Module: NNTP_Actions (NNTP_224)");
constexpr qint64 OverviewSlice = 20000;  // articles per XOVER command

int toGauge(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

// A later part of a multi-part post, judged as the multi-part sensing judges
// the stored subject. Its post's last part is often short, so the line
// minimum, meant for posts too small to be wanted, does not apply to it.
bool laterPart(QByteArrayView overviewSubject)
{
    const std::optional<PartNumber> part = partNumberOf(QString::fromUtf8(cleanSubject(overviewSubject)));
    return part && part->part > 1;
}

}  // namespace

HeaderRetrieval::HeaderRetrieval(Connection& connection, ArticleStore& articles, GroupStore& groups, Settings& settings,
                                 StatusModel& status, ErrorHandler& errors, Notifications& notifications)
    : connection_(connection),
      articles_(articles),
      groups_(groups),
      settings_(settings),
      status_(status),
      errors_(errors),
      notifications_(notifications),
      writer_(errors, NNTP_224Location)
{
    // Articles and NewsGroups are separate files: the rows are committed first,
    // then LastRetrieved, the article number of the last committed row. A crash
    // between the two makes the next retrieval ask for those articles again, and
    // the unique subjects drop them.
    writer_.afterCommit = [this](qint64 lastStored) {
        setLastRetrieved(writingGroup_, lastStored);
        now_ = sql::dateTime(QDateTime::currentDateTime()).toUtf8();
    };
    overview_.line = [this](QByteArrayView l) { NNTP_224(l); };
    overview_.refused = [this] { sliceRefused_ = true; };
}

Outcome HeaderRetrieval::GetNewHeaders()
{
    if (connection_.CheckOnline() != 1)
        return anotherOperationRuns();
    RunningOperation running(connection_.ActiveOperation, Operation::Headers);
    Guard step(errors_, QStringLiteral("Module: SharedCode (GetNewHeaders)"));
    QList<Group> groups;
    step([&] { groups = subscribedGroups(); });
    begin(step);
    bool stopped = false;
    QStringList names;
    for (const Group& group : std::as_const(groups)) {
        names.append(group.name);
        stopped = step.left() || !retrieveGroup(step, group);
        if (stopped)
            break;
    }
    return finish(step, names, stopped);
}

Outcome HeaderRetrieval::GetSomeHeaders(const QString& list)
{
    if (connection_.CheckOnline() != 1)
        return anotherOperationRuns();
    RunningOperation running(connection_.ActiveOperation, Operation::Headers);
    Guard step(errors_, QStringLiteral("Module: SharedCode (GetSomeHeaders)"));
    begin(step);
    QStringList names = list.split(u'\t');
    const qint64 count = toNumber(names.takeFirst().toLatin1()).value_or(0);
    names = names.mid(0, count);
    QStringList asked;
    bool stopped = false;
    for (const QString& name : std::as_const(names)) {
        if (step.left())
            break;
        std::optional<qint64> lastRetrieved;
        step([&] {
            if (const auto row = groups_.find(name))
                lastRetrieved = row->lastRetrieved;
        });
        if (!lastRetrieved)
            continue;  // not in the list (any more): passed over
        asked.append(name);
        stopped = !retrieveGroup(step, {name, *lastRetrieved});
        if (stopped)
            break;
    }
    return finish(step, asked, stopped || step.left());
}

// The retrieval's outcome, told in the status: complete when every group of
// `names` is retrieved up to its newest article; a group the server refused
// (part of) is named with what is still to come, as is every group a stop or
// a failure left behind.
Outcome HeaderRetrieval::finish(Guard& step, const QStringList& names, bool stopped)
{
    const bool failed = step.left() || failed_;
    end();
    if (!connection_.interruption().isEmpty())
        outcome_.failed(connection_.interruption());
    else if (failed)
        outcome_.failed(QString());
    else if (stopped)
        outcome_.stopped();
    tellLeftRanges(step, names);
    step([&] { outcome_.counts.headersStored = std::max<qint64>(0, articles_.count() - rowsBefore_); });
    outcome_.take(step);
    if (connection_.interruption().isEmpty())  // else its reason is shown
        status_.setArticleStatus(headersStatusText(outcome_));
    return outcome_;
}

void HeaderRetrieval::tellLeftRanges(Guard& step, const QStringList& names)
{
    step([&] {
        for (const QString& name : names) {
            const std::optional<GroupStore::Row> row = groups_.find(name);
            if (!row || row->lastRetrieved >= row->lastArticle)
                continue;
            const QString range = QStringLiteral("articles %1-%2 of %3")
                                      .arg(std::max<qint64>(row->lastRetrieved + 1, row->firstArticle))
                                      .arg(row->lastArticle)
                                      .arg(row->name);
            outcome_.partly(range
                            + (refusedGroups_.contains(name) ? QStringLiteral(" refused by the server; they are")
                                                             : QStringLiteral(" are"))
                            + QStringLiteral(" asked for again next time"));
        }
    });
}

QString HeaderRetrieval::headersStatusText(const Outcome& outcome) const
{
    const QString reasons = outcome.reasons.join(QStringLiteral("; "));
    QString text;
    switch (outcome.end) {
    case Outcome::End::Done:
        text = QStringLiteral("New header retrieval complete.");
        break;
    case Outcome::End::Partly:
        text = QStringLiteral("New header retrieval partly done: ") + reasons + u'.';
        break;
    case Outcome::End::Stopped:
        text = QStringLiteral("New header retrieval stopped") + (reasons.isEmpty() ? QString() : QStringLiteral(": ") + reasons) + u'.';
        break;
    case Outcome::End::Failed:
        text = QStringLiteral("New header retrieval stopped by an error.")
               + (reasons.isEmpty() ? QString() : QStringLiteral("  ") + reasons + u'.');
        break;
    }
    return withSkipped(text, SkippedLines);
}

QString HeaderRetrieval::groupList(const QStringList& names)
{
    QString list = QString::number(names.size()) + u'\t';
    for (const QString& name : names)
        list += name + u'\t';
    return list;
}

void HeaderRetrieval::CatchUpAll()
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (CatchUpAll)"));
    status_.setGroupStatus(QStringLiteral("Catching up on all subscribed NewsGroups...."));
    QList<Group> groups;
    step([&] { groups = subscribedGroups(); });
    for (const Group& group : std::as_const(groups)) {
        qint64 first = 0;
        qint64 last = 0;
        const Selection selection = selectGroup(step, group.name, first, last);
        if (selection == Selection::Stopped)
            break;
        if (selection == Selection::Selected)
            step([&] { setLastRetrieved(group.name, last); });
    }
    if (connection_.interruption().isEmpty())
        status_.setGroupStatus(QString());
    connection_.DisconnectServer(Disconnect::Quiet);
    emit notifications_.newsGroupsChanged();
}

QList<HeaderRetrieval::Group> HeaderRetrieval::subscribedGroups()
{
    QList<Group> groups;
    for (const GroupStore::Row& row : groups_.subscribedGroups())
        groups.append({row.name, row.lastRetrieved});
    return groups;
}

void HeaderRetrieval::begin(Guard& step)
{
    failed_ = false;
    outcome_ = {};
    refusedGroups_.clear();
    step([&] { rowsBefore_ = articles_.count(); });
    step([&] { settings_.setValue(key::NewHeaders, QStringLiteral("1")); });
    lineMinimum_ = Settings::leadingNumber(settings_.LineMinimum);
    SkippedLines = 0;
    status_.setAnimationMode(1);
}

void HeaderRetrieval::end()
{
    status_.setAnimationMode(0);
    connection_.DisconnectServer(Disconnect::Quiet);
    emit notifications_.newsGroupsChanged();
    emit notifications_.articlesChanged();
}

HeaderRetrieval::Selection HeaderRetrieval::selectGroup(Guard& step, const QString& name, qint64& first,
                                                        qint64& last)
{
    if (!connection_.isConnected())
        return Selection::Stopped;
    connection_.dispatcher.CurrentGroup = name;
    Reply reply;
    step([&] { reply = connection_.sendAndWait("GROUP " + name.toUtf8(), {{211}}); });
    if (reply.outcome == ReplyEnd::Stopped)
        return Selection::Stopped;
    const std::optional<GroupRange> range = groupRange(reply.statusLine);
    if (reply.outcome != ReplyEnd::Complete || !range) {
        refusedGroups_.insert(name);
        return Selection::Skipped;  // no such group: its row keeps its values
    }
    first = range->first;
    last = range->last;
    expectedCount_ = range->count;
    step([&] { groups_.setArticleRange(name, first, last); });
    return Selection::Selected;
}

Outcome HeaderRetrieval::checkGroup(const QString& name)
{
    Outcome outcome;
    Guard step(errors_, QStringLiteral("Module: SharedCode (checkGroup)"));
    connection_.dispatcher.CurrentGroup = name;
    Reply reply;
    step([&] { reply = connection_.sendAndWait("GROUP " + name.toUtf8(), {{211}}); });
    if (reply.outcome == ReplyEnd::Refused)
        outcome.failed(QStringLiteral("The news server does not carry the group %1 (it answered \"%2\").")
                           .arg(name, oneLineText(toText(reply.statusLine))));
    else if (reply.outcome != ReplyEnd::Complete)
        outcome.failed(connection_.interruption().isEmpty()
                           ? QStringLiteral("The news server was not asked about %1: the connection closed.").arg(name)
                           : connection_.interruption());
    outcome.take(step);
    return outcome;
}

// False when the retrieval has to stop.
bool HeaderRetrieval::retrieveGroup(Guard& step, const Group& group)
{
    qint64 first = 0;
    const Selection selection = selectGroup(step, group.name, first, RangeLast);
    if (selection != Selection::Selected)
        return selection == Selection::Skipped;
    // From the last stored article itself: its row comes again and is dropped as a duplicate.
    RangeFirst = std::max(group.lastRetrieved, first);
    if (group.lastRetrieved >= RangeLast) {
        step([&] { setLastRetrieved(group.name, RangeLast); });
        status_.setInfoBox(QStringLiteral("No new articles..."));
        status_.repaint();
        return true;
    }
    writingGroup_ = group.name;
    writingGroupUtf8_ = group.name.toUtf8();
    now_ = sql::dateTime(QDateTime::currentDateTime()).toUtf8();
    step([&] { articles_.prepareHeaderWriter(writer_); });
    planSlices(first, RangeLast);
    ReplyEnd reply = ReplyEnd::Stopped;
    step([&] { reply = connection_.sendPipelined([this] { return nextSlice(); }, {{224}, &overview_}); });
    // What was received is kept, even when the retrieval has to be left.
    Guard keep(errors_, NNTP_224Location);
    keep([&] { writer_.finish(); });
    outcome_.take(keep);
    failed_ = failed_ || writer_.failed() || step.left() || keep.left();
    if (reply == ReplyEnd::Refused || sliceRefused_)
        refusedGroups_.insert(group.name);
    // Only a whole reply stored covers the range; otherwise LastRetrieved stays
    // at the last stored header and the rest is asked for next time.
    if (reply == ReplyEnd::Complete && !writer_.failed())
        step([&] { setLastRetrieved(group.name, RangeLast); });
    status_.setGaugeValue(0);
    return reply != ReplyEnd::Stopped && !failed_;
}

// A news server sends an overview reply only once it has prepared all of it,
// so a large range is asked for in slices: while one slice is stored, the
// server prepares the next. A slice should hold about OverviewSlice articles:
// on a sparse group, whose numbers run far beyond the articles it holds (the
// count of its GROUP reply), a slice spans more numbers.
void HeaderRetrieval::planSlices(qint64 groupFirst, qint64 groupLast)
{
    const double numbers = double(RangeLast) - double(RangeFirst) + 1;
    const double groupNumbers = std::max(1.0, double(groupLast) - double(groupFirst) + 1);
    // The articles the range holds, as far as the server's count tells.
    const double expected = std::clamp(double(expectedCount_) * numbers / groupNumbers, 0.0, numbers);
    const double slices = std::max(1.0, std::ceil(expected / OverviewSlice));
    sliceSpan_ = std::max<qint64>(OverviewSlice, static_cast<qint64>(std::ceil(numbers / slices)));
    nextSliceFirst_ = RangeFirst;
    sliceRefused_ = false;
    OverviewCount = 0;
    status_.setGauge(0, toGauge(static_cast<qint64>(std::max(expected, 1.0))), 0);
}

std::optional<QByteArray> HeaderRetrieval::nextSlice()
{
    if (nextSliceFirst_ > RangeLast)
        return std::nullopt;
    const qint64 from = nextSliceFirst_;
    const qint64 to = RangeLast - from < sliceSpan_ ? RangeLast : from + sliceSpan_ - 1;
    nextSliceFirst_ = to + 1;
    return "XOVER " + QByteArray::number(from) + '-' + QByteArray::number(to);
}

void HeaderRetrieval::NNTP_224(QByteArrayView line)
{
    Guard step(errors_, NNTP_224Location);
    step([&] { storeOverview(line); });
    outcome_.take(step);
    showOverviewProgress();
}

void HeaderRetrieval::storeOverview(QByteArrayView line)
{
    std::array<QByteArrayView, 8> fields;
    std::optional<qint64> number;
    std::optional<qint64> lines;
    if (!overviewFields(line, fields) || !(number = toNumber(fields[0])) || !(lines = toNumber(fields[7]))
        || *number < RangeFirst || *number > RangeLast) {
        ++SkippedLines;
        return;
    }
    if (*lines == 0 || (*lines < lineMinimum_ && !laterPart(fields[1])))
        return;  // too short to be wanted; LastRetrieved does not move for it
    if (writer_.failed() || sliceRefused_)
        return;  // a refused slice leaves a gap: what comes after it is asked for again next time
    const QByteArray subject = cleanSubject(fields[1]);
    // A message-id that could not be put on a command line is not kept: its
    // article is asked for by number, as one without an id.
    const QByteArrayView messageId = isMessageId(fields[4]) ? fields[4] : QByteArrayView();
    writer_.add({now_, toNumber(fields[6]).value_or(0), subject, *number, writingGroupUtf8_, fields[7], messageId},
                *number);
}

void HeaderRetrieval::showOverviewProgress()
{
    ++OverviewCount;
    status_.setInfoBox(QString::number(OverviewCount) + QStringLiteral(" Articles"));
    status_.setGaugeValue(toGauge(std::min<qint64>(OverviewCount, status_.gaugeMaximum())));
}

void HeaderRetrieval::setLastRetrieved(const QString& group, qint64 number)
{
    groups_.setLastRetrieved(group, number);
}

}  // namespace tolvane
