#pragma once

#include "base/Outcome.h"

#include <QtGlobal>

namespace tolvane {

// The long online operation that runs (ActiveOperation).
enum class Operation : qint16 { None = 0, Headers = 1, Bodies = 2, NewsgroupList = 3, NewNewsgroups = 4, Batch = 5 };

// The outcome of an online operation that CheckOnline refused to start.
inline Outcome anotherOperationRuns()
{
    Outcome refused;
    refused.failed(QStringLiteral("Another online operation is running."));
    return refused;
}

// Marks an operation as running for as long as it lives and then puts back
// what ran before. Inside the batch the batch stays the running operation, so
// that a link dropped in any of its steps starts the whole batch again.
class RunningOperation {
public:
    RunningOperation(Operation& active, Operation operation) : active_(active), previous_(active)
    {
        if (active_ != Operation::Batch)
            active_ = operation;
    }
    ~RunningOperation() { active_ = previous_; }
    RunningOperation(const RunningOperation&) = delete;
    RunningOperation& operator=(const RunningOperation&) = delete;

private:
    Operation& active_;
    Operation previous_;
};

}  // namespace tolvane
