// nzb: the posts an NZB lists fetched by message-id (HEAD and BODY, no group)
// and decoded, over N connections, timed against a bare client that pipelines
// the same commands over as many connections. --make-nzb writes the NZB first
// from a group's overview: its headers fetched and every post flagged.
#include "bench/BenchProgram.h"
#include "bench/Benchmarks.h"
#include "bench/PostCommands.h"
#include "bench/RawClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

#include <optional>

namespace tolvane::bench {

namespace {

constexpr double MB = 1 << 20;

struct NzbOptions {
    ServerOptions server;
    QString nzb;
    QString makeNzb;  // made from the group's overview, then the run ends
    QString out;
    int connections = Settings::DefaultConnections;

    // Accepts two forms: making needs a group and a target file, fetching needs an NZB, an output
    // folder and a connection count in range. The count is not checked for making, which does not
    // use it.
    static std::optional<NzbOptions> parse(const QStringList& args)
    {
        const auto valueOf = [&](const char* name) {
            const qsizetype at = args.indexOf(QLatin1String(name));
            return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
        };
        NzbOptions options;
        options.server = ServerOptions::parse(args);
        options.nzb = valueOf("--nzb");
        options.makeNzb = valueOf("--make-nzb");
        options.out = valueOf("--out");
        if (const QString n = valueOf("--connections"); !n.isEmpty())
            options.connections = n.toInt();
        const bool making = !options.makeNzb.isEmpty() && !options.server.group.isEmpty();
        const bool fetching = !options.nzb.isEmpty() && !options.out.isEmpty() && options.connections >= 1
                              && options.connections <= Settings::MostConnections;
        return making || fetching ? std::optional(options) : std::nullopt;
    }
};

// Retrieves the group's headers into a fresh program, flags them and saves the flagged posts. The
// status line is printed on failure as well, and an NZB that lists no posts counts as failure.
int makeNzb(const NzbOptions& options)
{
    BenchProgram program(options.server);
    program.flagWholeGroup(options.server.group);
    const Outcome saved = program->nzb.saveFlagged(options.makeNzb);
    QTextStream(stdout) << program->status.articleStatus() << '\n';
    return saved.done() && saved.counts.postsListed > 0 ? 0 : 1;
}

int nzb(const QStringList& args)
{
    const std::optional<NzbOptions> options = NzbOptions::parse(args);
    if (!options) {
        QTextStream(stderr) << "usage: tolvane-bench nzb --host <h> --port <p> --nzb <file.nzb> --out <dir> "
                               "[--connections <1-50>]\n"
                               "       tolvane-bench nzb --host <h> --port <p> --group <g> --make-nzb <file.nzb>\n";
        return 2;
    }
    // Making takes precedence: when the arguments fit both forms, the NZB is written and nothing
    // is fetched.
    if (!options->makeNzb.isEmpty())
        return makeNzb(*options);
    QDir().mkpath(options->out);
    const ServerOptions& server = options->server;
    // The connection count is passed to the constructor because it has to be stored before the
    // settings are loaded.
    BenchProgram program(server, {{QStringLiteral("Connections"), QString::number(options->connections)}});
    const Outcome opened = program->nzb.openNzb(options->nzb);
    // An NZB that opens but lists nothing ends the run here, since there would be no posts to
    // time.
    if (!opened.done() || opened.counts.postsListed == 0) {
        QTextStream(stderr) << "tolvane-bench: " << program->status.articleStatus() << '\n';
        return 1;
    }
    // Opening the NZB left its posts as flagged rows. Their commands are taken now because a
    // complete retrieval removes the rows.
    const QList<PostCommands> posts = postsOf(program->articles.flaggedRows());
    const QList<QList<QByteArray>> shares = spread(posts, options->connections);
    program->settings.BinaryFileLoc = options->out;
    program->settings.BinarySubFolder = QStringLiteral("0");
    program->options.setChecked(Options::AutoDecode, true);
    // The empty last field means a connection without TLS.
    const Endpoint endpoint{server.host, server.port, {}};
    const auto raw = [&] { return rawPipelined(endpoint, shares, program->bodies.pipelineDepth); };

    // The program's run lies between two raw runs and is measured against the faster one, so a
    // cold server cache in the first does not distort the ratio.
    const Timed rawBefore = raw();
    const double tolvane = timed([&] { program->bodyCommands.mnuRetrieveArticles_Click(); });
    const Timed rawAfter = raw();
    const Timed rawBest = rawAfter.seconds < rawBefore.seconds ? rawAfter : rawBefore;

    // Counts the files directly in the output folder, including those that were there before, so
    // the folder has to start empty.
    const qint64 decoded = QDir(options->out).entryList(QDir::Files).size();
    const qint64 left = program->articles.count();
    QTextStream out(stdout);
    out << "posts " << posts.size() << ", decoded files " << decoded << ", rows left " << left
        << QStringLiteral(", peak memory %1 MB\n").arg(peakMegabytes(), 0, 'f', 0)
        << QStringLiteral("nzb: %1 files, %2 MB, tolvane %3 s, raw %4 s, ratio %5\n")
               .arg(opened.counts.postsListed)
               .arg(rawBest.bytes / MB, 0, 'f', 1)
               .arg(tolvane, 0, 'f', 2)
               .arg(rawBest.seconds, 0, 'f', 2)
               .arg(tolvane / rawBest.seconds, 0, 'f', 2);
    // Each post must have left the table and there must be at least one decoded file per post:
    // with 20 posts, 19 files give exit code 1 even if no row is left.
    return left == 0 && decoded >= posts.size() ? 0 : 1;
}

// Runs before main and enters the subcommand in the shared map under the name typed on the command
// line.
const Registration nzbBenchmark(QStringLiteral("nzb"), nzb);

}  // namespace

}  // namespace tolvane::bench
