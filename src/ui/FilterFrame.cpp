#include "ui/FilterFrame.h"

#include "filter/CurrentFilter.h"
#include "ui/MenuTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace tolvane {

namespace {

// The extension tabs and their boxes as they stand on screen, left to right
// in rows. The indexes are the filter's, whose order every loop over the
// boxes keeps.
struct ExtensionPage {
    const char* caption;
    std::initializer_list<int> boxes;
};
const ExtensionPage ExtensionPages[] = {
    {"Pictures", {1, 0, 2, 4, 3, 15, 16}},
    {"Video", {5, 6, 7, 8, 17, 18}},
    {"Sound", {9, 11, 10, 19, 20}},
    {"Other", {12, 13, 14, 21, 22, 23, 24, 25, 26}},
};
const int OtherPage = 3;
// Two short rows keep the tab strip narrow beside the keywords.
constexpr int BoxesInARow = 5;

QLabel* caption(const char* name, const char* text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A plain-text box one line high: keywords are a few words.
QTextEdit* keywordBox(const char* name, QWidget* parent)
{
    auto* box = new QTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAcceptRichText(false);
    box->setTabChangesFocus(true);
    box->setLineWrapMode(QTextEdit::NoWrap);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int margins = 2 * (box->frameWidth() + qCeil(box->document()->documentMargin()));
    box->setFixedHeight(box->fontMetrics().lineSpacing() + margins + 2);
    return box;
}

// The filter area shares the tab with the flagged list, which should keep
// most of the height: the layouts inside it are drawn close.
void tighten(QLayout* layout, int horizontal, int vertical)
{
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

// The controls that have no popup keep a right click to themselves, so it
// does not reach the frame or tab strip around them.
void noPopup(QWidget* widget)
{
    widget->setContextMenuPolicy(Qt::PreventContextMenu);
}

}  // namespace

FilterFrame::FilterFrame(CurrentFilter& filter, QMenu& popup, QWidget* parent)
    : QGroupBox(QStringLiteral("Filter Options"), parent), filter_(filter)
{
    setObjectName(QStringLiteral("FilterFrame"));
    FilterTab = new QTabWidget(this);
    FilterTab->setObjectName(QStringLiteral("FilterTab"));
    QWidget* find = findPage();
    FilterTab->addTab(avoidPage(), QStringLiteral("Avoid"));
    FilterTab->addTab(find, QStringLiteral("Find"));
    showFindPage();
    auto* layout = new QVBoxLayout(this);
    tighten(layout, 6, 4);
    layout->addWidget(FilterTab);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    for (QWidget* over : {static_cast<QWidget*>(this), static_cast<QWidget*>(FilterTab),
                          static_cast<QWidget*>(ExtTab), static_cast<QWidget*>(SSPanel1),
                          static_cast<QWidget*>(Keyword), static_cast<QWidget*>(Label3),
                          static_cast<QWidget*>(Label6)})
        popUpOnRightClick(*over, popup);
    for (QWidget* without : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(AvoidKeyword),
                             static_cast<QWidget*>(ConditionAnd), static_cast<QWidget*>(ConditionOr)})
        noPopup(without);
    for (QCheckBox* box : Ext)
        noPopup(box);

    connect(Keyword, &QTextEdit::textChanged, this, &FilterFrame::keywordsTyped);
    connect(AvoidKeyword, &QTextEdit::textChanged, this, &FilterFrame::keywordsTyped);
    connect(ConditionAnd, &QRadioButton::clicked, this, [this] { conditionClicked(true); });
    connect(ConditionOr, &QRadioButton::clicked, this, [this] { conditionClicked(false); });
    for (int i = 0; i < int(Ext.size()); ++i)
        connect(Ext[i], &QCheckBox::clicked, this, [this, i](bool checked) { Ext_Click(i, checked); });
    connect(ExtTyped, &QLineEdit::editingFinished, this, &FilterFrame::extensionTyped);
    connect(&filter_, &CurrentFilter::changed, this, &FilterFrame::showFilter);
    showFilter();
}

void FilterFrame::showFindPage()
{
    FilterTab->setCurrentIndex(FindPage);
}

QWidget* FilterFrame::avoidPage()
{
    auto* page = new QWidget;
    Label1 = caption("Label1", "Keywords to Avoid (up to four)", page);
    AvoidKeyword = keywordBox("AvoidKeyword", page);
    auto* layout = new QGridLayout(page);
    tighten(layout, 6, 4);
    layout->setVerticalSpacing(2);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(AvoidKeyword, 1, 0);
    // As wide as the keywords to find, whose page has the extensions beside them.
    layout->setColumnStretch(0, 1);
    layout->setColumnMinimumWidth(1, std::max(Label6->sizeHint().width(), ExtTab->sizeHint().width()));
    layout->setRowStretch(2, 1);
    return page;
}

QWidget* FilterFrame::findPage()
{
    auto* page = new QWidget;
    Label3 = caption("Label3", "Keywords to Find (up to four)", page);
    Keyword = keywordBox("Keyword", page);
    Label6 = caption("Label6", "Include the Following File Extensions (up to six)", page);
    SSPanel1 = conditionPanel();
    auto* layout = new QGridLayout(page);
    tighten(layout, 6, 4);
    layout->setVerticalSpacing(2);
    layout->addWidget(Label3, 0, 0);
    layout->addWidget(Keyword, 1, 0);
    layout->addWidget(SSPanel1, 2, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(Label6, 0, 1);
    layout->addWidget(extensionPages(), 1, 1, 3, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(3, 1);
    return page;
}

QWidget* FilterFrame::extensionPages()
{
    ExtTab = new QTabWidget;
    ExtTab->setObjectName(QStringLiteral("ExtTab"));
    for (const ExtensionPage& tab : ExtensionPages) {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        tighten(grid, 6, 2);
        grid->setVerticalSpacing(0);
        int place = 0;
        for (int index : tab.boxes) {
            auto* box = new QCheckBox(QString::fromLatin1(FilterDefinition::ExtensionCaptions[index]), page);
            box->setObjectName(QStringLiteral("Ext(%1)").arg(index));
            Ext[index] = box;
            grid->addWidget(box, place / BoxesInARow, place % BoxesInARow);
            ++place;
        }
        if (ExtTab->count() == OtherPage)
            grid->addWidget(typedExtensionBox(page), place / BoxesInARow, place % BoxesInARow);
        grid->setColumnStretch(BoxesInARow, 1);
        grid->setRowStretch(2, 1);
        ExtTab->addTab(page, QString::fromLatin1(tab.caption));
    }
    ExtTab->setCurrentIndex(0);
    return ExtTab;
}

QLineEdit* FilterFrame::typedExtensionBox(QWidget* page)
{
    ExtTyped = new QLineEdit(page);
    ExtTyped->setObjectName(QStringLiteral("ExtTyped"));
    ExtTyped->setPlaceholderText(QStringLiteral(".ext"));
    ExtTyped->setToolTip(QStringLiteral("An extension that has no box, such as .cbr; Enter takes it"));
    ExtTyped->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\.?[A-Za-z0-9]{0,%1}").arg(FilterDefinition::MaxTypedLength)), ExtTyped));
    ExtTyped->setMaximumWidth(ExtTyped->fontMetrics().horizontalAdvance(QStringLiteral(".WWWWWWWW")));
    return ExtTyped;
}

QFrame* FilterFrame::conditionPanel()
{
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("SSPanel1"));
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    ConditionAnd = new QRadioButton(QStringLiteral("A&nd"), panel);
    ConditionAnd->setObjectName(QStringLiteral("ConditionAnd"));
    ConditionOr = new QRadioButton(QStringLiteral("O&r"), panel);
    ConditionOr->setObjectName(QStringLiteral("ConditionOr"));
    conditions_ = new QButtonGroup(panel);
    conditions_->addButton(ConditionAnd);
    conditions_->addButton(ConditionOr);
    auto* row = new QHBoxLayout(panel);
    tighten(row, 6, 1);
    row->addWidget(ConditionAnd);
    row->addWidget(ConditionOr);
    return panel;
}

void FilterFrame::showFilter()
{
    const FilterDefinition& filter = filter_.value();
    showing_ = true;
    // Set only what differs, so that typing keeps its place in the text.
    if (Keyword->toPlainText() != filter.keywords)
        Keyword->setPlainText(filter.keywords);
    if (AvoidKeyword->toPlainText() != filter.avoidKeywords)
        AvoidKeyword->setPlainText(filter.avoidKeywords);
    // A filter file may select neither condition, which an exclusive group does not allow.
    conditions_->setExclusive(false);
    ConditionAnd->setChecked(filter.conditionAnd);
    ConditionOr->setChecked(filter.conditionOr);
    conditions_->setExclusive(true);
    for (int i = 0; i < int(Ext.size()); ++i)
        Ext[i]->setChecked(filter.extensions[i]);
    if (ExtTyped->text() != filter.typedExtension)
        ExtTyped->setText(filter.typedExtension);
    showing_ = false;
}

void FilterFrame::keywordsTyped()
{
    if (showing_)
        return;
    FilterDefinition next = filter_.value();
    next.keywords = Keyword->toPlainText();
    next.avoidKeywords = AvoidKeyword->toPlainText();
    filter_.set(next);
}

void FilterFrame::conditionClicked(bool conditionAnd)
{
    FilterDefinition next = filter_.value();
    next.conditionAnd = conditionAnd;
    next.conditionOr = !conditionAnd;
    filter_.set(next);
}

void FilterFrame::Ext_Click(int index, bool checked)
{
    filter_.Ext_Click(index, checked);
    // A refused box goes back to unchecked, though the filter itself did not change.
    showFilter();
}

void FilterFrame::extensionTyped()
{
    filter_.typeExtension(ExtTyped->text());
    // A refused text goes, and one that has a box shows as that box.
    showFilter();
}

}  // namespace tolvane
