#pragma once

#include <QStringList>
#include <functional>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLayout;
class QMenu;
class QSqlQueryModel;
class QTabWidget;
class QTableView;

namespace tolvane {

class GroupDropRegion;
class Guard;
class Program;
class TipBox;

// The "News&Groups" tab: the local list of newsgroups in two grids,
// unsubscribed and subscribed, with the commands that move, delete and add groups.
class NewsgroupsTab : public QWidget {
    Q_OBJECT
public:
    NewsgroupsTab(Program& program, TipBox& tips, QMenu& unsubscribedMenu, QMenu& subscribedMenu,
                  QWidget* parent);

    // Binds the grids to the groups database, once per run.
    void FillNewsList();
    bool isBound() const { return bound_; }
    // Reads both grids again, subscribed first.
    void RefreshGrids();
    void setFirstColumnWidths();

    void Subscribe_Click();
    void Unsubscribe_Click();
    void SubscribeAll_Click();
    void UnsubscribeAll_Click();
    void deleteSelectedGroups(bool subscribed);
    // A text dropped on a region: added as a group, subscribed or not.
    void addDroppedGroup(const QString& text, bool subscribed);

    QGroupBox* Frame3D2;
    QTabWidget* tabNews;
    QTableView* UnSubList;
    QTableView* SubList;
    GroupDropRegion* DragUnsubGroup;
    GroupDropRegion* DragSubGroup;
    QGroupBox* TipFrame;
    QLabel* Tip1;
    QLabel* Tip2;

private:
    struct Grid {
        bool subscribed;
        QTableView* view;
        QSqlQueryModel* model;
        GroupDropRegion* dropRegion;
    };
    struct PageLayout;

    void buildFrame(TipBox& tips);
    void buildTipFrame();
    QWidget* buildPage(const PageLayout& layout, Grid& grid, TipBox& tips);
    QLayout* buildButtonColumn(const PageLayout& layout, Grid& grid, TipBox& tips, QWidget* page);
    QWidget* buildGrid(const PageLayout& layout, Grid& grid, QWidget* page);
    Grid& grid(bool subscribed) { return subscribed ? subscribed_ : unsubscribed_; }
    void bind(Grid& grid, const QByteArray& columnWidths);
    QByteArray release(Grid& grid);

    // Runs `change` on each selected group (or on the current one, when
    // `orCurrent` and none is selected), then puts the cursor on the group
    // that followed the last one changed.
    void changeSelected(Grid& grid, Guard& step, bool orCurrent, const std::function<void(const QString&)>& change);
    QString groupAt(Grid& grid, int row);
    void selectGroup(Grid& grid, const QString& name);
    void setSubscribed(bool subscribed, const QString& name);
    void setAllSubscribed(bool subscribed, const QString& location);

    Program& program_;
    Grid unsubscribed_{false, nullptr, nullptr, nullptr};
    Grid subscribed_{true, nullptr, nullptr, nullptr};
    bool bound_ = false;
};

}  // namespace tolvane
