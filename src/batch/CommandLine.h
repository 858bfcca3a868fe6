#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

// What one run of tolvane-batch is asked to do.
struct BatchCommand {
    // The steps in the order a run takes them.
    // An NZB is saved after every step that flags and before the body step,
    // which takes the rows it fetches out of the table: the file lists all
    // that this run set out to fetch, and opened again it asks for it anew.
    enum class Step { Dial, List, Subscriptions, Headers, Filters, Nzb, SaveNzb, Bodies, HangUp, Decode };

    QString dialEntry;  // empty: the network is up already
    bool list = false;
    QStringList subscribe;
    QStringList unsubscribe;
    bool headers = false;
    QStringList filterFiles;  // as given, in order
    QStringList nzbFiles;     // NZB files whose posts are flagged, as given, in order
    QString saveNzb;          // where the flagged posts are saved as NZB; empty: not saved
    bool bodies = false;
    bool hangUp = false;
    bool decode = false;

    QList<Step> steps() const;
};

// How tolvane-batch ends; --help lists them.
enum BatchExit : int {
    ExitSuccess = 0,
    ExitCannotStart = 1,   // not set up yet, or the program folder or databases cannot be used
    ExitUsage = 2,         // bad options, a filter or NZB file that cannot be used, an unknown dial-up entry
    ExitLockHeld = 3,      // another Tolvane uses the program folder
    ExitUnreachable = 4,   // the news server could not be reached or refused the log-on
    ExitStepFailed = 5,    // a step failed or fell short, or a post was not decoded whole
    ExitArticlesLeft = 6,  // the body step left flagged articles unfetched (refused, or the connection lost)
};

struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    BatchCommand command;
    QString error;  // for Usage: what is wrong, in one sentence
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
CommandLine parseCommandLine(const QStringList& arguments);

QString batchHelpText();
QString batchVersionText();

}  // namespace tolvane
