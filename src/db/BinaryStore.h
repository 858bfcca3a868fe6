#pragma once

#include "db/Databases.h"

#include <QString>

namespace tolvane {

// The statements on the Binaries table, through the binaries handle.
class BinaryStore {
public:
    explicit BinaryStore(Databases& databases) : databases_(databases) {}

    // The record of decoded files.
    // A name already recorded, in any letter case, fails as a duplicate key
    // and the first record stays.
    void add(const QString& fileName, qint64 fileSize);
    qint64 count();

private:
    Databases& databases_;
};

}  // namespace tolvane
