#pragma once

namespace tolvane {

class Databases;
class ErrorHandler;
class StatusModel;

// The reset of the status bar at the end of an operation: the info box emptied,
// the animation stopped, the article count shown anew, the gauge at 0.
void ClearInfo(StatusModel& status, Databases& databases, ErrorHandler& errors);

}  // namespace tolvane
