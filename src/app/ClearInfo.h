#pragma once

namespace tolvane {

class Databases;
class ErrorHandler;
class StatusModel;

// Shows the row count of the Articles table as "n total articles".
void showArticleCount(StatusModel& status, Databases& databases);

// The reset of the status bar at the end of an operation: the info box emptied,
// the animation stopped, the article count shown anew, the gauge at 0.
void ClearInfo(StatusModel& status, Databases& databases, ErrorHandler& errors);

}  // namespace tolvane
