#include "ui/DBForm.h"

#include "base/Guard.h"
#include "base/Prompter.h"
#include "db/EditableTable.h"
#include "program/Program.h"
#include "ui/LayoutUnits.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace tolvane {

namespace {

// The window's smallest inner size; it opens at it.
constexpr int MinimumWidth = 7575;
constexpr int MinimumHeight = 5775;
constexpr int BarWidth = 2415;
constexpr int BarHeight = 315;

struct ColumnWidth {
    const char* field;
    int units;
};

enum class Move { First, Previous, Next, Last };

// A grid that opens no editor while `refused` says no change may be made now.
class Grid : public QTableView {
public:
    using QTableView::QTableView;
    std::function<bool()> refused;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        const bool opens = index.isValid() && (index.flags() & Qt::ItemIsEditable)
                           && (trigger == AllEditTriggers || (editTriggers() & trigger));
        if (opens && state() != EditingState && refused && refused())
            return false;
        return QTableView::edit(index, trigger, event);
    }
};

}  // namespace

// What tells the three tabs apart.
struct DBForm::Page {
    const char* caption;
    const char* bar;
    const char* grid;
    const char* countText;
    const char* errorLocation;
    QList<ColumnWidth> widths;
    QStringList hidden;
    const char* growing;  // the column that takes what the window grows by
    int growingWidth;
    WorkInProgress::Work edit;  // what a change to the table is, for the running operations
    EditableTable* table = nullptr;
    QTableView* view = nullptr;
    QWidget* barWidget = nullptr;
};

DBForm::DBForm(Program& program, QWidget* parent) : QWidget(parent, Qt::Window), program_(program)
{
    setObjectName(QStringLiteral("DBForm"));
    setWindowTitle(QStringLiteral("Database Maintenance/Viewer"));
    const LayoutUnits units = LayoutUnits::of(this);

    FastPic = new QWidget(this);
    FastPic->setObjectName(QStringLiteral("FastPic"));
    Picture = new QLabel(FastPic);
    Picture->setObjectName(QStringLiteral("Picture1"));
    Picture->setPixmap(QIcon(QStringLiteral(":/icons/tolvane-32.png")).pixmap(units.pixels(480, 480)));
    Picture->setFixedSize(units.pixels(480, 480));
    Label1 = new QLabel(QStringLiteral("Each of the tab forms below represents a table in the Tolvane database file.  "
                                       "You may add, modify, or delete entries using the appropriate form."),
                        FastPic);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    DBMainFrame = new QGroupBox(QStringLiteral("Database Table Maintenance"), FastPic);
    DBMainFrame->setObjectName(QStringLiteral("DBMainFrame"));
    dbTab = new QTabWidget(DBMainFrame);
    dbTab->setObjectName(QStringLiteral("dbTab"));
    dbTab->setUsesScrollButtons(false);
    dbTab->setElideMode(Qt::ElideNone);
    lblInfo = new QLabel(DBMainFrame);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblInfo->setMinimumHeight(units.yPixels(255));

    static Page articles{"Articles", "dbArticleData", "dbArtGrid", " Articles in the database",
                         "Form: DBForm (dbArticleData_Error)",
                         {{"NewsGroup", 2400}, {"Subject", 2400}, {"Download", 800}, {"Lines", 725}},
                         {"FileName", "ByteSize"}, "Subject", 2400, WorkInProgress::Work::EditArticles};
    static Page newsGroups{"NewsGroups", "dbNewsData", "dbNewsGrid", " NewsGroups in the database",
                           "Form: DBForm (dbNewsData_Error)",
                           {{"NewsGroup", 2380}, {"Subscribed", 940}, {"FirstArticle", 880}, {"LastArticle", 880},
                            {"LastRetrieved", 1200}},
                           {}, "NewsGroup", 2380, WorkInProgress::Work::EditGroups};
    static Page binaries{"Binaries", "dbBinData", "dbBinGrid", " Binaries in the database",
                         "Form: DBForm (dbBinData_Error)", {{"FileName", 5000}, {"FileSize", 1325}}, {}, nullptr, 0,
                         WorkInProgress::Work::EditBinaries};
    // Each window has pages of its own; the tables above only describe them.
    const Databases::File files[3] = {Databases::Articles, Databases::Groups, Databases::Binaries};
    const Page* descriptions[3] = {&articles, &newsGroups, &binaries};
    for (int tab = ArticlesTab; tab <= BinariesTab; ++tab) {
        pages_[tab] = new Page(*descriptions[tab]);
        pages_[tab]->table = new EditableTable(program_.databases, files[tab], this);
        dbTab->addTab(buildPage(*pages_[tab]), QString::fromLatin1(pages_[tab]->caption));
    }
    dbArtGrid = pages_[ArticlesTab]->view;
    dbNewsGrid = pages_[NewsGroupsTab]->view;
    dbBinGrid = pages_[BinariesTab]->view;
    dbArticleData = pages_[ArticlesTab]->barWidget;
    dbNewsData = pages_[NewsGroupsTab]->barWidget;
    dbBinData = pages_[BinariesTab]->barWidget;

    auto* frame = new QVBoxLayout(DBMainFrame);
    frame->setContentsMargins(units.xPixels(120), units.yPixels(120), units.xPixels(120), units.yPixels(120));
    frame->addWidget(dbTab, 1);
    frame->addWidget(lblInfo);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(units.xPixels(120));
    heading->addWidget(Picture, 0, Qt::AlignTop);
    heading->addWidget(Label1, 1);
    auto* content = new QVBoxLayout(FastPic);
    content->setContentsMargins(units.xPixels(120), units.yPixels(120), units.xPixels(120), units.yPixels(120));
    content->setSpacing(0);
    content->addLayout(heading);
    content->addWidget(DBMainFrame, 1);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(FastPic);

    // Smaller, it springs back to this size.
    setMinimumSize(units.pixels(MinimumWidth, MinimumHeight).expandedTo(whole->totalMinimumSize()));
    resize(minimumSize());
    connect(dbTab, &QTabWidget::currentChanged, this, &DBForm::dbTab_Click);
    Form_Load();
}

