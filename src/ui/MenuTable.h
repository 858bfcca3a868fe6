#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;

namespace tolvane {

// Runs the procedure of a command, named after its menu item.
using CommandRunner = std::function<void(const QString& command)>;

// Every menu, menu item, separator and toolbar entry of the main window by name.
class CommandIndex {
public:
    // The action of a menu item, a separator, a menu (its menu action) or a toolbar key.
    QAction* action(const QString& name) const;
    QMenu* menu(const QString& name) const { return menus_.value(name); }
    const QList<QAction*>& toolbarEntries() const { return toolbar_; }

    // Builds the menu bar and the context menus from the menu table. Each item
    // runs its own command or the command it stands for.
    void buildMenus(QMainWindow& window, const CommandRunner& run);
    // Appends the seventeen toolbar entries; a button reports its key.
    void buildToolbar(QToolBar& toolbar, const std::function<void(const QString& key)>& clicked);

    // The procedure a menu item runs, empty for a menu or a separator.
    static QString commandOf(const QAction& item);
    // The procedure a toolbar key runs, empty for a separator or an unknown key.
    static QString toolbarCommand(const QString& key);
    // The commands an online operation disables while it runs (menu names and toolbar keys).
    static const QStringList& onlineCommands();
    // What each tab shows of the menus and the toolbar; the other tab hides them.
    static const QStringList& articlesTabCommands();
    static const QStringList& newsgroupsTabCommands();

private:
    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> menus_;
    QList<QAction*> toolbar_;
};

// A right click on the widget pops up the menu where it was made.
void popUpOnRightClick(QWidget& widget, QMenu& menu);

}  // namespace tolvane
