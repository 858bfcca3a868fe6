#pragma once

#include "base/Guard.h"
#include "base/Outcome.h"

#include <QString>

namespace tolvane {

class Databases;
class ErrorHandler;
class Settings;
class StatusModel;

// Removes the headers older than the configured number of days; the outcome
// counts them (rowsRemoved). GroupStatus is emptied at the end, unless the
// purge was not done whole: then it tells so.
Outcome PurgeExpired(Databases& db, Settings& settings, StatusModel& status, ErrorHandler& errors);

// The text that ends a purge of `what` ("Unflagged articles"), made from its outcome.
QString purgeStatusText(const QString& what, const Outcome& outcome);

// A purge's one statement as a step of `step`: `remove` gives the rows it
// removed. When it did not run to its end, nothing was purged.
template <class Remove>
void purgeStep(Guard& step, Outcome& outcome, Remove&& remove)
{
    if (!step.did([&] { outcome.counts.rowsRemoved += remove(); }))
        outcome.failed(QStringLiteral("Nothing was purged."));
}

}  // namespace tolvane
