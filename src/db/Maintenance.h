#pragma once

namespace tolvane {

class Databases;
class ErrorHandler;
class Settings;
class StatusModel;

// Removes the headers older than the configured number of days.
void PurgeExpired(Databases& db, Settings& settings, StatusModel& status, ErrorHandler& errors);

}  // namespace tolvane
