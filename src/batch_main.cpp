// tolvane-batch: the batch run without a window, for cron and systemd timers.
#include "base/CredentialStore.h"
#include "base/DialUp.h"
#include "base/ProgramLock.h"
#include "batch/CommandLine.h"
#include "batch/HeadlessPrompter.h"
#include "batch/HeadlessRun.h"
#include "program/Program.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvane-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const tolvane::CommandLine line = tolvane::parseCommandLine(QCoreApplication::arguments());
    switch (line.action) {
    case tolvane::CommandLine::Action::Help:
        out << tolvane::batchHelpText() << Qt::flush;
        return tolvane::ExitSuccess;
    case tolvane::CommandLine::Action::Version:
        out << tolvane::batchVersionText() << Qt::endl;
        return tolvane::ExitSuccess;
    case tolvane::CommandLine::Action::Usage:
        err << "tolvane-batch: " << line.error << "\nTry 'tolvane-batch --help' for the options." << Qt::endl;
        return tolvane::ExitUsage;
    case tolvane::CommandLine::Action::Run:
        break;
    }

    const tolvane::ProgramPaths paths = tolvane::ProgramPaths::standard();
    tolvane::ProgramLock lock(paths.programFolder);
    switch (lock.tryTake()) {
    case tolvane::ProgramLock::Outcome::Taken:
        break;
    case tolvane::ProgramLock::Outcome::Held:
        err << "tolvane-batch: another Tolvane (" << lock.holder() << ") is using " << lock.folder()
            << "; try again when it has finished." << Qt::endl;
        return tolvane::ExitLockHeld;
    case tolvane::ProgramLock::Outcome::Failed:
        err << "tolvane-batch: cannot take the lock of " << lock.folder() << ": " << lock.problem() << Qt::endl;
        return tolvane::ExitCannotStart;
    }

    tolvane::HeadlessPrompter prompter(err);
    tolvane::KeychainCredentialStore keyring(QStringLiteral("Tolv32"));
    tolvane::NullDialUp dialUp;
    tolvane::Program program(paths, prompter, keyring, dialUp);
    tolvane::HeadlessRun run(program, dialUp, prompter, out, err);
    return run.run(line.command);
}
