#pragma once

#include <QString>
#include <optional>

namespace tolvane {

// The names of a par2 set's files: its index "<base>.par2" and its recovery
// volumes "<base>.volNN+MM.par2", where MM is the number of recovery blocks
// the volume holds ("-" in place of "+" and any letter case pass too).
struct RecoveryVolume {
    QString base;
    qint64 firstBlock = 0;
    qint64 blocks = 0;
};

std::optional<RecoveryVolume> recoveryVolumeOf(const QString& fileName);
// The base of an index name: "<base>.par2" that is no recovery volume.
std::optional<QString> indexBaseOf(const QString& fileName);
// Whether two bases name one set.
bool sameBase(const QString& a, const QString& b);

}  // namespace tolvane