DBForm::~DBForm()
{
    for (Page* page : pages_)
        delete page;
}

QWidget* DBForm::buildPage(Page& page)
{
    const LayoutUnits units = LayoutUnits::of(this);
    const int tab = dbTab->count();
    auto* widget = new QWidget;

    // The record-navigation bar: first, previous, the table's name, next, last.
    page.barWidget = new QWidget(widget);
    page.barWidget->setObjectName(QString::fromLatin1(page.bar));
    auto* bar = new QHBoxLayout(page.barWidget);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    const auto barButton = [&](const char* name, QStyle::StandardPixmap icon, Move to) {
        auto* button = new QToolButton(page.barWidget);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(style()->standardIcon(icon));
        button->setAccessibleName(QString::fromLatin1(name));
        button->setToolTip(QString::fromLatin1(name));
        button->setFixedSize(units.pixels(BarHeight, BarHeight));
        button->setAutoRaise(false);
        connect(button, &QToolButton::clicked, this, [this, tab, to] { move(tab, int(to)); });
        return button;
    };
    bar->addWidget(barButton("First", QStyle::SP_MediaSkipBackward, Move::First));
    bar->addWidget(barButton("Previous", QStyle::SP_MediaSeekBackward, Move::Previous));
    auto* caption = new QLabel(QString::fromLatin1(page.caption), page.barWidget);
    caption->setObjectName(QStringLiteral("Caption"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    caption->setMinimumWidth(caption->fontMetrics().horizontalAdvance(caption->text()) + 2 * caption->frameWidth()
                             + units.xPixels(120));
    bar->addWidget(caption, 1);
    bar->addWidget(barButton("Next", QStyle::SP_MediaSeekForward, Move::Next));
    bar->addWidget(barButton("Last", QStyle::SP_MediaSkipForward, Move::Last));
    page.barWidget->setFixedHeight(units.yPixels(BarHeight));
    page.barWidget->setMinimumWidth(std::max(units.xPixels(BarWidth), bar->minimumSize().width()));

    // What the window's text promises: adding and deleting entries.
    auto* add = new QPushButton(QStringLiteral("&Add Entry"), widget);
    add->setObjectName(QStringLiteral("cmdAdd"));
    auto* remove = new QPushButton(QStringLiteral("&Delete Entries"), widget);
    remove->setObjectName(QStringLiteral("cmdDelete"));
    connect(add, &QPushButton::clicked, this, [this, tab] { addEntry(tab); });
    connect(remove, &QPushButton::clicked, this, [this, tab] { deleteEntries(tab); });

    auto* grid = new Grid(widget);
    grid->refused = [this, tab] { return editRefused(tab); };
    page.view = grid;
    page.view->setObjectName(QString::fromLatin1(page.grid));
    page.view->setModel(page.table);
    page.view->setSelectionBehavior(QAbstractItemView::SelectRows);
    page.view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    page.view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::AnyKeyPressed);
    QHeaderView* rows = page.view->verticalHeader();
    rows->setDefaultSectionSize(page.view->fontMetrics().height() + 6);
    rows->setSectionResizeMode(QHeaderView::Fixed);  // no measuring of each row in long tables
    for (const QString& field : std::as_const(page.hidden))
        page.view->setColumnHidden(page.table->column(field), true);
    auto* addAction = new QAction(QStringLiteral("&Add Entry"), page.view);
    addAction->setShortcut(Qt::Key_Insert);
    addAction->setShortcutContext(Qt::WidgetShortcut);
    connect(addAction, &QAction::triggered, this, [this, tab] { addEntry(tab); });
    auto* deleteAction = new QAction(QStringLiteral("&Delete Selected Entries"), page.view);
    deleteAction->setShortcut(QKeySequence::Delete);
    deleteAction->setShortcutContext(Qt::WidgetShortcut);
    connect(deleteAction, &QAction::triggered, this, [this, tab] { deleteEntries(tab); });
    page.view->addActions({addAction, deleteAction});
    page.view->setContextMenuPolicy(Qt::ActionsContextMenu);

    EditableTable* table = page.table;
    // The view stores the row it leaves by asking the model to submit on every
    // change of the current row, entering the new row too: here only leaving
    // the new row stores it.
    QItemSelectionModel* cursor = page.view->selectionModel();
    disconnect(cursor, SIGNAL(currentRowChanged(QModelIndex, QModelIndex)), table, SLOT(submit()));
    disconnect(cursor, &QItemSelectionModel::currentRowChanged, table, &QAbstractItemModel::submit);
    connect(cursor, &QItemSelectionModel::currentRowChanged, this,
            [table](const QModelIndex& current, const QModelIndex& previous) {
                if (previous.isValid() && table->isNewRow(previous.row()) && current.row() != previous.row())
                    table->submit();
            });
    connect(table, &EditableTable::refused, this, [this, table] { showRefusal(*table); }, Qt::QueuedConnection);

    auto* top = new QHBoxLayout;
    top->setSpacing(units.xPixels(60));
    top->addWidget(add);
    top->addWidget(remove);
    top->addStretch(1);
    top->addWidget(page.barWidget);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(units.xPixels(120), units.yPixels(120), units.xPixels(120), units.yPixels(120));
    layout->setSpacing(units.yPixels(60));
    layout->addLayout(top);
    layout->addWidget(page.view, 1);
    return widget;
}

EditableTable& DBForm::table(int tab)
{
    return *pages_[std::clamp(tab, int(ArticlesTab), int(BinariesTab))]->table;
}

QTableView* DBForm::grid(int tab)
{
    return pages_[std::clamp(tab, int(ArticlesTab), int(BinariesTab))]->view;
}

// A column is never narrower than its caption at the desktop's font.
int DBForm::columnWidth(int tab, const char* field, int widthUnits) const
{
    const Page& page = *pages_[tab];
    return std::max(LayoutUnits::of(this).xPixels(widthUnits),
                    page.view->horizontalHeader()->sectionSizeHint(page.table->column(QString::fromLatin1(field))));
}

void DBForm::setColumnWidths()
{
    for (int tab = ArticlesTab; tab <= BinariesTab; ++tab)
        for (const ColumnWidth& width : std::as_const(pages_[tab]->widths))
            pages_[tab]->view->setColumnWidth(pages_[tab]->table->column(QString::fromLatin1(width.field)),
                                              columnWidth(tab, width.field, width.units));
}

void DBForm::Form_Load()
{
    Guard step(program_.errors, QStringLiteral("Form: DBForm (Form_Load)"));
    FastPic->hide();
    step([&] { setColumnWidths(); });
    step([&] {
        table(ArticlesTab).load();
        lblInfo->setText(QString::number(table(ArticlesTab).countRows())
                         + QString::fromLatin1(pages_[ArticlesTab]->countText));
    });
    FastPic->show();
    step([&] { table(NewsGroupsTab).load(); });
    step([&] { table(BinariesTab).load(); });
}

void DBForm::dbTab_Click(int tab)
{
    if (tab < ArticlesTab || tab > BinariesTab)
        return;
    Guard step(program_.errors, QStringLiteral("Form: DBForm (dbTab_Click)"));
    step([&] {
        lblInfo->setText(QString::number(table(tab).countRows()) + QString::fromLatin1(pages_[tab]->countText));
    });
}

void DBForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Guard step(program_.errors, QStringLiteral("Form: DBForm (Form_Resize)"));
    // The growing columns take what the window is wider than its smallest size.
    step([&] {
        const LayoutUnits units = LayoutUnits::of(this);
        const int extra = std::max(0, width() - units.xPixels(MinimumWidth));
        for (int tab = ArticlesTab; tab <= BinariesTab; ++tab) {
            const Page& page = *pages_[tab];
            if (page.growing)
                page.view->setColumnWidth(page.table->column(QString::fromLatin1(page.growing)),
                                          columnWidth(tab, page.growing, page.growingWidth) + extra);
        }
    });
}

