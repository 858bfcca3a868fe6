#pragma once

#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

namespace tolvane {

class BatchWriter;
class ErrorHandler;

// The three database files of the program folder and their open handles.
class Databases {
public:
    enum File { Groups, Articles, Binaries };
    // Views that stay open side by side, each on a connection of its own.
    enum class Reader { Grids, Dialog };

    explicit Databases(QString programFolder);
    ~Databases();
    Databases(const Databases&) = delete;
    Databases& operator=(const Databases&) = delete;

    // Makes every one of the three files that is missing; an existing file is never touched.
    void CreateNewDatabase(ErrorHandler& errors);
    // Opens the three files into their handles, for the whole run.
    void open(ErrorHandler& errors, const QString& location);

    bool groupsFileExists() const;
    QString path(File file) const;
    static QString fileName(File file);
    static QString tableName(File file);

    QSqlDatabase& GroupsDb() { return handles_[Groups]; }
    QSqlDatabase& ArticlesDb() { return handles_[Articles]; }
    QSqlDatabase& BinariesDb() { return handles_[Binaries]; }
    QSqlDatabase& handle(File file) { return handles_[file]; }
    // A second connection to the file for views that read lazily (the grids).
    // In WAL mode a connection that holds an unfinished read cannot write once
    // another connection has written; writes go through the handle, which then
    // never holds such a read. An unfinished read also holds the connection's
    // snapshot of the file, so a view that stays open (a dialog's lists) reads
    // through a connection apart from the one whose views are read again.
    QSqlDatabase& view(File file, Reader reader = Reader::Grids);
    // A connection of its own to the file for the data viewer's grid, which
    // reads lazily and writes what the user changes. Its model ends its read
    // before each write, so the write never meets an outdated snapshot.
    QSqlDatabase& editor(File file);

    // A writer with a connection of its own to `file` (a BatchWriter keeps its
    // connection between replies): it lets go of it whenever the file is closed.
    void addWriter(File file, BatchWriter& writer);

    bool isOpen(File file) const { return handles_[file].isOpen(); }
    // Lets go of the file everywhere in the program: the writers', the views'
    // and the editor's connections, and the handle, so that no connection to
    // it is left open. Fails, closing nothing, while a writer stores a reply.
    void close(File file);
    // Opens the handle again after close(); views and the editor open again
    // when they are next asked for.
    void reopen(File file);

private:
    QString connectionName(File file) const;
    void create(File file);
    void openHandle(File file);

    QString programFolder_;
    QSqlDatabase handles_[3];
    QSqlDatabase views_[2][3];  // by Reader, then File
    QSqlDatabase editors_[3];
    QList<QPointer<BatchWriter>> writers_[3];
};

}  // namespace tolvane
