#include "base/ErrorMapping.h"

#include <QSqlError>
#include <QStorageInfo>
#include <QFileInfo>

#include <cerrno>

namespace tolvane {

namespace {
// SQLite result codes (primary and extended) as the Qt driver reports them.
constexpr int SqliteFull = 13;
constexpr int SqliteConstraint = 19;
constexpr int SqliteConstraintPrimaryKey = 1555;
constexpr int SqliteConstraintUnique = 2067;
constexpr int SqliteIoErrWrite = 778;
}  // namespace

Failure sqlFailure(const QSqlError& error)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    return isNumber ? sqliteFailure(code, error.text()) : Failure(Err::General, error.text());
}

Failure sqliteFailure(int code, const QString& text)
{
    if (code == SqliteConstraintUnique || code == SqliteConstraintPrimaryKey)
        return Failure(Err::DuplicateKey, text);
    if (code == SqliteConstraint && text.contains(QLatin1String("UNIQUE constraint failed")))
        return Failure(Err::DuplicateKey, text);
    if ((code & 0xff) == SqliteFull || code == SqliteIoErrWrite)
        return Failure(Err::DiskFull, text);
    return Failure(Err::General, text);
}

Failure fileFailure(const QFileDevice& file)
{
    const QString text = file.errorString();
    if (errno == ENOSPC || errno == EDQUOT)
        return Failure(Err::DiskFull, text);
    if (file.error() == QFileDevice::WriteError || file.error() == QFileDevice::ResourceError) {
        // Qt does not keep errno; a write that fails on a volume with no room left is a full disk.
        const QStorageInfo volume(QFileInfo(file.fileName()).absolutePath());
        if (volume.isValid() && volume.bytesAvailable() == 0)
            return Failure(Err::DiskFull, text);
    }
    return Failure(Err::General, text);
}

Failure socketFailure(QAbstractSocket::SocketError error, const QString& description)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return Failure(Err::ConnectionRefused, description);
    case QAbstractSocket::HostNotFoundError:
        return Failure(Err::HostNotFound, description);
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        return Failure(Err::NetworkUnreachable, description);
    case QAbstractSocket::TemporaryError:
        return Failure(Err::HostLookupFailed, description);
    case QAbstractSocket::RemoteHostClosedError:
        return Failure(Err::ConnectionClosed, description);
    default:
        return Failure(Err::General, description);
    }
}

}  // namespace tolvane
