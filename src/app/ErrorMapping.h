#pragma once

#include "app/Failure.h"

#include <QAbstractSocket>
#include <QFileDevice>

class QSqlError;

namespace tolvane {

// The one place where engine, file and socket errors become error numbers.
Failure sqlFailure(const QSqlError& error);
Failure fileFailure(const QFileDevice& file);
Failure socketFailure(QAbstractSocket::SocketError error, const QString& description);

}  // namespace tolvane
