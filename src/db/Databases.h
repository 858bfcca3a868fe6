#pragma once

#include <QSqlDatabase>
#include <QString>

namespace tolvane {

class ErrorHandler;

// The three database files of the program folder and their open handles.
class Databases {
public:
    enum File { Groups, Articles, Binaries };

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

private:
    QString connectionName(File file) const;
    void create(File file);

    QString programFolder_;
    QSqlDatabase handles_[3];
};

}  // namespace tolvane
