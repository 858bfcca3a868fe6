#pragma once

#include "db/BatchWriter.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

class Connection;
class Databases;
class ErrorHandler;
class GroupStore;
class Guard;
class Notifications;
class Settings;
class StatusModel;

// Subjects are later quoted in SQL text and matched with * patterns, so these
// characters become blanks.
QString StripSpecialChars(QString text);
// A single digit before a slash gets a leading zero, so that parts sort as
// text: "Tree (1/12)" becomes "Tree (01/12)".
QString SortOrderFix(QString text);

// Brings the overview lines of new articles (XOVER) into the Articles table,
// group by group, and keeps each group's LastRetrieved in step with what is stored.
class HeaderRetrieval {
public:
    HeaderRetrieval(Connection& connection, Databases& databases, GroupStore& groups, Settings& settings,
                    StatusModel& status, ErrorHandler& errors, Notifications& notifications);

    // All subscribed groups. 1 when it ran, 0 when another operation runs.
    qint16 GetNewHeaders();
    // The groups of `list`: their count, a tab, then every name followed by a tab.
    qint16 GetSomeHeaders(const QString& list);
    static QString groupList(const QStringList& names);
    // Marks every subscribed group as read up to its newest article.
    void CatchUpAll();
    void NNTP_224(QByteArrayView line);

    qint64 RangeFirst = 0;  // first article asked for
    qint64 RangeLast = 0;   // newest article of the group
    qint64 OverviewCount = 0;
    qint64 GaugeBase = 0;
    qint64 SkippedLines = 0;  // overview lines that could not be read, in this retrieval

private:
    struct Group {
        QString name;
        qint64 lastRetrieved = 0;
    };
    enum class Outcome { Selected, Skipped, Stopped };

    QList<Group> subscribedGroups();
    void begin(Guard& step);
    void end();
    Outcome selectGroup(Guard& step, const QString& name, qint64& first, qint64& last);
    bool retrieveGroup(Guard& step, const Group& group);
    void overviewStarted();
    QList<QByteArray> sliceOverview();
    void storeOverview(QByteArrayView line);
    void showOverviewProgress();
    void setLastRetrieved(const QString& group, qint64 number);

    Connection& connection_;
    Databases& databases_;
    GroupStore& groups_;
    Settings& settings_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Notifications& notifications_;
    BatchWriter writer_;
    QString writingGroup_;
    QByteArray writingGroupUtf8_;
    double lineMinimum_ = 0;
    QList<qint64> sliceFirsts_;  // first article of every XOVER slice of the group
    qsizetype slicesStarted_ = 0;
    qsizetype slicesEnded_ = 0;
    quint64 refusalsBefore_ = 0;  // a refused slice leaves a gap: later slices are not stored
    QByteArray now_;
};

}  // namespace tolvane
