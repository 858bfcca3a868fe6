#pragma once

#include "filter/FilterDefinition.h"

#include <QGroupBox>
#include <array>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTabWidget;
class QTextEdit;

namespace tolvane {

class CurrentFilter;

// The "Filter Options" frame of the Articles tab: the keywords to avoid and to
// find, AND or OR, the extension boxes and, on the "Other" tab, a box to type
// an extension that has none. It shows the current
// filter and changes it as the user types and clicks; a file opened or a
// clear shows at once.
class FilterFrame : public QGroupBox {
    Q_OBJECT
public:
    enum Page { AvoidPage = 0, FindPage = 1 };

    // A right click on the frame, its tab strips, the condition panel, the find
    // keywords and their captions pops up `popup`.
    FilterFrame(CurrentFilter& filter, QMenu& popup, QWidget* parent);

    // Every entry into the Articles tab shows the "Find" page.
    void showFindPage();

    QTabWidget* FilterTab;
    QLabel* Label1;
    QTextEdit* AvoidKeyword;
    QLabel* Label3;
    QTextEdit* Keyword;
    QLabel* Label6;
    QTabWidget* ExtTab;
    QFrame* SSPanel1;
    QRadioButton* ConditionAnd;
    QRadioButton* ConditionOr;
    std::array<QCheckBox*, FilterDefinition::ExtensionCount> Ext{};
    QLineEdit* ExtTyped;

private:
    QWidget* findPage();
    QWidget* avoidPage();  // after the find page, whose widths it takes
    QWidget* extensionPages();
    QLineEdit* typedExtensionBox(QWidget* page);
    QFrame* conditionPanel();
    void showFilter();
    void keywordsTyped();
    void conditionClicked(bool conditionAnd);
    void Ext_Click(int index, bool checked);
    void extensionTyped();

    CurrentFilter& filter_;
    QButtonGroup* conditions_ = nullptr;
    bool showing_ = false;  // the boxes are being set from the filter, not by the user
};

}  // namespace tolvane
