#include "nntp/HeaderRetrieval.h"

#include "base/Guard.h"
#include "base/Notifications.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "db/Databases.h"
#include "db/GroupStore.h"
#include "db/Sql.h"
#include "nntp/Connection.h"
#include "nntp/ReplyLines.h"

#include <QDateTime>

#include <array>
#include <limits>
#include <optional>

namespace tolvane {

namespace {

const QString NNTP_224Location = QStringLiteral("Module: NNTP_Actions (NNTP_224)");
constexpr qsizetype SubjectLength = 255;
// The clean-ups never move a character to the left, so the start of a subject
// decides what is kept; cleaning only that much keeps an endless subject cheap.
constexpr qsizetype SubjectCleaned = 2 * SubjectLength;
constexpr qint64 OverviewSlice = 20000;  // articles per XOVER command

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The overview fields: number, subject, author, date, message-id, references,
// bytes, lines. Further fields are left alone.
bool overviewFields(QByteArrayView line, std::array<QByteArrayView, 8>& fields)
{
    qsizetype from = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (from > line.size())
            return false;
        qsizetype end = line.indexOf('\t', from);
        if (end < 0)
            end = line.size();
        fields[i] = line.sliced(from, end - from);
        from = end + 1;
    }
    return true;
}

// "211 count first last group".
bool groupRange(QByteArrayView reply, qint64& first, qint64& last)
{
    std::array<QByteArrayView, 4> fields;
    if (!reply.startsWith("211 ") || !spaceFields(reply, fields))
        return false;
    const auto low = toNumber(fields[2]);
    const auto high = toNumber(fields[3]);
    if (!low || !high)
        return false;
    first = *low;
    last = *high;
    return true;
}

int toGauge(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

QString StripSpecialChars(QString text)
{
    return text.replace(u'|', u' ').replace(u'*', u' ').replace(u'\'', u' ');
}

QString SortOrderFix(QString text)
{
    const qsizetype length = text.size();
    qsizetype slash = text.indexOf(u'/');
    while (slash >= 0) {
        // A lone digit, not at the very start: "(1/" but not "(10/" nor "1/".
        if (slash >= 2 && isDigit(text[slash - 1]) && !isDigit(text[slash - 2]))
            text.insert(slash - 1, u'0');
        if (slash + 3 >= length)
            break;
        slash = text.indexOf(u'/', slash + 2);
    }
    return text;
}

HeaderRetrieval::HeaderRetrieval(Connection& connection, Databases& databases, GroupStore& groups, Settings& settings,
                                 StatusModel& status, ErrorHandler& errors, Notifications& notifications)
    : connection_(connection),
      databases_(databases),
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
    connection_.dispatcher.setHandler(state::OverviewFollows, {[this](QByteArrayView) { overviewStarted(); },
                                                               [this](QByteArrayView l) { NNTP_224(l); }});
}

qint16 HeaderRetrieval::GetNewHeaders()
{
    if (connection_.CheckOnline() != 1)
        return 0;
    Guard step(errors_, QStringLiteral("Module: SharedCode (GetNewHeaders)"));
    QList<Group> groups;
    step([&] { groups = subscribedGroups(); });
    begin(step);
    for (const Group& group : std::as_const(groups)) {
        if (step.left() || !retrieveGroup(step, group))
            break;
    }
    end();
    if (connection_.interruption().isEmpty())
        status_.setArticleStatus(withSkipped(QStringLiteral("New header retrieval complete."), SkippedLines));
    return 1;
}

qint16 HeaderRetrieval::GetSomeHeaders(const QString& list)
{
    if (connection_.CheckOnline() != 1)
        return 0;
    Guard step(errors_, QStringLiteral("Module: SharedCode (GetSomeHeaders)"));
    begin(step);
    QStringList names = list.split(u'\t');
    const qint64 count = toNumber(names.takeFirst().toLatin1()).value_or(0);
    for (qint64 i = 0; i < count && i < names.size() && !step.left(); ++i) {
        const QString& name = names[i];
        std::optional<qint64> lastRetrieved;
        step([&] {
            if (const auto row = groups_.find(name))
                lastRetrieved = row->lastRetrieved;
        });
        if (!lastRetrieved)
            continue;  // not in the list (any more): passed over
        if (!retrieveGroup(step, {name, *lastRetrieved}))
            break;
    }
    end();
    return 1;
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
        const Outcome outcome = selectGroup(step, group.name, first, last);
        if (outcome == Outcome::Stopped)
            break;
        if (outcome == Outcome::Selected)
            step([&] { setLastRetrieved(group.name, last); });
    }
    if (connection_.interruption().isEmpty())
        status_.setGroupStatus(QString());
    connection_.DisconnectServer(1);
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
    if (connection_.ActiveOperation != operation::Batch)
        connection_.ActiveOperation = operation::Headers;
    step([&] { settings_.setValue(QStringLiteral("NewHeaders"), QStringLiteral("1")); });
    lineMinimum_ = Settings::leadingNumber(settings_.LineMinimum);
    SkippedLines = 0;
    status_.setAnimationMode(1);
}

