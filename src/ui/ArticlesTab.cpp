#include "ui/ArticlesTab.h"

#include "base/StatusModel.h"
#include "filter/FlaggedArticles.h"
#include "ui/FilterFrame.h"
#include "ui/LayoutUnits.h"
#include "ui/MenuTable.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

namespace {

QLabel* countPanel(const QString& name, const LayoutUnits& units, QWidget* parent)
{
    auto* panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFixedWidth(units.xPixels(2400));
    return panel;
}

// Rows one line high and columns of set widths: a list of a hundred thousand
// lines is never measured.
QTableView* flaggedList(QWidget* parent)
{
    auto* list = new QTableView(parent);
    list->setObjectName(QStringLiteral("FilterReturnList"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(false);
    list->setWordWrap(false);
    list->setCornerButtonEnabled(false);
    QHeaderView* rows = list->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(list->fontMetrics().height() + 4);

    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setSortIndicator(FlaggedArticles::GroupColumn, Qt::AscendingOrder);
    list->setSortingEnabled(true);
    return list;
}

// Set widths once the columns are there; the subject takes what is left.
void arrangeColumns(QTableView& list)
{
    QHeaderView* columns = list.horizontalHeader();
    const QFontMetrics metrics = list.fontMetrics();
    const auto width = [&](const QString& sample) { return metrics.horizontalAdvance(sample) + 24; };
    const std::pair<int, QString> samples[] = {
        {FlaggedArticles::PartsColumn, QStringLiteral("0000/0000")},
        {FlaggedArticles::SizeColumn, QStringLiteral("0000.0 MB")},
        {FlaggedArticles::DateColumn, QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)),
                                                         QLocale::ShortFormat)},
        {FlaggedArticles::GroupColumn, QStringLiteral("alt.binaries.pictures.misc")},
    };
    columns->setSectionResizeMode(QHeaderView::Interactive);
    for (const auto& [column, sample] : samples)
        columns->resizeSection(column, width(sample));
    columns->setSectionResizeMode(FlaggedArticles::SubjectColumn, QHeaderView::Stretch);
}

}  // namespace

ArticlesTab::ArticlesTab(StatusModel& status, CurrentFilter& filter, QMenu& filterMenu, QMenu& flagsMenu,
                         QWidget* parent)
    : QWidget(parent), status_(status)
{
    const LayoutUnits units = LayoutUnits::of(this);

    FilterFrame = new tolvane::FilterFrame(filter, filterMenu, this);

    ResultFrame = new QGroupBox(QStringLiteral("&Headers Currently Flagged for Download"), this);
    ResultFrame->setObjectName(QStringLiteral("ResultFrame"));
    ArticleData = countPanel(QStringLiteral("ArticleData"), units, ResultFrame);
    FilterInfo = countPanel(QStringLiteral("FilterInfo"), units, ResultFrame);
    FilterReturnList = flaggedList(ResultFrame);
    FilterReturnList->installEventFilter(this);

    auto* counts = new QHBoxLayout;
    counts->addStretch(1);
    counts->addWidget(ArticleData);
    counts->addWidget(FilterInfo);
    auto* result = new QVBoxLayout(ResultFrame);
    result->addLayout(counts);
    result->addWidget(FilterReturnList, 1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(units.xPixels(120), units.yPixels(120), units.xPixels(120), units.yPixels(120));
    page->addWidget(FilterFrame);
    page->addWidget(ResultFrame, 1);

    for (QWidget* flagged : {static_cast<QWidget*>(ResultFrame), static_cast<QWidget*>(FilterReturnList),
                             static_cast<QWidget*>(FilterInfo)})
        popUpOnRightClick(*flagged, flagsMenu);

    connect(&status_, &StatusModel::changed, this, &ArticlesTab::refresh);
    refresh();
}

void ArticlesTab::showFlagged(FlaggedArticles& flagged)
{
    FilterReturnList->setModel(&flagged);
    arrangeColumns(*FilterReturnList);
    const QHeaderView* columns = FilterReturnList->horizontalHeader();
    FilterReturnList->sortByColumn(columns->sortIndicatorSection(), columns->sortIndicatorOrder());
}

QList<int> ArticlesTab::selectedLines() const
{
    QList<int> rows;
    if (const QItemSelectionModel* selection = FilterReturnList->selectionModel()) {
        // By ranges: a selection of a hundred thousand lines is a handful of them.
        for (const QItemSelectionRange& range : selection->selection())
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void ArticlesTab::selectLine(int row)
{
    QAbstractItemModel* model = FilterReturnList->model();
    if (!model || row < 0 || row >= model->rowCount())
        return;
    FilterReturnList->selectionModel()->setCurrentIndex(model->index(row, 0),
                                                        QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Rows);
}

bool ArticlesTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FilterReturnList && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && !key->isAutoRepeat())
            emit deleteKeyReleased();
    }
    return QWidget::eventFilter(watched, event);
}

void ArticlesTab::refresh()
{
    ArticleData->setText(status_.articleData());
    FilterInfo->setText(status_.filterInfo());
}

}  // namespace tolvane
