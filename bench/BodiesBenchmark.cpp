// bodies: every post of a group fetched (HEAD and BODY) into working files and
// decoded, timed against a bare client that pipelines the same commands.
#include "bench/BenchProgram.h"
#include "bench/Benchmarks.h"
#include "bench/RawClient.h"
#include "db/Sql.h"
#include "nntp/UsenetText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

#include <exception>

namespace tolvane::bench {

namespace {

// The commands the program sends for the flagged rows: GROUP once, then for
// each post HEAD of its first part and BODY of every part.
QList<QByteArray> commandsFor(const QList<ArticleStore::FlaggedRow>& rows, qint64& posts)
{
    QList<QByteArray> commands;
    QString group;
    posts = 0;
    for (qsizetype i = 0; i < rows.size();) {
        if (rows[i].newsGroup != group) {
            group = rows[i].newsGroup;
            commands.append("GROUP " + group.toUtf8());
        }
        const int parts = std::max(1, partCount(rows[i].subject));
        commands.append("HEAD " + QByteArray::number(rows[i].articleNumber));
        for (int k = 0; k < parts && i < rows.size() && rows[i].newsGroup == group; ++k, ++i)
            commands.append("BODY " + QByteArray::number(rows[i].articleNumber));
        ++posts;
    }
    return commands;
}

int bodies(const QStringList& args)
{
    const ServerOptions server = ServerOptions::parse(args);
    const qsizetype outAt = args.indexOf(QStringLiteral("--out"));
    const QString out = outAt >= 0 && outAt + 1 < args.size() ? args[outAt + 1] : QString();
    if (server.group.isEmpty() || out.isEmpty()) {
        QTextStream(stderr) << "usage: tolvane-bench bodies --host <h> --port <p> --group <g> --out <dir>\n";
        return 2;
    }
    QDir().mkpath(out);

    BenchProgram program(server);
    sql::exec(program->databases.GroupsDb(),
              QStringLiteral("INSERT INTO NewsGroups (NewsGroup, Subscribed, FirstArticle, LastArticle, LastRetrieved) "
                             "VALUES (?, 1, 0, 0, 0)"),
              {server.group});
    program->online.mnuNewHeaders_Click();
    // Every post of the benchmark group is complete: all its rows are flagged.
    sql::exec(program->databases.ArticlesDb(), QStringLiteral("UPDATE Articles SET Download = 'Y'"));
    qint64 posts = 0;
    const QList<QByteArray> commands = commandsFor(program->articles.flaggedRows(), posts);
    program->settings.BinaryFileLoc = out;
    program->settings.BinarySubFolder = QStringLiteral("0");
    program->options.setChecked(Options::AutoDecode, true);
    const int depth = program->bodies.pipelineDepth;

    const auto raw = [&] { return rawPipelined(server.host, server.port, commands, depth); };
    const Timed rawBefore = raw();
    QElapsedTimer clock;
    clock.start();
    program->bodyCommands.mnuRetrieveArticles_Click();
    const double tolvane = clock.nsecsElapsed() / 1e9;

    const Timed rawAfter = raw();
    const Timed rawBest = rawAfter.seconds < rawBefore.seconds ? rawAfter : rawBefore;

    const qint64 working = QDir(program->bodies.dataFolder()).entryList({QStringLiteral("in*.uue")}, QDir::Files).size();
    const qint64 decoded = QDir(out).entryList(QDir::Files).size();
    const qint64 left = program->articles.count();
    const bool decoding = bool(program->bodies.decodeFetched);
    QTextStream(stdout) << "commands " << commands.size() << ", working files " << working << ", decoded files "
                        << (decoding ? QString::number(decoded) : QStringLiteral("- (no decoder wired)"))
                        << ", rows left " << left << '\n'
                        << QStringLiteral("bodies: %1 posts, tolvane %2 s, raw %3 s, ratio %4\n")
                               .arg(posts)
                               .arg(tolvane, 0, 'f', 2)
                               .arg(rawBest.seconds, 0, 'f', 2)
                               .arg(tolvane / rawBest.seconds, 0, 'f', 2);
    const bool complete = left == 0 && (decoding ? decoded >= posts : working == posts);
    return complete ? 0 : 1;
}

const Registration bodiesBenchmark(QStringLiteral("bodies"), bodies);

}  // namespace

}  // namespace tolvane::bench
