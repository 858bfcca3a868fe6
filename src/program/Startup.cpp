#include "program/Startup.h"

#include "base/Guard.h"
#include "base/SettingsKeys.h"
#include "db/Maintenance.h"
#include "program/MainWindowHooks.h"
#include "program/Program.h"

namespace tolvane {

void Startup::InitMainForm(MainWindowHooks& window)
{
    if (StartupComplete)
        return;
    Program& p = program_;
    Guard step(p.errors, QStringLiteral("Module: SharedCode (InitMainForm)"));
    QString dataFolder;
    step([&] { ArticleWindows = {nullptr}; });
    step([&] { DialUpAvailable = p.dialUp.entryCount() > 0; });
    step([&] { dataFolder = p.settings.value(key::DataFileLoc); });
    if (step.left())
        return;
    if (dataFolder.isEmpty()) {
        FirstRun = 1;
        step([&] { window.showFirstStartPreferences(); });
        return;
    }
    FirstRun = 0;
    const bool complete =
        step([&] { p.settings.InitRegVars(p.errors, p.options, [&](const QRect& r) { window.placeMainWindow(r); }); })
        && step([&] { p.dialUp.DialUpEntry = p.settings.DialUpEntry; })
        && step([&] { window.LoadToolbar(); })
        && step([&] { p.databases.CreateNewDatabase(p.errors); })
        && step([&] { p.databases.open(p.errors, QStringLiteral("Module: SharedCode (InitMainForm)")); })
        && step([&] { window.InitArticlesTab(); })
        && step([&] { PurgeExpired(p.databases, p.settings, p.status, p.errors); })
        && step([&] {
               if (p.options.isChecked(Options::Thumbs))
                   window.showImageWindow();
           });
    StartupComplete = complete;
}

}  // namespace tolvane
