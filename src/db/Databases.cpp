#include "db/Databases.h"

#include "base/ErrorMapping.h"
#include "base/Guard.h"
#include "db/BatchWriter.h"
#include "db/Sql.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>

namespace tolvane {

namespace {

// Text columns compare and index without regard to letter case. A primary
// index is a unique index on a column that may not be empty.
const char* const Schema[3][3] = {
    {"CREATE TABLE NewsGroups ("
     "NewsGroup VARCHAR(255) COLLATE NOCASE NOT NULL, "
     "DateAdded DATETIME, "
     "Subscribed BOOLEAN, "
     "FirstArticle INTEGER, "
     "LastArticle INTEGER, "
     "LastRetrieved INTEGER)",
     "CREATE UNIQUE INDEX NewsIndex ON NewsGroups (NewsGroup)", nullptr},
    {"CREATE TABLE Articles ("
     "NewsGroup VARCHAR(255) COLLATE NOCASE, "
     "DateRetrieved DATETIME, "
     "Subject VARCHAR(255) COLLATE NOCASE, "
     "PostedGroups VARCHAR(255) COLLATE NOCASE, "
     "PostedBy VARCHAR(100) COLLATE NOCASE, "
     "ArticleNumber INTEGER, "
     "Download VARCHAR(1) COLLATE NOCASE, "
     "Lines VARCHAR(10) COLLATE NOCASE, "
     "AllParts BOOLEAN, "
     "FileName VARCHAR(255) COLLATE NOCASE, "
     "ByteSize INTEGER, "
     "MessageID VARCHAR(250))",
     "CREATE INDEX FileIndex ON Articles (FileName)", "CREATE UNIQUE INDEX SubjectIndex ON Articles (Subject)"},
    {"CREATE TABLE Binaries ("
     "FileName VARCHAR(255) COLLATE NOCASE NOT NULL, "
     "FileSize INTEGER)",
     "CREATE UNIQUE INDEX BinaryIndex ON Binaries (FileName)", nullptr},
};

const char* const FileNames[3] = {"GROUPS.MDB", "ARTICLES.MDB", "BINARIES.MDB"};
const char* const TableNames[3] = {"NewsGroups", "Articles", "Binaries"};
const char* const HandleNames[3] = {"GroupsDb", "ArticlesDb", "BinariesDb"};

void openConfigured(QSqlDatabase& db)
{
    if (!db.open())
        throw sqlFailure(db.lastError());
    // WAL with normal sync: a committed batch survives a crash of the program,
    // and thousands of rows a second can be stored.
    sql::exec(db, QStringLiteral("PRAGMA journal_mode=WAL")).finish();
    sql::exec(db, QStringLiteral("PRAGMA synchronous=NORMAL")).finish();
    // The rows of long replies are written through a second connection: a write
    // of this one waits for its commit instead of failing at once.
    sql::exec(db, QStringLiteral("PRAGMA busy_timeout=5000")).finish();
}

QSqlDatabase openFile(const QString& connection, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    openConfigured(db);
    return db;
}

// A connection closed before is opened again as the same connection: the
// queries that models still hold on it stay valid objects (their reads ended
// at the close), where a connection made anew would have taken their driver.
void openAgainOrNew(QSqlDatabase& db, const QString& connection, const QString& path)
{
    if (db.isValid())
        openConfigured(db);
    else
        db = openFile(connection, path);
}

// The message-id came last to the Articles table: a file made before it gets
// the column at its end, where the statements of a Tolvane that knows no
// message-ids, which name their columns, never meet it.
void addMessageIdColumn(QSqlDatabase& db)
{
    const QString find = QStringLiteral("SELECT 1 FROM pragma_table_info('Articles') WHERE name = 'MessageID'");
    if (!sql::scalar(db, find).isValid())
        sql::exec(db, QStringLiteral("ALTER TABLE Articles ADD COLUMN MessageID VARCHAR(250)")).finish();
}

}  // namespace

Databases::Databases(QString programFolder) : programFolder_(std::move(programFolder)) {}

Databases::~Databases()
{
    for (QSqlDatabase* connections : {handles_, views_[0], views_[1], editors_}) {
        for (int f = Groups; f <= Binaries; ++f) {
            const QString name = connections[f].connectionName();
            connections[f] = QSqlDatabase();
            if (!name.isEmpty())
                QSqlDatabase::removeDatabase(name);
        }
    }
}

QSqlDatabase& Databases::editor(File file)
{
    QSqlDatabase& editor = editors_[file];
    if (!editor.isOpen()) {
        if (!handles_[file].isOpen())
            throw Failure(Err::General, QStringLiteral("%1 is not open.").arg(path(file)));
        openAgainOrNew(editor, connectionName(file) + QStringLiteral("-editor"), path(file));
    }
    return editor;
}

void Databases::addWriter(File file, BatchWriter& writer)
{
    QList<QPointer<BatchWriter>>& writers = writers_[file];
    writers.removeAll(nullptr);
    if (!writers.contains(&writer))
        writers.append(&writer);
}

void Databases::close(File file)
{
    writers_[file].removeAll(nullptr);
    for (BatchWriter* writer : std::as_const(writers_[file]))
        if (writer->isPrepared())
            throw Failure(Err::General, QStringLiteral("%1 is being written by an online operation.").arg(path(file)));
    for (BatchWriter* writer : std::as_const(writers_[file]))
        writer->closeConnection();
    // Closing a connection ends every read on it, also those of the models
    // that hold it: the engine then lets go of the file.
    for (QSqlDatabase* connection : {&views_[0][file], &views_[1][file], &editors_[file], &handles_[file]})
        connection->close();
}

void Databases::reopen(File file)
{
    openHandle(file);
}

void Databases::openHandle(File file)
{
    if (handles_[file].isOpen())
        return;
    // Opening a missing file would make an empty one without its table.
    if (!QFileInfo::exists(path(file)))
        throw Failure(Err::General, QStringLiteral("%1 is missing.").arg(path(file)));
    openAgainOrNew(handles_[file], connectionName(file), path(file));
    if (file == Articles)
        addMessageIdColumn(handles_[file]);
}

QSqlDatabase& Databases::view(File file, Reader reader)
{
    QSqlDatabase& view = views_[static_cast<int>(reader)][file];
    if (!view.isOpen()) {
        if (!handles_[file].isOpen())
            throw Failure(Err::General, QStringLiteral("%1 is not open.").arg(path(file)));
        const QString name = connectionName(file) + QStringLiteral("-view%1").arg(static_cast<int>(reader));
        openAgainOrNew(view, name, path(file));
    }
    return view;
}

QString Databases::fileName(File file)
{
    return QString::fromLatin1(FileNames[file]);
}

QString Databases::tableName(File file)
{
    return QString::fromLatin1(TableNames[file]);
}

QString Databases::path(File file) const
{
    return programFolder_ + u'/' + fileName(file);
}

bool Databases::groupsFileExists() const
{
    return QFileInfo::exists(path(Groups));
}

QString Databases::connectionName(File file) const
{
    // Several program instances live side by side in tests; each needs its own connections.
    return QString::fromLatin1(HandleNames[file]) + u'-' + QString::number(reinterpret_cast<quintptr>(this), 16);
}

void Databases::create(File file)
{
    // Built under a temporary name, so that a failed creation never leaves a
    // file without its table under the real name.
    const QString creating = path(file) + QStringLiteral(".creating");
    QFile::remove(creating);
    const QString connection = connectionName(file) + QStringLiteral("-create");
    {
        QSqlDatabase db = openFile(connection, creating);
        for (const char* statement : Schema[file])
            if (statement)
                sql::exec(db, QString::fromLatin1(statement));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!QFile::rename(creating, path(file))) {
        QFile::remove(creating);
        throw Failure(Err::General, QStringLiteral("Cannot create %1").arg(path(file)));
    }
}

void Databases::CreateNewDatabase(ErrorHandler& errors)
{
    Guard step(errors, QStringLiteral("Module: SharedCode (CreateNewDatabase)"));
    for (File file : {Groups, Articles, Binaries}) {
        if (QFileInfo::exists(path(file)))
            continue;  // an existing file is kept with its rows
        step([&] { create(file); });
    }
}

void Databases::open(ErrorHandler& errors, const QString& location)
{
    Guard step(errors, location);
    for (File file : {Groups, Articles, Binaries}) {
        step([&] { openHandle(file); });
    }
}

}  // namespace tolvane
