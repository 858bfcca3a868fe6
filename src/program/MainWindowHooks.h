#pragma once

#include <QRect>

namespace tolvane {

// What start-up asks of the main window, in the order it asks.
class MainWindowHooks {
public:
    virtual ~MainWindowHooks() = default;
    virtual void placeMainWindow(const QRect& layoutUnits) = 0;
    virtual void LoadToolbar() = 0;
    // Sets up the Articles tab; the first time it also shows the window.
    virtual void InitArticlesTab() = 0;
    virtual void showImageWindow() = 0;
    // First start: the preferences come before the main window.
    virtual void showFirstStartPreferences() = 0;
};

}  // namespace tolvane
