#include "ui/ArticlesTab.h"

#include "base/StatusModel.h"
#include "ui/FilterFrame.h"
#include "ui/LayoutUnits.h"
#include "ui/MenuTable.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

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
    FilterReturnList = new QListView(ResultFrame);
    FilterReturnList->setObjectName(QStringLiteral("FilterReturnList"));
    FilterReturnList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FilterReturnList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FilterReturnList->setUniformItemSizes(true);  // thousands of lines stay quick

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

void ArticlesTab::refresh()
{
    ArticleData->setText(status_.articleData());
    FilterInfo->setText(status_.filterInfo());
}

}  // namespace tolvane