void DBForm::move(int tab, int to)
{
    EditableTable& rows = table(tab);
    QTableView* view = grid(tab);
    const QModelIndex current = view->currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    int row = current.isValid() ? current.row() : -1;
    switch (Move(to)) {
    case Move::First:
        row = 0;
        break;
    case Move::Previous:
        row = std::max(0, row - 1);
        break;
    case Move::Next:
        if (row + 1 >= rows.rowCount() && rows.canFetchMore())
            rows.fetchMore();
        row = std::min(rows.rowCount() - 1, row + 1);
        break;
    case Move::Last:
        while (rows.canFetchMore())
            rows.fetchMore();
        row = rows.rowCount() - 1;
        break;
    }
    if (row < 0)
        return;
    const QModelIndex target = rows.index(row, column);
    view->setCurrentIndex(target);
    view->scrollTo(target);
}

bool DBForm::editRefused(int tab)
{
    return program_.work.refusal(pages_[std::clamp(tab, int(ArticlesTab), int(BinariesTab))]->edit).has_value();
}

void DBForm::addEntry(int tab)
{
    if (editRefused(tab))
        return;
    EditableTable& rows = table(tab);
    QTableView* view = grid(tab);
    const int row = rows.appendRow();
    const QModelIndex first = rows.index(row, 0);  // the first field, shown in every grid
    view->setFocus();
    view->setCurrentIndex(first);
    view->scrollTo(first);
    view->edit(first);
}

