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
class ErrorHandler {
public:
    ErrorHandler(Prompter& prompter, StatusModel& status, DialUpLink& dialUp);

    void setOnlineLink(OnlineLink* link) { online_ = link; }

    ErrorAction HandleError(const QString& location, const Failure& failure);

    // Refusal shown when the article list is changed during an online retrieval.
    void msgDeleteProblem();

    QString ErrorLocation;
    ErrorAction LastAction = ErrorAction::Next;  // the last answer (ErrorAction)

private:
    ErrorAction diskFull();
    ErrorAction sendNotReady();
    ErrorAction serverUnreachable();

    Prompter& prompter_;
    StatusModel& status_;
    DialUpLink& dialUp_;
    OnlineLink* online_ = nullptr;
};

}  // namespace tolvane
