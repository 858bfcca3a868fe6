#pragma once

#include "base/Outcome.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace tolvane {

class Guard;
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
    // A first start whose preferences were cancelled: the program starts with
    // no news server and the default folders (the program folder's Data and
    // Binaries); the preferences are asked for again at the next start, until
    // they are saved. Partly done, saying what is missing.
    Outcome startWithoutPreferences(MainWindowHooks& window);

    bool StartupComplete = false;  // the last InitMainForm was done, every step of it
    qint16 FirstRun = 0;
    bool DialUpAvailable = false;
    QList<QPointer<QObject>> ArticleWindows;

private:
    Outcome openProgram(MainWindowHooks& window, Guard& step);

    Program& program_;
};

}  // namespace tolvane
