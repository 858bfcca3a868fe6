#include "db/Compaction.h"

#include "base/ErrorMapping.h"
#include "db/Sql.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

namespace {

const char* const CopyNames[3] = {"GrpNew.MDB", "ArtNew.MDB", "BinNew.MDB"};
const char* const BackupNames[3] = {"GROUPS.BAK", "ARTICLES.BAK", "BINARIES.BAK"};

// A busy file (another program writing to it) is waited for this long, then the compaction fails.
constexpr const char* BusyTimeout = "QSQLITE_BUSY_TIMEOUT=5000";

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

Failure systemFailure(const QString& what, int error)
{
    const QString text = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return Failure(error == ENOSPC || error == EDQUOT ? Err::DiskFull : Err::General, text);
}

// A database file and what the engine keeps beside it.
void removeWithCompanions(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// VACUUM INTO writes without flushing: the copy must be on the disk before it replaces the file.
void flushToDisk(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw systemFailure(QStringLiteral("Cannot open %1").arg(path), errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0)
        throw systemFailure(QStringLiteral("Cannot write %1 to the disk").arg(path), error);
}

// So that a rename survives a crash; a folder that cannot be flushed only loses that.
void flushFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the compacted copy through a connection of its own, the file being
// closed everywhere else; gives the rows of the table, for the check afterwards.
qint64 writeCompactedCopy(const QString& path, const QString& copy, const QString& table)
{
    const QString connection = QStringLiteral("compaction-") + path;
    qint64 rows = 0;
    bool inUse = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QString::fromLatin1(BusyTimeout));
        try {
            if (!db.open())
                throw sqlFailure(db.lastError());
            // The table's name is one of the three fixed names, never a value from outside.
            rows = sql::value(db, QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
            sql::exec(db, QStringLiteral("VACUUM INTO ?"), {copy}).finish();
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            throw;
        }
        db.close();
        // The last connection to close takes the write-ahead log along; one that
        // stays means another connection (another program) still has the file.
        inUse = QFileInfo::exists(path + QStringLiteral("-wal"));
    }
    QSqlDatabase::removeDatabase(connection);
    if (inUse)
        throw Failure(Err::General, QStringLiteral("%1 is in use by another program.").arg(path));
    flushToDisk(copy);
    return rows;
}

// The file as it is, under the backup's name: a second name for the same data
// where the file system allows it, else a copy.
void keepBackup(const QString& path, const QString& backup)
{
    if (::link(native(path).constData(), native(backup).constData()) == 0)
        return;
    QFile file(path);
    if (!file.copy(backup)) {
        const Failure failure = fileFailure(file);
        QFile::remove(backup);
        throw failure;
    }
}

// One move: the name always holds a whole file, the old one or the new one.
void replaceFile(const QString& replacement, const QString& path)
{
    if (::rename(native(replacement).constData(), native(path).constData()) != 0)
        throw systemFailure(QStringLiteral("Cannot rename %1 to %2").arg(replacement, path), errno);
}

class Compaction {
public:
    Compaction(Databases& databases, Databases::File file, const std::function<void(CompactionStep)>& beforeStep)
        : databases_(databases),
          file_(file),
          beforeStep_(beforeStep),
          path_(databases.path(file)),
          folder_(QFileInfo(path_).absolutePath()),
          copy_(folder_ + u'/' + compactedCopyName(file)),
          backup_(folder_ + u'/' + backupName(file)),
          table_(Databases::tableName(file))
    {
    }

    void run()
    {
        if (!QFileInfo::exists(path_))
            throw Failure(Err::General, QStringLiteral("%1 is missing.").arg(path_));
        try {
            step(CompactionStep::CloseFile);
            databases_.close(file_);

            step(CompactionStep::WriteCopy);
            // Left by an interrupted run; the file under its name is whole.
            removeWithCompanions(copy_);
            QFile::remove(backup_);
            const qint64 rows = writeCompactedCopy(path_, copy_, table_);

            step(CompactionStep::KeepBackup);
            keepBackup(path_, backup_);
            backedUp_ = true;

            step(CompactionStep::ReplaceFile);
            replaceFile(copy_, path_);
            replaced_ = true;
            flushFolder(folder_);

            step(CompactionStep::Reopen);
            databases_.reopen(file_);
            const qint64 stored =
                sql::value(databases_.handle(file_), QStringLiteral("SELECT COUNT(*) FROM ") + table_).toLongLong();
            if (stored != rows)
                throw Failure(Err::General, QStringLiteral("The compacted copy of %1 holds %2 rows instead of %3.")
                                                .arg(path_)
                                                .arg(stored)
                                                .arg(rows));

            step(CompactionStep::DeleteBackup);
            if (!QFile::remove(backup_) && QFileInfo::exists(backup_))
                throw Failure(Err::General, QStringLiteral("Cannot delete %1").arg(backup_));
        } catch (...) {
            putBack();
            throw;
        }
    }

private:
    void step(CompactionStep next)
    {
        if (beforeStep_)
            beforeStep_(next);
    }

    // The file as it was under its name, opened again, and no work file left.
    void putBack()
    {
        if (replaced_) {
            try {
                databases_.close(file_);
            } catch (const Failure&) {
                // Nothing else writes to the file while it is compacted; its handle is let go below regardless.
            }
            if (::rename(native(backup_).constData(), native(path_).constData()) != 0) {
                const int error = errno;
                databases_.reopen(file_);  // the compacted copy is whole too
                throw systemFailure(QStringLiteral("Cannot put %1 back as %2").arg(backup_, path_), error);
            }
            flushFolder(folder_);
        } else if (backedUp_) {
            QFile::remove(backup_);
        }
        removeWithCompanions(copy_);
        databases_.reopen(file_);
    }

    Databases& databases_;
    Databases::File file_;
    const std::function<void(CompactionStep)>& beforeStep_;
    const QString path_;
    const QString folder_;
    const QString copy_;
    const QString backup_;
    const QString table_;
    bool backedUp_ = false;
    bool replaced_ = false;
};

}  // namespace

QString compactedCopyName(Databases::File file)
{
    return QString::fromLatin1(CopyNames[file]);
}

QString backupName(Databases::File file)
{
    return QString::fromLatin1(BackupNames[file]);
}

void compactFile(Databases& databases, Databases::File file, const std::function<void(CompactionStep)>& beforeStep)
{
    Compaction(databases, file, beforeStep).run();
}

}  // namespace tolvane
