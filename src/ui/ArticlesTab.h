#pragma once

#include <QList>
#include <QWidget>

class QGroupBox;
class QLabel;
class QTableView;
class QMenu;

namespace tolvane {

class CurrentFilter;
class FlaggedArticles;
class StatusModel;

// The "Ar&ticles" tab: the filter area above the list of flagged headers.
class ArticlesTab : public QWidget {
    Q_OBJECT
public:
    // The filter area pops up `filterMenu`, the flagged list and its counts `flagsMenu`.
    ArticlesTab(StatusModel& status, CurrentFilter& filter, QMenu& filterMenu, QMenu& flagsMenu, QWidget* parent);

    // The list shows the flagged articles of `flagged`, in the order of the
    // column last chosen (at first by group).
    void showFlagged(FlaggedArticles& flagged);
    // The selected lines of the list, in list order.
    QList<int> selectedLines() const;
    // Selects just this line and makes it current.
    void selectLine(int row);

    QGroupBox* FilterFrame;
    QGroupBox* ResultFrame;
    QTableView* FilterReturnList;
    QLabel* FilterInfo;
    QLabel* ArticleData;

signals:
    // The Delete key was released in the list.
    void deleteKeyReleased();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    StatusModel& status_;
};

}  // namespace tolvane
