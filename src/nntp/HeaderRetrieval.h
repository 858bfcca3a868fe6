#pragma once

#include "base/Outcome.h"
#include "db/BatchWriter.h"
#include "nntp/Dispatcher.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvane {

class Connection;
class ArticleStore;
class ErrorHandler;
class GroupStore;
class Guard;
class Notifications;
class Settings;
class StatusModel;

// Brings the overview lines of new articles (XOVER) into the Articles table,
// group by group, and keeps each group's LastRetrieved in step with what is stored.
class HeaderRetrieval {
public:
    HeaderRetrieval(Connection& connection, ArticleStore& articles, GroupStore& groups, Settings& settings,
                    StatusModel& status, ErrorHandler& errors, Notifications& notifications);

    // All subscribed groups.
    Outcome GetNewHeaders();
    // The groups of `list`: their count, a tab, then every name followed by a tab.
    Outcome GetSomeHeaders(const QString& list);
    // The final status text of a retrieval.
    QString headersStatusText(const Outcome& outcome) const;
    static QString groupList(const QStringList& names);
    // Asks the server on the open connection whether it carries the group
    // `name` (a name typed by the user, before it joins the list). Failed,
    // with the server's answer, when it does not; nothing is stored.
    Outcome checkGroup(const QString& name);
    // Marks every subscribed group as read up to its newest article.
    void CatchUpAll();
    void NNTP_224(QByteArrayView line);

    qint64 RangeFirst = 0;  // first article asked for
    qint64 RangeLast = 0;   // newest article of the group
    qint64 OverviewCount = 0;  // overview lines of the group received so far
    qint64 SkippedLines = 0;  // overview lines that could not be read, in this retrieval

private:
    struct Group {
        QString name;
        qint64 lastRetrieved = 0;
    };
    enum class Selection { Selected, Skipped, Stopped };

    QList<Group> subscribedGroups();
    void begin(Guard& step);
    void end();
    Outcome finish(Guard& step, const QStringList& names, bool stopped);
    void tellLeftRanges(Guard& step, const QStringList& names);
    Selection selectGroup(Guard& step, const QString& name, qint64& first, qint64& last);
    bool retrieveGroup(Guard& step, const Group& group);
    void planSlices(qint64 groupFirst, qint64 groupLast);
    std::optional<QByteArray> nextSlice();
    void storeOverview(QByteArrayView line);
    void showOverviewProgress();
    void setLastRetrieved(const QString& group, qint64 number);

    Connection& connection_;
    ArticleStore& articles_;
    GroupStore& groups_;
    Settings& settings_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Notifications& notifications_;
    BatchWriter writer_;
    QString writingGroup_;
    QByteArray writingGroupUtf8_;
    double lineMinimum_ = 0;
    ReplyHandler overview_;
    qint64 expectedCount_ = 0;  // the article count of the last GROUP reply
    qint64 sliceSpan_ = 0;      // article numbers per XOVER slice
    qint64 nextSliceFirst_ = 0;
    bool sliceRefused_ = false;
    bool failed_ = false;       // a failure stopped the retrieval
    QSet<QString> refusedGroups_;  // groups the server refused (part of) in this retrieval
    qint64 rowsBefore_ = 0;
    QByteArray now_;
    Outcome outcome_;  // of the retrieval that runs: the readers' failures join it
};

}  // namespace tolvane
