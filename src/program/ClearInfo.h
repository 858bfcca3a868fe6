#pragma once

namespace tolvane {

class ArticleStore;
class ErrorHandler;
class StatusModel;

// Shows the row count of the Articles table as "n total articles".
void showArticleCount(StatusModel& status, ArticleStore& articles);

// The reset of the status bar at the end of an operation: the info box emptied,
// the animation stopped, the article count shown anew, the gauge at 0.
void ClearInfo(StatusModel& status, ArticleStore& articles, ErrorHandler& errors);

}  // namespace tolvane
