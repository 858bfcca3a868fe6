#pragma once

#include "base/Outcome.h"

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

    // Brings every subsystem into its starting state, once per run. A start
    // whose steps failed (passed over or not) is not complete, and the next
    // call runs the sequence again; the window goes on with what did start.
    Outcome InitMainForm(MainWindowHooks& window);

    bool StartupComplete = false;  // the last InitMainForm was done, every step of it
    qint16 FirstRun = 0;
    bool DialUpAvailable = false;
    QList<QPointer<QObject>> ArticleWindows;

private:
    Program& program_;
};

}  // namespace tolvane
