// tolvane-bench <benchmark> [options]: measures the download road against a
// real news server and prints each figure beside its limit.
#include "bench/Benchmarks.h"

#include <QCoreApplication>
#include <QTextStream>

#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    const auto& all = tolvane::bench::benchmarks();
    if (args.isEmpty() || !all.contains(args.first())) {
        err << "usage: tolvane-bench <benchmark> [options]\nbenchmarks:";
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            err << ' ' << it.key();
        err << '\n';
        return 2;
    }
    const QString name = args.takeFirst();
    // A failure of the benchmark itself (no server, a full disk) ends it with a message, not a crash.
    try {
        return all.value(name)(args);
    } catch (const std::exception& e) {
        err << "tolvane-bench: " << e.what() << '\n';
        return 1;
    }
}
