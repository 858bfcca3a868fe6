/*
 * Each call fetches the binaries handle anew and runs one statement, so no query is kept between
 * calls.
 */
#include "db/BinaryStore.h"

#include "db/Sql.h"

namespace tolvane {

// The record of decoded files.
void BinaryStore::add(const QString& fileName, qint64 fileSize)
{
    // Bound values let a file name contain quotes.
    sql::exec(databases_.BinariesDb(), QStringLiteral("INSERT INTO Binaries (FileName, FileSize) VALUES (?, ?)"),
              {fileName, fileSize});
}

qint64 BinaryStore::count()
{
    return sql::value(databases_.BinariesDb(), QStringLiteral("SELECT count(*) FROM Binaries")).toLongLong();
}

}  // namespace tolvane
