// par2: a par2 set fetched from a group, its recovery volumes held; the set's
// verify asks for blocks, the volumes that give them are fetched, the damaged
// files go back under their names, par2 repairs them and they are recorded.
// par2's own runs are timed by a wrapper around it; Tolvane's part is the rest
// of the time after the first retrieval.
#include "bench/BenchProgram.h"
#include "bench/Benchmarks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>

namespace tolvane::bench {

namespace {

constexpr double MB = 1 << 20;

// A par2 that notes how long each run took, in nanoseconds, after its command.
QString timingWrapper(const QString& folder, const QString& log)
{
    // The path stays empty if the script can't be created; the caller passes it on as the tool's
    // program without checking it.
    const QString path = folder + QStringLiteral("/par2-timed");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Each run appends one line to the log, its first argument and then its nanoseconds, such as
    // "verify 1500000000". par2's exit code is saved before echo can overwrite it and is handed
    // back, so the program sees the same result as without the wrapper.
    file.write("#!/bin/sh\nstart=$(date +%s%N)\npar2 \"$@\"\nrc=$?\n"
               "echo \"$1 $(($(date +%s%N) - start))\" >> '"
               + log.toUtf8() + "'\nexit $rc\n");
    // Closing writes out the buffered text. It also has to come before the first run, as Linux
    // won't execute a file that is still open for writing.
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    return path;
}

// The seconds of the par2 runs of each command.
QMap<QString, double> par2Seconds(const QString& log)
{
    // A log that can't be opened, as when par2 never ran, gives an empty map.
    QMap<QString, double> seconds;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return seconds;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The newline at the end of the log leaves an empty last piece with one field, which is
        // skipped here. Runs of the same command add up: 1500000000 and 500000000 after "verify"
        // give 2.0 seconds.
        if (fields.size() == 2)
            seconds[QString::fromUtf8(fields[0])] += fields[1].toDouble() / 1e9;
    }
    return seconds;
}

// Counts only the files directly in the folder, not those in subfolders; no match gives 0.
qint64 folderBytes(const QString& folder, const QString& pattern)
{
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList({pattern}, QDir::Files))
        bytes += file.size();
    return bytes;
}

// Returns 2 for bad usage, 0 when exactly one set was repaired and 1 otherwise.
int par2(const QStringList& args)
{
    const ServerOptions server = ServerOptions::parse(args);
    const qsizetype at = args.indexOf(QLatin1String("--out"));
    // An --out with nothing after it counts as missing and leads to the usage text.
    const QString out = at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    if (server.group.isEmpty() || out.isEmpty()) {
        QTextStream(stderr) << "usage: tolvane-bench par2 --host <h> --port <p> --group <g> --out <dir>\n";
        return 2;
    }
    // Whatever was in the folder is deleted. Files from an earlier run would otherwise be counted
    // in the sizes and volumes below.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    // Holds the wrapper and its log, so it must outlive each par2 run and the reading of the log;
    // it is removed when the function ends.
    QTemporaryDir scratch;
    const QString log = scratch.path() + QStringLiteral("/par2-times");
    BenchProgram program(server);
    program->repair.tool.program = timingWrapper(scratch.path(), log);
    program.flagWholeGroup(server.group);
    program->settings.BinaryFileLoc = out;
    program->settings.BinarySubFolder = QStringLiteral("0");
    program->options.setChecked(Options::AutoDecode, true);

    // Used for the first retrieval and again for each round that the repair asks for.
    const auto retrieve = [&] {
        if (!program->online.connectOnDemand(&StatusModel::setArticleStatus))
            return program->online.notConnected();
        return program->bodies.GetBodies();
    };
    Outcome outcome;
    const double first = timed([&] { outcome = retrieve(); });
    const std::vector<PlannedPost> held = program->bodies.heldPosts();
    double fetching = 0;
    const double after = timed([&] {
        program->repair.afterRetrieval(outcome, held, [&] {
            Outcome round;
            // Rounds add up here, and their time is also inside `after`.
            fetching += timed([&] { round = retrieve(); });
            return round;
        });
    });
    const QMap<QString, double> par2 = par2Seconds(log);
    // A command that never ran gives 0.
    const double verify = par2.value(QStringLiteral("verify"));
    const double repair = par2.value(QStringLiteral("repair"));
    // Fetching the volumes stays in this figure: 12 s after the first retrieval with 3 s verify
    // and 7 s repair leaves 2 s, a ratio of 0.286.
    const double tolvane = after - verify - repair;
    const qint64 volumesFetched = QDir(out).entryList({QStringLiteral("*.vol*.par2")}, QDir::Files).size();

    QTextStream(stdout) << QStringLiteral(
                               "first retrieval %1 s (%2 MB), volumes fetched %3 of %4 in %5 s, verify %6 s, "
                               "sets repaired %7, unrepairable %8, rows left %9, peak memory %10 MB\n")
                               .arg(first, 0, 'f', 2)
                               .arg(folderBytes(out, QStringLiteral("*")) / MB, 0, 'f', 0)
                               .arg(volumesFetched)
                               .arg(volumesFetched + outcome.counts.volumesHeld)
                               .arg(fetching, 0, 'f', 2)
                               .arg(verify, 0, 'f', 2)
                               .arg(outcome.counts.setsRepaired)
                               .arg(outcome.counts.setsUnrepairable)
                               .arg(program->articles.count())
                               .arg(peakMegabytes(), 0, 'f', 0)
                        << QStringLiteral("par2: %1 MB set, repair %2 s, tolvane %3 s, ratio %4\n")
                               .arg(folderBytes(out, QStringLiteral("*.bin")) / MB, 0, 'f', 0)
                               .arg(repair, 0, 'f', 2)
                               .arg(tolvane, 0, 'f', 2)
                               .arg(repair > 0 ? tolvane / repair : 0, 0, 'f', 3);
    return outcome.counts.setsRepaired == 1 ? 0 : 1;
}

const Registration par2Benchmark(QStringLiteral("par2"), par2);

}  // namespace

}  // namespace tolvane::bench
