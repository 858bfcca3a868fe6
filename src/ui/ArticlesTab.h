#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QListView;
class QMenu;

namespace tolvane {

class CurrentFilter;
class StatusModel;

// The "Ar&ticles" tab: the filter area above the list of flagged headers.
class ArticlesTab : public QWidget {
    Q_OBJECT
public:
    // The filter area pops up `filterMenu`, the flagged list and its counts `flagsMenu`.
    ArticlesTab(StatusModel& status, CurrentFilter& filter, QMenu& filterMenu, QMenu& flagsMenu, QWidget* parent);

    QGroupBox* FilterFrame;
    QGroupBox* ResultFrame;
    QListView* FilterReturnList;
    QLabel* FilterInfo;
    QLabel* ArticleData;

private:
    void refresh();

    StatusModel& status_;
};

}  // namespace tolvane
