// tolvane-batch: the batch run without a window, for cron and systemd timers.
#include "base/CredentialStore.h"
#include "base/DialUp.h"
#include "base/ProgramLock.h"
#include "batch/CommandLine.h"
#include "batch/HeadlessPrompter.h"
#include "batch/HeadlessRun.h"
#include "batch/WatchedKeyring.h"
#include "program/Program.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal only writes its number here; the run reads it between events.
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const char byte = static_cast<char>(number);
    (void)!::write(signalPipe[1], &byte, 1);
    std::signal(number, SIG_DFL);  // a second Ctrl-C ends the program at once
}

}  // namespace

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
    tolvane::KeychainCredentialStore desktopKeyring(QStringLiteral("Tolv32"));
    tolvane::WatchedKeyring keyring(desktopKeyring);
    const std::unique_ptr<tolvane::DialUp> dialUp = tolvane::makeDialUp();
    tolvane::Program program(paths, prompter, keyring, *dialUp);
    tolvane::HeadlessRun run(program, *dialUp, out, err);
    run.keyringUnanswered = [&keyring] { return keyring.unanswered(); };

    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [&run] {
            char byte = 0;
            if (::read(signalPipe[0], &byte, 1) == 1)
                run.stop(static_cast<unsigned char>(byte));
        });
        for (const int number : {SIGINT, SIGTERM, SIGHUP})
            std::signal(number, onSignal);
    }
    return run.run(line.command);
}
