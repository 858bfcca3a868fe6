#include "base/ErrorHandler.h"

#include "base/DialUpLink.h"
#include "base/OnlineLink.h"
#include "base/Prompter.h"
#include "base/StatusModel.h"

namespace tolvane {

namespace {
const QString NoRoute = QStringLiteral("No Internet route available.  Check connection.");
}

ErrorHandler::ErrorHandler(Prompter& prompter, StatusModel& status, DialUpLink& dialUp)
    : prompter_(prompter), status_(status), dialUp_(dialUp)
{
}

ErrorAction ErrorHandler::HandleError(const QString& location, const Failure& failure)
{
    ErrorLocation = location;
    const int n = failure.number();
    if (n == Err::DiskFull)
        return LastAction = diskFull();
    if (n == Err::NoCurrentRecord || n == Err::DuplicateKey)
        return LastAction = ErrorAction::Next;
    if (n == Err::DecoderBadData || n == Err::DecoderNoBegin)
        return LastAction = ErrorAction::Next;
    if (n == Err::SendNotReady)
        return LastAction = sendNotReady();
    if (n == Err::ConnectionClosed)
        return LastAction = ErrorAction::Leave;
    if (n == Err::NetworkUnreachable || n == Err::HostNotFound || n == Err::HostLookupFailed
        || n == Err::ConnectionRefused)
        return LastAction = serverUnreachable();
    return LastAction = ErrorAction::Next;
}

ErrorAction ErrorHandler::diskFull()
{
    if (online_)
        online_->DisconnectServer(Disconnect::Stop);
    prompter_.message(QStringLiteral("Your disk is full.  Please free up some space on your hard drive "
                                     "and try the operation again."),
                      Prompter::programTitle(), Prompter::Icon::None);
    return ErrorAction::Leave;
}

ErrorAction ErrorHandler::sendNotReady()
{
    // A lost connection ends the wait too: then the step is not repeated.
    if (online_ && !online_->waitSendReady())
        return ErrorAction::Leave;
    return ErrorAction::Repeat;
}

ErrorAction ErrorHandler::serverUnreachable()
{
    const auto answer = prompter_.question(
        QStringLiteral("Tolvane cannot connect to your news server.  Would you like to dial your default "
                       "dial-up connection now?"),
        QStringLiteral("Connection Not Available"), Prompter::Buttons::YesNo, Prompter::Icon::Question,
        Prompter::Answer::Yes);
    if (answer == Prompter::Answer::Yes) {
        if (dialUp_.RasConnect() == 1)
            return ErrorAction::Repeat;
        dialUp_.RasConnected = false;
        status_.setCurrentStatus(NoRoute);
        return ErrorAction::Leave;
    }
    status_.setCurrentStatus(NoRoute);
    if (online_)
        online_->EnableOnline();
    return ErrorAction::Leave;
}

void ErrorHandler::msgDeleteProblem()
{
    prompter_.message(QStringLiteral("The current version of Tolvane cannot delete or unflag articles during an "
                                     "online retrieval process.  You must stop the current online process, "
                                     "delete or unflag the articles, and then restart the online operation."),
                      QStringLiteral("Online Deletion Not Supported"), Prompter::Icon::None);
}

}  // namespace tolvane
