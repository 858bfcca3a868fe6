#pragma once

#include "base/Outcome.h"
#include "db/BatchWriter.h"
#include "nntp/Dispatcher.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace tolvane {

class Connection;
class ErrorHandler;
class GroupStore;
class Guard;
class Notifications;
class Settings;
class StatusModel;

// The local list of newsgroups, filled from the server's LIST and NEWGROUPS
// replies as they stream in. Groups already in the list keep all their values.
class NewsgroupList {
public:
    NewsgroupList(Connection& connection, GroupStore& groups, Settings& settings, StatusModel& status,
                  ErrorHandler& errors, Notifications& notifications);

    // "Retrieve complete newsgroup list": LIST.
    Outcome BuildNewsRC();
    // The groups made since the last list retrieval: NEWGROUPS.
    Outcome GetNewNewsgroups();
    // The final status texts of the two retrievals.
    QString listStatusText(const Outcome& outcome) const;
    QString newGroupsStatusText(const Outcome& outcome) const;
    void NNTP_215(QByteArrayView line);
    void NNTP_231(QByteArrayView line);
    void CreateNewList(QByteArrayView line);

    qint64 ListCount = 0;     // group lines of the current reply
    qint64 SkippedLines = 0;  // lines of the current reply that name no group

private:
    // NEWGROUPS asks from the in-memory ListRetrieved, or the zero date when it was never stored.
    static QByteArray newGroupsCommand(const QDateTime& listRetrieved);
    // Sends LIST or NEWGROUPS; its reply, once what came of it is stored.
    Reply retrieve(const QByteArray& command, const Expect& expect, const QString& location, QDateTime& asked);
    // What the reply's end, the writer and the connection tell of the retrieval.
    void judge(const Reply& reply, Guard& step, qint64 groupsBefore);
    qint64 groupCount(Guard& step);
    void replyStarted();
    void listLine(QByteArrayView line);
    void listEnded();
    void finish();

    Connection& connection_;
    GroupStore& groups_;
    Settings& settings_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Notifications& notifications_;
    ReplyHandler list_;
    ReplyHandler newGroups_;
    BatchWriter writer_;
    QByteArray now_;
    Outcome outcome_;  // of the retrieval that runs: the readers' failures join it
};

}  // namespace tolvane
