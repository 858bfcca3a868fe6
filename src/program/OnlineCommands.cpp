#include "program/OnlineCommands.h"

#include "base/DialUpLink.h"
#include "base/Prompter.h"
#include "base/StatusModel.h"
#include "nntp/Connection.h"
#include "nntp/HeaderRetrieval.h"
#include "nntp/NewsgroupList.h"

namespace tolvane {

namespace {

const QString NoConnection = QStringLiteral("Could not establish connection to News Server....");

}  // namespace

OnlineCommands::OnlineCommands(Connection& connection, NewsgroupList& newsgroups, HeaderRetrieval& headers,
                               StatusModel& status, Prompter& prompter, DialUpLink& dialUp)
    : connection_(connection),
      newsgroups_(newsgroups),
      headers_(headers),
      status_(status),
      prompter_(prompter),
      dialUp_(dialUp)
{
    setRestart(Operation::Headers, [this] { mnuNewHeaders_Click(); });
    setRestart(Operation::NewsgroupList, [this] { mnuNewList_Click(); });
    setRestart(Operation::NewNewsgroups, [this] { mnuRefreshList_Click(); });
    // Queued: the interrupted operation unwinds first, then it starts again.
    connect(&connection_, &Connection::lostOverDialUp, this, &OnlineCommands::reestablish, Qt::QueuedConnection);
}

void OnlineCommands::setRestart(Operation operation, std::function<void()> restart)
{
    restarts_[operation] = std::move(restart);
}

bool OnlineCommands::connectOnDemand(void (StatusModel::*show)(const QString&))
{
    if (!connection_.isConnected())
        connection_.ConnectServer();
    if (connection_.isConnected())
        return true;
    // A server that refused or fell silent has said why already.
    if (connection_.interruption().isEmpty())
        (status_.*show)(NoConnection);
    return false;
}

Outcome OnlineCommands::notConnected() const
{
    Outcome outcome;
    outcome.failed(connection_.interruption().isEmpty() ? NoConnection : connection_.interruption());
    return outcome;
}

Outcome OnlineCommands::newHeaders()
{
    status_.setArticleStatus(QString());
    if (!connectOnDemand(&StatusModel::setArticleStatus))
        return notConnected();
    status_.setArticleStatus(QStringLiteral("Downloading new headers from subscribed groups...."));
    return headers_.GetNewHeaders();
}

Outcome OnlineCommands::retrieveSelectedHeaders(const QStringList& subscribed, const QStringList& unsubscribed)
{
    const QString list = HeaderRetrieval::groupList(subscribed + unsubscribed);
    status_.setArticleStatus(QString());
    if (!connectOnDemand(&StatusModel::setArticleStatus))
        return notConnected();
    status_.setArticleStatus(QStringLiteral("Downloading new headers from selected groups...."));
    return headers_.GetSomeHeaders(list);
}

void OnlineCommands::mnuCatchUpAll_Click()
{
    status_.setGroupStatus(QString());
    if (!connectOnDemand(&StatusModel::setGroupStatus))
        return;
    headers_.CatchUpAll();
}

// Connects on demand like the other commands: a list retrieval started on a
// closed connection would leave its operation marked as running.
Outcome OnlineCommands::newsgroupList()
{
    if (!connectOnDemand(&StatusModel::setGroupStatus))
        return notConnected();
    prompter_.message(QStringLiteral("This process can be very lengthy, particularly if your news server has many\n"
                                     "newsgroups.  If you halt the process at any time, your list will be incomplete.\n"
                                     "Please be patient...."));
    return newsgroups_.BuildNewsRC();
}

Outcome OnlineCommands::newNewsgroups()
{
    if (!connectOnDemand(&StatusModel::setGroupStatus))
        return notConnected();
    return newsgroups_.GetNewNewsgroups();
}

void OnlineCommands::mnuStop_Click()
{
    connection_.DisconnectServer(Disconnect::Stop);
}

void OnlineCommands::StatusLabel_DblClick()
{
    if (connection_.isConnected())
        connection_.DisconnectServer(Disconnect::Stop);
    else
        connection_.ConnectServer();
}

void OnlineCommands::mnuDataStreamView_Click()
{
    connection_.dispatcher.setStreamLog(true);
}

void OnlineCommands::articleReaderClosed()
{
    connection_.dispatcher.setStreamLog(false);
}

void OnlineCommands::reestablish(Operation interruptedOperation)
{
    if (interruptedOperation == Operation::None) {
        const auto answer = prompter_.question(
            QStringLiteral("Your dial-up connection has been unexpectedly dropped.  Reconnect?"),
            QStringLiteral("Connection Not Available"), Prompter::Buttons::YesNo, Prompter::Icon::Question,
            Prompter::Answer::Yes);
        if (answer != Prompter::Answer::Yes) {
            status_.setCurrentStatus(QStringLiteral("Dial-up connection terminated"));
            return;
        }
    }
    if (interruptedOperation == Operation::Batch) {
        // The batch brings up its own link when it uses one.
        if (const auto batch = restarts_.find(Operation::Batch); batch != restarts_.end())
            batch->second();
        return;
    }
    status_.setCurrentStatus(QStringLiteral("Attempting to reestablish connection...."));
    if (dialUp_.RasConnect() != 1) {
        status_.setCurrentStatus(QStringLiteral("No Internet route available.  Check connection."));
        return;
    }
    if (const auto restart = restarts_.find(interruptedOperation); restart != restarts_.end())
        restart->second();
}

}  // namespace tolvane