void HeaderRetrieval::end()
{
    status_.setAnimationMode(0);
    connection_.DisconnectServer(1);
    connection_.ActiveOperation = operation::None;
    emit notifications_.newsGroupsChanged();
    emit notifications_.articlesChanged();
}

HeaderRetrieval::Outcome HeaderRetrieval::selectGroup(Guard& step, const QString& name, qint64& first, qint64& last)
{
    if (!connection_.isConnected())
        return Outcome::Stopped;
    connection_.dispatcher.CurrentGroup = name;
    int reply = state::Stopped;
    step([&] { reply = connection_.sendAndWait("GROUP " + name.toUtf8()); });
    if (reply == state::Stopped)
        return Outcome::Stopped;
    if (reply != state::Complete || !groupRange(connection_.dispatcher.ReplyCode, first, last))
        return Outcome::Skipped;  // no such group: its row keeps its values
    step([&] { groups_.setArticleRange(name, first, last); });
    return Outcome::Selected;
}

// False when the retrieval has to stop.
bool HeaderRetrieval::retrieveGroup(Guard& step, const Group& group)
{
    qint64 first = 0;
    const Outcome outcome = selectGroup(step, group.name, first, RangeLast);
    if (outcome != Outcome::Selected)
        return outcome == Outcome::Skipped;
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
    step([&] {
        writer_.prepare(databases_.ArticlesDb(),
                        "INSERT OR IGNORE INTO Articles (DateRetrieved, ByteSize, Subject, ArticleNumber, NewsGroup, "
                        "Lines, AllParts)",
                        "(?, ?, ?, ?, ?, ?, 0)");
    });
    const QList<QByteArray> commands = sliceOverview();
    refusalsBefore_ = connection_.dispatcher.repliesRefused();
    int reply = state::Stopped;
    step([&] { reply = connection_.sendPipelined(commands); });
    step([&] { writer_.finish(); });
    // Only a whole reply stored covers the range; otherwise LastRetrieved stays
    // at the last stored header and the rest is asked for next time.
    if (reply == state::Complete && !writer_.failed())
        step([&] { setLastRetrieved(group.name, RangeLast); });
    return reply != state::Stopped;
}

// A news server sends an overview reply only once it has prepared all of it,
// so a large range is asked for in slices: while one slice is stored, the
// server prepares the next.
QList<QByteArray> HeaderRetrieval::sliceOverview()
{
    sliceFirsts_.clear();
    slicesStarted_ = slicesEnded_ = 0;
    QList<QByteArray> commands;
    for (qint64 from = RangeFirst; from <= RangeLast; from += OverviewSlice) {
        sliceFirsts_.append(from);
        const qint64 to = std::min(RangeLast, from + OverviewSlice - 1);
        commands.append("XOVER " + QByteArray::number(from) + '-' + QByteArray::number(to));
    }
    return commands;
}

void HeaderRetrieval::overviewStarted()
{
    if (status_.gaugeValue() == 0) {
        status_.setGauge(0, toGauge(RangeLast - RangeFirst + 1), 0);
        GaugeBase = RangeFirst;
    }
    const qint64 sliceFirst = slicesStarted_ < sliceFirsts_.size() ? sliceFirsts_[slicesStarted_] : RangeFirst;
    ++slicesStarted_;
    OverviewCount = sliceFirst - GaugeBase;
}

void HeaderRetrieval::NNTP_224(QByteArrayView line)
{
    Guard step(errors_, NNTP_224Location);
    if (isTerminator(line)) {
        if (++slicesEnded_ >= sliceFirsts_.size())
            status_.setGaugeValue(0);
        connection_.dispatcher.setResponseState(state::Complete);
        return;
    }
    step([&] { storeOverview(unstuffed(line)); });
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
    if (*lines == 0 || *lines < lineMinimum_)
        return;  // too short to be wanted; LastRetrieved does not move for it
    if (writer_.failed() || connection_.dispatcher.repliesRefused() != refusalsBefore_)
        return;
    const QByteArray subject =
        SortOrderFix(StripSpecialChars(toText(fields[1]).left(SubjectCleaned))).left(SubjectLength).toUtf8();
    writer_.add({now_, toNumber(fields[6]).value_or(0), subject, *number, writingGroupUtf8_, fields[7]}, *number);
}

void HeaderRetrieval::showOverviewProgress()
{
    OverviewCount = std::clamp<qint64>(OverviewCount + 1, 0, status_.gaugeMaximum());
    status_.setInfoBox(QString::number(OverviewCount) + QStringLiteral(" Articles"));
    status_.setGaugeValue(toGauge(OverviewCount));
}

void HeaderRetrieval::setLastRetrieved(const QString& group, qint64 number)
{
    groups_.setLastRetrieved(group, number);
}

}  // namespace tolvane
