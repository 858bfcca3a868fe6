#include "base/ErrorHandler.h"

#include "base/DialUpLink.h"
#include "base/OnlineLink.h"
#include "base/Prompter.h"
#include "base/StatusModel.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {
const QString NoRoute = QStringLiteral("No Internet route available.  Check connection.");
const QString ConnectionNotAvailable = QStringLiteral("Connection Not Available");

// A message of several lines still makes one line of the log.
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text.trimmed();
}
}  // namespace

ErrorHandler::ErrorHandler(Prompter& prompter, StatusModel& status, DialUpLink& dialUp, QString programFolder)
    : prompter_(prompter), status_(status), dialUp_(dialUp), programFolder_(std::move(programFolder))
{
}

QString ErrorHandler::logPath() const
{
    return programFolder_ + QStringLiteral("/Error.log");
}

ErrorAction ErrorHandler::HandleError(const QString& location, const Failure& failure)
{
    ErrorLocation = location;
    const int n = failure.number();
    if (n == Err::DiskFull)
        return LastAction = diskFull();
    // The normal way a repeat is dropped, and a row that is not there (any
    // more) where the procedure goes on without it: nothing to report.
    if (isRoutinePass(n))
        return LastAction = ErrorAction::Next;
    if (n == Err::SendNotReady)
        return LastAction = sendNotReady();
    if (n == Err::ConnectionClosed)
        return LastAction = unexpected(location, failure, ErrorAction::Leave);
    if (n == Err::NetworkUnreachable || n == Err::HostNotFound || n == Err::HostLookupFailed
        || n == Err::ConnectionRefused)
        return LastAction = serverUnreachable(failure);
    return LastAction = unexpected(location, failure, ErrorAction::Next);
}

ErrorAction ErrorHandler::unexpected(const QString& location, const Failure& failure, ErrorAction action)
{
    const QString message = oneLine(failure.description());
    writeLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("  ")
             + location + QStringLiteral("  error ") + QString::number(failure.number()) + QStringLiteral(": ")
             + message);
    status_.setCurrentStatus(QStringLiteral("Error %1: %2  (written to %3)")
                                 .arg(failure.number())
                                 .arg(message, logPath()));
    return action;
}

// Best effort: a log that cannot be written must not become a failure of its own.
void ErrorHandler::writeLog(const QString& line)
{
    const QString path = logPath();
    if (QFileInfo(path).size() >= LogCapBytes) {
        const QString old = path + QStringLiteral(".old");
        QFile::remove(old);
        QFile::rename(path, old);
    }
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        log.write(line.toUtf8() + '\n');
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

// Dialling is offered only when there is an entry to dial; otherwise the user
// learns what failed (the connection names the server and the reason).
ErrorAction ErrorHandler::serverUnreachable(const Failure& failure)
{
    if (!dialUpEntrySet()) {
        status_.setCurrentStatus(failure.description());
        prompter_.message(failure.description(), ConnectionNotAvailable, Prompter::Icon::Exclamation);
        if (online_)
            online_->EnableOnline();
        return ErrorAction::Leave;
    }
    const auto answer = prompter_.question(
        QStringLiteral("Tolvane cannot connect to your news server.  Would you like to dial your default "
                       "dial-up connection now?"),
        ConnectionNotAvailable, Prompter::Buttons::YesNo, Prompter::Icon::Question,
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

bool ErrorHandler::dialUpEntrySet() const
{
    return !dialUp_.DialUpEntry.isEmpty() && dialUp_.entryNames().contains(dialUp_.DialUpEntry);
}

void ErrorHandler::msgDeleteProblem()
{
    prompter_.message(QStringLiteral("The current version of Tolvane cannot delete or unflag articles during an "
                                     "online retrieval process.  You must stop the current online process, "
                                     "delete or unflag the articles, and then restart the online operation."),
                      QStringLiteral("Online Deletion Not Supported"), Prompter::Icon::None);
}

}  // namespace tolvane
