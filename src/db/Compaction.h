#pragma once

#include "db/Databases.h"

#include <QString>
#include <functional>

namespace tolvane {

// The steps of a compaction, in the order they run.
enum class CompactionStep {
    CloseFile,    // every connection to the file lets go of it
    WriteCopy,    // VACUUM INTO the work file, which is then flushed to the disk
    KeepBackup,   // the file as it was, kept under its backup name
    ReplaceFile,  // the work file renamed to the file's name, replacing it in one move
    Reopen,       // the handle opened on the compacted file, its rows counted
    DeleteBackup,
};

// Replaces `file` by a compacted copy of itself and opens it again.
//
// Whatever fails, the file as it was stays (or is put back) under its name and
// is opened again, no work file or backup is left in the folder, and the
// failure is thrown. At no moment is there no complete file under the name:
// the copy replaces the file in one rename, so a crash midway leaves either the
// old or the new file. Work files of an interrupted run are removed first.
//
// `beforeStep`, when given, runs before each step; a test makes that step fail
// by throwing from it.
void compactFile(Databases& databases, Databases::File file,
                 const std::function<void(CompactionStep)>& beforeStep = {});

// The work files in the program folder.
QString compactedCopyName(Databases::File file);  // GrpNew.MDB, ArtNew.MDB, BinNew.MDB
QString backupName(Databases::File file);         // GROUPS.BAK, ARTICLES.BAK, BINARIES.BAK

}  // namespace tolvane
