#pragma once

#include <QSqlDatabase>
#include <QString>

namespace tolvane {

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

private:
    QString connectionName(File file) const;
    void create(File file);

    QString programFolder_;
    QSqlDatabase handles_[3];
    QSqlDatabase views_[2][3];  // by Reader, then File
};

}  // namespace tolvane
