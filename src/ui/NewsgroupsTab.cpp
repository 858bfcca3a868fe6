#include "ui/NewsgroupsTab.h"

#include "base/Failure.h"
#include "base/Guard.h"
#include "base/TraceLog.h"
#include "program/Program.h"
#include "ui/GroupDropRegion.h"
#include "ui/LayoutUnits.h"
#include "ui/MenuTable.h"
#include "ui/TipBox.h"
#include "ui/WindowPlacement.h"

#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QSqlQueryModel>
#include <QSplitter>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

namespace {

enum Column { NewsGroupColumn, DateAddedColumn, SubscribedColumn };
constexpr int FirstColumnWidth = 3800;
// The groups' pane and the tips beside it at their first widths; both grow in
// this proportion with the window.
constexpr int GroupPaneWidth = 5415;
constexpr int TipPaneWidth = 3570;

// The grid's rows as stored, with the date and the flag in a readable form.
class GroupListModel : public QSqlQueryModel {
public:
    using QSqlQueryModel::QSqlQueryModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const QVariant stored = QSqlQueryModel::data(index, role);
        if (role != Qt::DisplayRole || stored.isNull())
            return stored;
        if (index.column() == DateAddedColumn) {
            const QDateTime when = QDateTime::fromString(stored.toString(), Qt::ISODate);
            return when.isValid() ? QLocale().toString(when, QLocale::ShortFormat) : stored;
        }
        if (index.column() == SubscribedColumn)
            return stored.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        return stored;
    }
};

// A news: link may name a server too (news://server/group); what counts is the group.
QString withoutServer(const QString& dropped)
{
    if (!dropped.startsWith(QLatin1String("news://"), Qt::CaseInsensitive))
        return dropped;
    const QUrl url(dropped);
    const QString group = url.path().mid(1);
    return QStringLiteral("news:") + (group.isEmpty() ? url.host() : group);
}

}  // namespace

// What tells the two inner tabs apart.
struct NewsgroupsTab::PageLayout {
    const char* caption;
    const char* pictureBox;
    const char* list;
    const char* selectedButton;
    const char* selectedTip;
    void (NewsgroupsTab::*selectedClick)();
    const char* allButton;
    const char* allTip;
    void (NewsgroupsTab::*allClick)();
    const char* region;
    int regionHeight;
};

NewsgroupsTab::NewsgroupsTab(Program& program, TipBox& tips, QMenu& unsubscribedMenu, QMenu& subscribedMenu,
                             QWidget* parent)
    : QWidget(parent), program_(program)
{
    buildFrame(tips);
    buildTipFrame();
    popUpOnRightClick(*Frame3D2, unsubscribedMenu);
    popUpOnRightClick(*UnSubList, unsubscribedMenu);
    popUpOnRightClick(*SubList, subscribedMenu);

    const LayoutUnits units = LayoutUnits::of(this);
    auto* panes = new QSplitter(Qt::Horizontal, this);
    panes->setObjectName(QStringLiteral("NewsGroupsSplitter"));
    panes->setChildrenCollapsible(false);  // neither pane cuts its captions
    panes->setHandleWidth(units.xPixels(105));
    panes->addWidget(Frame3D2);
    panes->addWidget(TipFrame);
    panes->setStretchFactor(0, GroupPaneWidth);
    panes->setStretchFactor(1, TipPaneWidth);
    panes->setSizes({units.xPixels(GroupPaneWidth), units.xPixels(TipPaneWidth)});
    WindowPlacement::keepSplitter(*panes, program_.settings, program_.errors, QStringLiteral("NewsGroupsSplitter"));
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(units.xPixels(120), units.yPixels(120), units.xPixels(120), units.yPixels(120));
    page->addWidget(panes);

    connect(UnSubList, &QTableView::doubleClicked, this, &NewsgroupsTab::Subscribe_Click);
    connect(SubList, &QTableView::doubleClicked, this, &NewsgroupsTab::Unsubscribe_Click);
    connect(DragUnsubGroup, &GroupDropRegion::dropped, this,
            [this](const QString& text) { addDroppedGroup(text, false); });
    connect(DragSubGroup, &GroupDropRegion::dropped, this,
            [this](const QString& text) { addDroppedGroup(text, true); });
}

