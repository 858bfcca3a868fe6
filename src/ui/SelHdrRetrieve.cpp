#include "ui/SelHdrRetrieve.h"

#include "base/Guard.h"
#include "program/Program.h"
#include "ui/LayoutUnits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

SelHdrRetrieve::SelHdrRetrieve(Program& program, Retrieval retrieve, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), retrieve_(std::move(retrieve))
{
    setObjectName(QStringLiteral("SelHdrRetrieve"));
    setWindowTitle(QStringLiteral("Selective Header Retrieval"));
    const LayoutUnits units = LayoutUnits::of(this);

    Label10 = new QLabel(
        QStringLiteral("Select the group or groups from which you would like to retrieve new headers."), this);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->setWordWrap(true);

    SelTab = new QTabWidget(this);
    SelTab->setObjectName(QStringLiteral("SelTab"));
    SelTab->setUsesScrollButtons(false);  // both captions whole: the window grows for them below
    SelTab->setElideMode(Qt::ElideNone);
    Guard step(program.errors, QStringLiteral("Module: SelHdrRetrieve (Form_Load)"));
    SubList = groupList(QStringLiteral("SubList"), true, program, step);
    UnsubList = groupList(QStringLiteral("UnsubList"), false, program, step);
    SelTab->addTab(SubList, QStringLiteral("Subscribed"));
    SelTab->addTab(UnsubList, QStringLiteral("Unsubscribed"));

    cmdRetrieve = new QPushButton(QStringLiteral("Retrieve"), this);
    cmdRetrieve->setObjectName(QStringLiteral("cmdRetrieve"));
    cmdRetrieve->setDefault(true);
    cmdRetrieve->setEnabled(bool(retrieve_));
    cmdCancel = new QPushButton(QStringLiteral("Close"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdRetrieve, &QPushButton::clicked, this, &SelHdrRetrieve::cmdRetrieve_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdRetrieve);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label10);
    layout->addWidget(SelTab, 1);
    layout->addLayout(buttons);
    // The designed size, grown when the captions need more at the desktop's font.
    setFixedSize(units.pixels(4800, 5400).expandedTo(layout->totalMinimumSize()));
}

QListView* SelHdrRetrieve::groupList(const QString& name, bool subscribed, Program& program, Guard& step)
{
    auto* list = new QListView(this);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setUniformItemSizes(true);
    auto* groups = new QSqlQueryModel(list);
    list->setModel(groups);  // names are the first column
    // The lists read lazily for as long as the dialog is open: through a view
    // connection of their own, so that neither the subscriptions written
    // meanwhile nor the refreshed newsgroup grids are held up by their read.
    step([&] { program.groups.showList(*groups, subscribed, Databases::Reader::Dialog); });
    connect(list, &QListView::doubleClicked, this, &SelHdrRetrieve::cmdRetrieve_Click);
    return list;
}

QStringList SelHdrRetrieve::selectedGroups(const QListView& list)
{
    // The list shows only the name column, so whole rows are never selected.
    QModelIndexList chosen = list.selectionModel()->selectedIndexes();
    std::sort(chosen.begin(), chosen.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList names;
    for (const QModelIndex& index : chosen)
        names.append(index.data().toString());
    return names;
}

void SelHdrRetrieve::cmdRetrieve_Click()
{
    if (retrieve_)
        retrieve_(selectedGroups(*SubList), selectedGroups(*UnsubList));
}

}  // namespace tolvane
