#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QStringList>
#include <functional>

namespace tolvane::bench {

using Benchmark = std::function<int(const QStringList& args)>;

// Every benchmark registers itself here under its subcommand name.
QMap<QString, Benchmark>& benchmarks();

struct Registration {
    Registration(const QString& name, Benchmark run) { benchmarks().insert(name, std::move(run)); }
};

// The seconds `work` takes.
template <class Work>
double timed(Work&& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

}  // namespace tolvane::bench
