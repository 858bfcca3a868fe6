#pragma once

#include "batch/BatchRoad.h"

#include <QString>

namespace tolvane {

// The desktop notification of a batch run that ended: a title that says how
// it ended ("Tolvane batch done", "... fell short") and the one-line summary
// of what it did, the same line tolvane-batch ends with.
struct BatchNotice {
    QString title;
    QString line;

    static BatchNotice of(const BatchOutcome& outcome);
};

}  // namespace tolvane
