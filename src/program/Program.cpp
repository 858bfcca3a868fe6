#include "program/Program.h"

#include "program/ClearInfo.h"

#include <QDir>
#include <QStandardPaths>

namespace tolvane {

ProgramPaths ProgramPaths::standard()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return {config + QStringLiteral("/Tolv32/Tolv32.conf"), data + QStringLiteral("/Tolvane")};
}

Program::Program(const ProgramPaths& programPaths, Prompter& prompter_, CredentialStore& credentials,
                 DialUp& dialUpBackend)
    : paths(programPaths),
      prompter(prompter_),
      dialUp(dialUpBackend),
      errors(prompter_, status, dialUp),
      settings(paths.settingsFile, paths.programFolder, credentials, prompter_),
      databases(paths.programFolder),
      articles(databases),
      groups(databases),
      connection(settings, status, errors, prompter_, dialUp),
      articleCollector(status),
      newsgroups(connection, groups, settings, status, errors, notifications),
      headers(connection, articles, groups, settings, status, errors, notifications),
      cleanup(articles, options, status, errors, notifications),
      online(connection, newsgroups, headers, status, prompter_, dialUp),
      startup(*this)
{
    errors.setOnlineLink(&connection);
    QObject::connect(&connection, &Connection::closed, [this] { ClearInfo(status, articles, errors); });
    QDir().mkpath(paths.programFolder);
}

}  // namespace tolvane
