#include "bench/Benchmarks.h"

namespace tolvane::bench {

QMap<QString, Benchmark>& benchmarks()
{
    static QMap<QString, Benchmark> all;
    return all;
}

}  // namespace tolvane::bench