void NewsgroupsTab::buildFrame(TipBox& tips)
{
    static const PageLayout unsubscribedPage{
        "Unsubscribed Groups", "UnsubPic", "UnSubList",
        "Subscribe", "Subscribe to Selected Group(s)", &NewsgroupsTab::Subscribe_Click,
        "SubscribeAll", "Subscribe to All Groups", &NewsgroupsTab::SubscribeAll_Click,
        "DragUnsubGroup", 2895};
    static const PageLayout subscribedPage{
        "Subscribed Groups", "SubPic", "SubList",
        "Unsubscribe", "Unsubscribe from Selected Group(s)", &NewsgroupsTab::Unsubscribe_Click,
        "UnsubscribeAll", "Unsubscribe from All Groups", &NewsgroupsTab::UnsubscribeAll_Click,
        "DragSubGroup", 2415};
    Frame3D2 = new QGroupBox(QStringLiteral("Available NewsGroups"), this);
    Frame3D2->setObjectName(QStringLiteral("Frame3D2"));
    tabNews = new QTabWidget(Frame3D2);
    tabNews->setObjectName(QStringLiteral("tabNews"));
    // Both captions whole, never scrolled or shortened: the frame grows for them below.
    tabNews->setUsesScrollButtons(false);
    tabNews->setElideMode(Qt::ElideNone);
    // A right click on the inner tabs is theirs, not the frame's.
    tabNews->setContextMenuPolicy(Qt::PreventContextMenu);
    for (const PageLayout* layout : {&unsubscribedPage, &subscribedPage}) {
        Grid& pageGrid = grid(layout == &subscribedPage);
        tabNews->addTab(buildPage(*layout, pageGrid, tips), QString::fromLatin1(layout->caption));
    }
    UnSubList = unsubscribed_.view;
    SubList = subscribed_.view;
    DragUnsubGroup = unsubscribed_.dropRegion;
    DragSubGroup = subscribed_.dropRegion;
    auto* frameLayout = new QVBoxLayout(Frame3D2);
    frameLayout->addWidget(tabNews);
    Frame3D2->setMinimumWidth(Frame3D2->minimumSizeHint().width());
}

void NewsgroupsTab::buildTipFrame()
{
    const LayoutUnits units = LayoutUnits::of(this);
    TipFrame = new QGroupBox(this);
    TipFrame->setObjectName(QStringLiteral("TipFrame"));
    Tip1 = new QLabel(QStringLiteral("Drag and drop newsgroup links from your web browser into the dark grey area "
                                     "on the form to automatically add it to your newsgroup list. "),
                      TipFrame);
    Tip1->setObjectName(QStringLiteral("Tip1"));
    Tip2 = new QLabel(QStringLiteral("The drag and drop region on the Unsubscribed Groups tab will add the entry to "
                                     "the master newsgroup list.  The region on the Subscribed tab will add the "
                                     "entry, and flag it for header retrieval and monitoring."),
                      TipFrame);
    Tip2->setObjectName(QStringLiteral("Tip2"));
    auto* tipLayout = new QVBoxLayout(TipFrame);
    tipLayout->setContentsMargins(units.xPixels(240), units.yPixels(240), units.xPixels(240), 0);
    tipLayout->setSpacing(units.yPixels(105));
    for (QLabel* tip : {Tip1, Tip2}) {
        tip->setWordWrap(true);
        tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        tipLayout->addWidget(tip);
    }
    tipLayout->addStretch(1);
}

QWidget* NewsgroupsTab::buildPage(const PageLayout& layout, Grid& grid, TipBox& tips)
{
    const LayoutUnits units = LayoutUnits::of(this);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(units.xPixels(120), units.yPixels(120), units.xPixels(120), units.yPixels(120));
    row->setSpacing(units.xPixels(120));
    row->addLayout(buildButtonColumn(layout, grid, tips, page));
    row->addWidget(buildGrid(layout, grid, page), 1);
    return page;
}

