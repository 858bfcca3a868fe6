// headers: GetNewHeaders for one group; list: the full newsgroup list. Each is
// timed against a bare client reading the same reply from the same server.
#include "bench/BenchProgram.h"
#include "bench/Benchmarks.h"
#include "bench/RawClient.h"
#include "db/Sql.h"
#include "program/OnlineCommands.h"

#include <QTextStream>

#include <algorithm>
#include <exception>

namespace tolvane::bench {

namespace {

// The better of two raw reads, one before and one after the program's: the
// server's caches are then as warm for the raw client as for the program.
template <class RawRead>
Timed fasterOf(RawRead&& read, Timed before)
{
    const Timed after = read();
    return after.seconds < before.seconds ? after : before;
}

int headers(const QStringList& args)
{
    const ServerOptions server = ServerOptions::parse(args);
    if (server.group.isEmpty()) {
        QTextStream(stderr) << "usage: tolvane-bench headers --host <h> --port <p> --group <g>\n";
        return 2;
    }
    const auto raw = [&] { return rawXover(server.host, server.port, server.group); };
    const Timed rawBefore = raw();

    BenchProgram program(server);
    program.subscribe(server.group);
    const double ingest = timed([&] { program->online.mnuNewHeaders_Click(); });
    const double peak = peakMegabytes();
    const qint64 stored = sql::scalar(program->databases.ArticlesDb(), QStringLiteral("SELECT count(*) FROM Articles")).toLongLong();
    const Timed rawBest = fasterOf(raw, rawBefore);

    QTextStream(stdout) << "overview lines from the server " << rawBest.lines << ", stored " << stored << '\n'
                        << QStringLiteral("headers: %1 lines, ingest %2 s, raw %3 s, ratio %4, peak %5 MB\n")
                               .arg(stored)
                               .arg(ingest, 0, 'f', 2)
                               .arg(rawBest.seconds, 0, 'f', 2)
                               .arg(ingest / rawBest.seconds, 0, 'f', 2)
                               .arg(peak, 0, 'f', 0);
    return stored == rawBest.lines ? 0 : 1;
}

int list(const QStringList& args)
{
    const ServerOptions server = ServerOptions::parse(args);
    const auto raw = [&] { return rawList(server.host, server.port); };
    const Timed rawBefore = raw();

    BenchProgram program(server);
    const double ingest = timed([&] { program->online.mnuNewList_Click(); });
    const qint64 stored = sql::scalar(program->databases.GroupsDb(), QStringLiteral("SELECT count(*) FROM NewsGroups")).toLongLong();
    const Timed rawBest = fasterOf(raw, rawBefore);

    QTextStream(stdout) << QStringLiteral("list: %1 groups, ingest %2 s, raw %3 s, ratio %4\n")
                               .arg(stored)
                               .arg(ingest, 0, 'f', 2)
                               .arg(rawBest.seconds, 0, 'f', 2)
                               .arg(ingest / rawBest.seconds, 0, 'f', 2);
    return stored == rawBest.lines ? 0 : 1;
}

const Registration headersBenchmark(QStringLiteral("headers"), headers);
const Registration listBenchmark(QStringLiteral("list"), list);

}  // namespace

}  // namespace tolvane::bench
