#pragma once

#include "base/Outcome.h"
#include "nntp/Operation.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <map>

namespace tolvane {

class Connection;
class DialUpLink;
class HeaderRetrieval;
class NewsgroupList;
class Prompter;
class StatusModel;

// The online commands of the main window's menus, toolbar and status bar.
class OnlineCommands : public QObject {
    Q_OBJECT
public:
    OnlineCommands(Connection& connection, NewsgroupList& newsgroups, HeaderRetrieval& headers,
                   StatusModel& status, Prompter& prompter, DialUpLink& dialUp);

    // The menu commands; each makes the status text of its outcome.
    void mnuNewHeaders_Click() { newHeaders(); }
    void mnuNewList_Click() { newsgroupList(); }
    void mnuRefreshList_Click() { newNewsgroups(); }
    // The operations behind them, connecting on demand; an operation that
    // could not connect failed with the reason.
    Outcome newHeaders();
    Outcome newsgroupList();
    Outcome newNewsgroups();
    void mnuCatchUpAll_Click();
    // The Retrieve button of the selective header retrieval: the chosen groups of both lists.
    Outcome retrieveSelectedHeaders(const QStringList& subscribed, const QStringList& unsubscribed);
    void mnuStop_Click();
    void StatusLabel_DblClick();
    // Every received line goes to Data.log; the window shows the article reader.
    void mnuDataStreamView_Click();
    // The article reader closed: the log of received lines stops.
    void articleReaderClosed();

    // How an operation interrupted by a dropped dial-up link starts again
    // (body retrieval, the batch); headers and lists are known already.
    void setRestart(Operation operation, std::function<void()> restart);

    // Connects when the connection is closed. False when it stays closed, after
    // `show` has told why (unless the server has said so already).
    bool connectOnDemand(void (StatusModel::*show)(const QString&));
    // The outcome of an operation that could not connect: the server's reason, or none heard.
    Outcome notConnected() const;

private:
    void reestablish(Operation interruptedOperation);

    Connection& connection_;
    NewsgroupList& newsgroups_;
    HeaderRetrieval& headers_;
    StatusModel& status_;
    Prompter& prompter_;
    DialUpLink& dialUp_;
    std::map<Operation, std::function<void()>> restarts_;
};

}  // namespace tolvane