void DBForm::deleteEntries(int tab)
{
    EditableTable& rows = table(tab);
    QTableView* view = grid(tab);
    QList<int> chosen;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        chosen.append(index.row());
    if (chosen.isEmpty() && view->currentIndex().isValid())
        chosen.append(view->currentIndex().row());
    if (chosen.isEmpty() || editRefused(tab))
        return;
    const qsizetype stored = std::count_if(chosen.begin(), chosen.end(), [&](int row) { return !rows.isNewRow(row); });
    if (stored > 0) {
        const auto answer = program_.prompter.question(
            stored == 1 ? QStringLiteral("Delete the selected entry from the %1 table?").arg(rows.tableName())
                        : QStringLiteral("Delete the %1 selected entries from the %2 table?")
                              .arg(stored)
                              .arg(rows.tableName()),
            QStringLiteral("Confirm Delete"), Prompter::Buttons::OkCancel, Prompter::Icon::Question,
            Prompter::Answer::Cancel);
        // The question waited in an event loop of its own: an operation may have started meanwhile.
        if (answer != Prompter::Answer::Ok || editRefused(tab))
            return;
    }
    if (rows.deleteRows(chosen))
        dbTab_Click(tab);
}

void DBForm::showRefusal(EditableTable& refusing)
{
    const std::optional<Failure> refusal = refusing.takeRefusal();
    if (!refusal)
        return;
    const Page* page = nullptr;
    for (const Page* p : pages_)
        if (p->table == &refusing)
            page = p;
    Guard step(program_.errors, QString::fromLatin1(page->errorLocation));
    const auto tell = [&] {
        program_.prompter.message(refusal->description(), Prompter::programTitle(), Prompter::Icon::Exclamation);
    };
    // What the user typed was refused: told, whatever the number. A full disk has the handler's own message.
    for (int number : {Err::DuplicateKey, Err::NoCurrentRecord, Err::General})
        step.treat(number, ErrorAction::Leave, tell);
    step([&] { throw *refusal; });
}

void DBForm::closeEvent(QCloseEvent* event)
{
    // A new row not yet stored is stored now, or the user is told why not.
    for (Page* page : pages_)
        if (!page->table->submit())
            showRefusal(*page->table);
    QWidget::closeEvent(event);
}

}  // namespace tolvane
