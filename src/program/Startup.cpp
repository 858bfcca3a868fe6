#include "program/Startup.h"

#include "base/Guard.h"
#include "base/SettingsKeys.h"
#include "db/Maintenance.h"
#include "program/MainWindowHooks.h"
#include "program/Program.h"

namespace tolvane {

Outcome Startup::InitMainForm(MainWindowHooks& window)
{
    Outcome outcome;
    if (StartupComplete)
        return outcome;
    Program& p = program_;
    Guard step(p.errors, QStringLiteral("Module: SharedCode (InitMainForm)"));
    QString dataFolder;
    step([&] { ArticleWindows = {nullptr}; });
    step([&] { DialUpAvailable = p.dialUp.entryCount() > 0; });
    step([&] { dataFolder = p.settings.value(key::DataFileLoc); });
    if (step.left()) {
        outcome.take(step);
        return outcome;
    }
    if (dataFolder.isEmpty()) {
        FirstRun = 1;
        step([&] { window.showFirstStartPreferences(); });
        outcome.take(step);
        outcome.partly(QStringLiteral("No data folder is set: the preferences are asked for first."));
        return outcome;
    }
    FirstRun = 0;
    return openProgram(window, step);
}

Outcome Startup::startWithoutPreferences(MainWindowHooks& window)
{
    Outcome outcome;
    if (StartupComplete)
        return outcome;
    FirstRun = 0;
    Guard step(program_.errors, QStringLiteral("Module: SharedCode (InitMainForm)"));
    outcome.take(openProgram(window, step));
    outcome.partly(QStringLiteral("Tolvane is not set up yet: choose your news server in Options > Preferences."));
    return outcome;
}

Outcome Startup::openProgram(MainWindowHooks& window, Guard& step)
{
    Program& p = program_;
    // A step after one that left the sequence is skipped by the guard.
    step([&] { p.settings.loadSettings(p.errors, p.options, [&](const QRect& r) { window.placeMainWindow(r); }); });
    step([&] { p.dialUp.DialUpEntry = p.settings.DialUpEntry; });
    step([&] { window.LoadToolbar(); });
    step([&] { p.databases.CreateNewDatabase(p.errors); });
    step([&] { p.databases.open(p.errors, QStringLiteral("Module: SharedCode (InitMainForm)")); });
    step([&] { window.InitArticlesTab(); });
    step([&] { PurgeExpired(p.databases, p.settings, p.status, p.errors); });
    step([&] {
        if (p.options.isChecked(Options::Thumbs))
            window.showImageWindow();
    });
    Outcome outcome;
    outcome.take(step);
    StartupComplete = outcome.done();
    return outcome;
}

}  // namespace tolvane
