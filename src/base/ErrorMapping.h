#pragma once

#include "base/Failure.h"

#include <QAbstractSocket>
#include <QFileDevice>

class QSqlError;

namespace tolvane {

// The one place where engine, file and socket errors become error numbers.
Failure sqlFailure(const QSqlError& error);
// An SQLite result code (primary or extended), as the engine's own API gives it.
Failure sqliteFailure(int code, const QString& text);
Failure fileFailure(const QFileDevice& file);
Failure socketFailure(QAbstractSocket::SocketError error, const QString& description);

}  // namespace tolvane
