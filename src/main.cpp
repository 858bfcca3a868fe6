#include "base/CredentialStore.h"
#include "base/DialUp.h"
#include "base/ProgramLock.h"
#include "program/Program.h"
#include "ui/Application.h"
#include "ui/QtPrompter.h"
#include "ui/Resources.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QTimer>
#include <QtPlugin>

#include <memory>

// Tolvane's own PCX reader, linked in as a static image plugin.
Q_IMPORT_PLUGIN(TolvanePcxPlugin)

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvane"));
    tolvane::initResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tolvane-%1.png").arg(size));
    QApplication::setWindowIcon(icon);

    // One Tolvane at a time on the program folder, window or batch command.
    const tolvane::ProgramPaths paths = tolvane::ProgramPaths::standard();
    tolvane::ProgramLock lock(paths.programFolder);
    if (const auto taken = lock.tryTake(); taken != tolvane::ProgramLock::Outcome::Taken) {
        const QString text = taken == tolvane::ProgramLock::Outcome::Held
            ? QStringLiteral("Tolvane is already running (%1) and is using %2.\n\nClose it, or let its batch finish, "
                             "then start Tolvane again.").arg(lock.holder(), lock.folder())
            : QStringLiteral("Tolvane cannot start: %1.").arg(lock.problem());
        QMessageBox::warning(nullptr, QStringLiteral("Tolvane"), text);
        return 1;
    }

    tolvane::QtPrompter prompter;
    tolvane::KeychainCredentialStore keyring(QStringLiteral("Tolv32"));
    const std::unique_ptr<tolvane::DialUp> dialUp = tolvane::makeDialUp();
    tolvane::Program program(paths, prompter, keyring, *dialUp);
    tolvane::Application tolvane(program, *dialUp, QImageReader::supportedImageFormats());
    QObject::connect(&tolvane, &tolvane::Application::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The start runs inside the event loop, so that ending it works from the first window on.
    QTimer::singleShot(0, &tolvane, &tolvane::Application::start);
    return app.exec();
}
