#pragma once

#include "support/TestProgram.h"
#include "ui/MainForm.h"

#include <QString>

class QMenu;
class QWidget;
#include <utility>
#include <vector>

namespace tolvane::testing {

// Drops the offscreen platform's notes about what it cannot do (raise,
// keyboard grabs, size hints), so that a test's output shows only its own findings.
void quietOffscreenNotes();

// Right-clicks the widget (in its viewport, for a list) and gives the context
// menu that popped up, or nullptr.
QMenu* rightClick(QWidget& widget);

// A program in a temporary home started as a user's program starts: settings
// read, databases made and opened, the main window shown on the Articles tab.
class MainFormFixture {
public:
    using Group = std::pair<QString, bool>;  // name, subscribed

    MainFormFixture();
    explicit MainFormFixture(const std::vector<Group>& groups);

    template <class T>
    T* child(const QString& name) const
    {
        return form.findChild<T*>(name);
    }

    void addGroups(const std::vector<Group>& groups);
    // Names of the groups as stored, in name order.
    QStringList storedGroups(bool subscribed);
    int articleCount();
    void addArticles(int count);

    TestProgram program;
    MainForm form;
};

}  // namespace tolvane::testing