QLayout* NewsgroupsTab::buildButtonColumn(const PageLayout& layout, Grid& grid, TipBox& tips, QWidget* page)
{
    const LayoutUnits units = LayoutUnits::of(this);
    const auto pictureButton = [&](const char* name, const char* tip, int tipTop, void (NewsgroupsTab::*click)()) {
        auto* button = new QToolButton(page);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(units.pixels(525, 255));
        button->setIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(QString::fromLatin1(name))));
        button->setIconSize(button->size() - QSize(4, 2));
        button->setAccessibleName(QString::fromLatin1(tip));
        tips.attach(button, QString::fromLatin1(tip), tipTop, 1100);
        connect(button, &QToolButton::clicked, this, click);
        return button;
    };
    grid.dropRegion = new GroupDropRegion(page);
    grid.dropRegion->setObjectName(QString::fromLatin1(layout.region));
    grid.dropRegion->setFixedSize(units.pixels(495, layout.regionHeight));

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, units.yPixels(120), 0, 0);
    column->setSpacing(units.yPixels(105));
    column->addWidget(pictureButton(layout.selectedButton, layout.selectedTip, 1500, layout.selectedClick), 0,
                      Qt::AlignHCenter);
    column->addWidget(pictureButton(layout.allButton, layout.allTip, 1900, layout.allClick), 0, Qt::AlignHCenter);
    column->addSpacing(units.yPixels(225));
    column->addWidget(grid.dropRegion, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return column;
}

QWidget* NewsgroupsTab::buildGrid(const PageLayout& layout, Grid& grid, QWidget* page)
{
    auto* pictureBox = new QWidget(page);
    pictureBox->setObjectName(QString::fromLatin1(layout.pictureBox));
    grid.view = new QTableView(pictureBox);
    grid.view->setObjectName(QString::fromLatin1(layout.list));
    grid.view->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* rows = grid.view->verticalHeader();
    rows->setDefaultSectionSize(grid.view->fontMetrics().height() + 4);
    rows->setSectionResizeMode(QHeaderView::Fixed);  // no measuring of each row in long lists
    rows->hide();
    grid.model = new GroupListModel(grid.view);
    grid.view->setModel(grid.model);
    auto* fill = new QVBoxLayout(pictureBox);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(grid.view);
    return pictureBox;
}

void NewsgroupsTab::setFirstColumnWidths()
{
    const int width = LayoutUnits::of(this).xPixels(FirstColumnWidth);
    UnSubList->setColumnWidth(NewsGroupColumn, width);
    SubList->setColumnWidth(NewsGroupColumn, width);
}

void NewsgroupsTab::bind(Grid& grid, const QByteArray& columnWidths)
{
    program_.groups.showList(*grid.model, grid.subscribed);
    if (!columnWidths.isEmpty())
        grid.view->horizontalHeader()->restoreState(columnWidths);
}

// Ends the grid's read and gives its column widths: reading the rows again
// must not undo the widths the user chose.
QByteArray NewsgroupsTab::release(Grid& grid)
{
    const QByteArray widths =
        grid.model->columnCount() > 0 ? grid.view->horizontalHeader()->saveState() : QByteArray();
    grid.model->clear();
    return widths;
}

void NewsgroupsTab::FillNewsList()
{
    if (bound_)
        return;
    StatusModel& status = program_.status;
    const QString shownBefore = status.statusLine();  // the last operation's outcome stays when the list is filled
    Guard step(program_.errors, QStringLiteral("Module: SharedCode (FillNewsList)"));
    step([&] {
        status.setGroupStatus(QStringLiteral("Compiling list of newsgroups from local database...."));
        status.repaint();
    });
    step([&] {
        bind(unsubscribed_, {});
        bound_ = true;
    });
    step([&] { bind(subscribed_, {}); });
    step([&] { setFirstColumnWidths(); });
    step([&] {
        // A date is read whole or not at all; after this the width is the user's.
        UnSubList->resizeColumnToContents(DateAddedColumn);
        SubList->resizeColumnToContents(DateAddedColumn);
    });
    if (!step.failures().empty())
        return;  // the handler's text tells what went wrong
    status.setGroupStatus(QString());
    status.restoreStatusLine(shownBefore);
    status.repaint();
}

void NewsgroupsTab::RefreshGrids()
{
    if (!bound_)
        return;
    Guard step(program_.errors, QStringLiteral("Form: SharedCode (RefreshGrids)"));
    // Both grids read through one view connection, whose open reads share one
    // snapshot of the file: both old reads end before either grid reads again.
    const QByteArray subscribedWidths = release(subscribed_);
    const QByteArray unsubscribedWidths = release(unsubscribed_);
    step([&] { bind(subscribed_, subscribedWidths); });
    step([&] { bind(unsubscribed_, unsubscribedWidths); });
}

QString NewsgroupsTab::groupAt(Grid& grid, int row)
{
    while (row >= grid.model->rowCount() && grid.model->canFetchMore())
        grid.model->fetchMore();
    if (row < 0 || row >= grid.model->rowCount())
        return {};
    return grid.model->record(row).value(NewsGroupColumn).toString();
}

