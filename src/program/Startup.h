#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace tolvane {

class MainWindowHooks;
class Program;

// The start-up sequence and the state it leaves behind.
class Startup {
public:
    explicit Startup(Program& program) : program_(program) {}

    // Brings every subsystem into its starting state, once per run.
    void InitMainForm(MainWindowHooks& window);

    bool StartupComplete = false;
    qint16 FirstRun = 0;
    bool DialUpAvailable = false;
    QList<QPointer<QObject>> ArticleWindows;

private:
    Program& program_;
};

}  // namespace tolvane
