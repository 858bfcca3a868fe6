#pragma once

#include "base/Failure.h"

#include <QString>

namespace tolvane {

class Prompter;
class StatusModel;
class OnlineLink;
class DialUpLink;

enum class ErrorAction : qint16 { Repeat = 0, Next = 1, Leave = 3 };

// The central handler: every guarded procedure asks it what to do with a failed step.
//
// A failure without a treatment of its own is still passed over as before, but
// never silently: it is written to Error.log in the program folder and shown in
// the current status label, so that an operation that did nothing says why.
class ErrorHandler {
public:
    // Beyond this size Error.log becomes Error.log.old (replacing an older one) and a new one begins.
    static constexpr qint64 LogCapBytes = 1024 * 1024;

    ErrorHandler(Prompter& prompter, StatusModel& status, DialUpLink& dialUp, QString programFolder);

    void setOnlineLink(OnlineLink* link) { online_ = link; }

    ErrorAction HandleError(const QString& location, const Failure& failure);

    // Refusal shown when the article list is changed during an online retrieval.
    void msgDeleteProblem();

    QString logPath() const;

    QString ErrorLocation;
    ErrorAction LastAction = ErrorAction::Next;  // the last answer (ErrorAction)

private:
    ErrorAction diskFull();
    ErrorAction sendNotReady();
    ErrorAction serverUnreachable(const Failure& failure);
    // The default dial-up entry is set and the system knows it.
    bool dialUpEntrySet() const;
    // Logs and shows the failure; returns `action`.
    ErrorAction unexpected(const QString& location, const Failure& failure, ErrorAction action);
    void writeLog(const QString& line);

    Prompter& prompter_;
    StatusModel& status_;
    DialUpLink& dialUp_;
    QString programFolder_;
    OnlineLink* online_ = nullptr;
};

}  // namespace tolvane