void NewsgroupsTab::selectGroup(Grid& grid, const QString& name)
{
    // The grid lists in name order, so the group's row is the number of names before it.
    const int row = program_.groups.position(grid.subscribed, name);
    if (groupAt(grid, row).compare(name, Qt::CaseInsensitive) != 0)
        return;
    const QModelIndex index = grid.model->index(row, NewsGroupColumn);
    grid.view->selectionModel()->setCurrentIndex(index,
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid.view->scrollTo(index);
}

void NewsgroupsTab::changeSelected(Grid& grid, Guard& step, bool orCurrent,
                                   const std::function<void(const QString&)>& change)
{
    QList<int> rows;
    for (const QModelIndex& index : grid.view->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() && orCurrent && grid.view->currentIndex().isValid())
        rows.append(grid.view->currentIndex().row());
    if (rows.isEmpty())
        return;

    QStringList names;
    for (int row : rows)
        names.append(groupAt(grid, row));
    const QString follower = groupAt(grid, rows.last() + 1);
    for (const QString& name : names)
        if (!step([&] { change(name); }))
            return;
    RefreshGrids();
    if (!follower.isEmpty())
        step([&] { selectGroup(grid, follower); });
}

void NewsgroupsTab::setSubscribed(bool subscribed, const QString& name)
{
    program_.groups.setSubscribed(name, subscribed);
}

void NewsgroupsTab::Subscribe_Click()
{
    Guard step(program_.errors, QStringLiteral("Form: MainForm (Subscribe_Click)"));
    changeSelected(unsubscribed_, step, true, [this](const QString& name) { setSubscribed(true, name); });
}

void NewsgroupsTab::Unsubscribe_Click()
{
    Guard step(program_.errors, QStringLiteral("Form: MainForm (Unsubscribe_Click)"));
    changeSelected(subscribed_, step, true, [this](const QString& name) { setSubscribed(false, name); });
}

void NewsgroupsTab::setAllSubscribed(bool subscribed, const QString& location)
{
    Guard step(program_.errors, location);
    step([&] { program_.groups.setAllSubscribed(subscribed); });
    RefreshGrids();
}

void NewsgroupsTab::SubscribeAll_Click()
{
    setAllSubscribed(true, QStringLiteral("Form: MainForm (SubscribeAll_Click)"));
}

void NewsgroupsTab::UnsubscribeAll_Click()
{
    setAllSubscribed(false, QStringLiteral("Form: MainForm (UnsubscribeAll_Click)"));
}

void NewsgroupsTab::deleteSelectedGroups(bool subscribed)
{
    Guard step(program_.errors, subscribed ? QStringLiteral("Form: MainForm (mnuPopDeleteSubGroups_Click)")
                                           : QStringLiteral("Form: MainForm (mnuPopDeleteUnsubGroups_Click)"));
    changeSelected(grid(subscribed), step, false, [this](const QString& name) { program_.groups.remove(name); });
}

void NewsgroupsTab::addDroppedGroup(const QString& dropped, bool subscribed)
{
    StatusModel& status = program_.status;
    const QString text = withoutServer(dropped);
    if (!text.contains(u'.')) {
        if (text.size() >= 2)
            status.setGroupStatus(subscribed ? QStringLiteral("Could not add ") + text
                                             : text + QStringLiteral(" is not a properly formatted newsgroup."));
        return;
    }
    const QString name = text.startsWith(QLatin1String("NEWS:"), Qt::CaseInsensitive) ? text.mid(5) : text;
    Guard step(program_.errors, subscribed ? QStringLiteral("Form: MainForm (DragSubGroup_Change)")
                                           : QStringLiteral("Form: MainForm (DragUnsubGroup_Change)"));
    bool known = false;
    step.treat(Err::DuplicateKey, ErrorAction::Leave, [&] {
        known = true;
        status.setGroupStatus(name + QStringLiteral(" is already in the NewsGroups database."));
    });
    // A failure the handler answered with "go on" did not add the group either.
    if (!step.did([&] { program_.groups.add(name, subscribed, QDateTime::currentDateTime()); })) {
        if (!known)
            status.setGroupStatus(QStringLiteral("Could not add %1 to the NewsGroups database: %2")
                                      .arg(name, step.failures().empty()
                                                     ? QStringLiteral("the row was not stored.")
                                                     : oneLineText(step.failures().back().description)));
        return;
    }
    RefreshGrids();
    status.setGroupStatus(QStringLiteral("Added ") + name);
}

}  // namespace tolvane
