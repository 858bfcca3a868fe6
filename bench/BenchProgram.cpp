#include "bench/BenchProgram.h"

#include "db/Sql.h"

#include <QFile>
#include <QTextStream>

namespace tolvane::bench {

void ConsolePrompter::message(const QString& text, const QString& title, Icon)
{
    QTextStream(stderr) << title << ": " << text << '\n';
}

Prompter::Answer ConsolePrompter::question(const QString& text, const QString& title, Buttons, Icon,
                                           Answer defaultAnswer)
{
    message(text, title, Icon::Question);
    return defaultAnswer;
}

std::optional<QString> ConsolePrompter::input(const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

std::optional<QString> ConsolePrompter::openFileName(const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

std::optional<QString> ConsolePrompter::saveFileName(const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

ServerOptions ServerOptions::parse(const QStringList& args)
{
    ServerOptions options;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--host"))
            options.host = args[++i];
        else if (args[i] == QLatin1String("--port"))
            options.port = args[++i].toUShort();
        else if (args[i] == QLatin1String("--group"))
            options.group = args[++i];
    }
    return options;
}

BenchProgram::BenchProgram(const ServerOptions& server, const QMap<QString, QString>& more)
    : program_(std::make_unique<Program>(
          ProgramPaths{home_.path() + QStringLiteral("/Tolv32.conf"), home_.path() + QStringLiteral("/Tolvane")},
          prompter_, credentials_, dialUp_))
{
    Settings& settings = program_->settings;
    settings.setValue(QStringLiteral("DataFileLoc"), home_.path());
    settings.setValue(QStringLiteral("LastHost"), server.host);
    settings.setValue(QStringLiteral("NNTPPort"), QString::number(server.port));
    settings.setValue(QStringLiteral("LineMinimum"), QStringLiteral("0"));
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.loadSettings(program_->errors, program_->options, [](const QRect&) {});
    program_->databases.CreateNewDatabase(program_->errors);
    program_->databases.open(program_->errors, QStringLiteral("Module: SharedCode (InitMainForm)"));
}

void BenchProgram::subscribe(const QString& group)
{
    sql::exec(program_->databases.GroupsDb(),
              QStringLiteral("INSERT INTO NewsGroups (NewsGroup, Subscribed, FirstArticle, LastArticle, LastRetrieved) "
                             "VALUES (?, 1, 0, 0, 0)"),
              {group});
}

void BenchProgram::flagWholeGroup(const QString& group)
{
    subscribe(group);
    program_->online.mnuNewHeaders_Click();
    sql::exec(program_->databases.ArticlesDb(), QStringLiteral("UPDATE Articles SET Download = 'Y'"));
}

double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

}  // namespace tolvane::bench
