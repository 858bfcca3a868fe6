#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <span>

namespace tolvane {

class BatchWriter;
class Databases;

// The statements on the Articles table.
class ArticleStore {
public:
    explicit ArticleStore(Databases& databases) : databases_(databases) {}

    qint64 count();
    // Prepares `writer` for the rows of an overview reply; each row adds
    // DateRetrieved, ByteSize, Subject, ArticleNumber, NewsGroup, Lines.
    // A subject stored already is passed over.
    void prepareHeaderWriter(BatchWriter& writer);

    // The header clean-up. Each statement works on one slice of the rows, so
    // that a long clean-up can let the window run between statements.
    qint64 lastRowid();
    // The page cache of the articles handle, in the engine's terms (a negative
    // size counts KiB); returns the size it had. The naming rewrites the
    // file-name index all over, which a small cache reads and writes again and again.
    qint64 setCacheSize(qint64 size);
    // Deletes the rows up to `lastRowid` after `afterRowid` whose subject is like
    // one of `patterns` (* any text, ? one character, letter case aside).
    qint64 deleteSubjectsLike(const QStringList& patterns, qint64 afterRowid, qint64 lastRowid);
    qint64 countWithoutFileName(qint64 lastRowid);
    // Gives up to `limit` rows up to `lastRowid` that have no file name the name
    // `nameOf` makes of their subject (an empty subject for a Null one).
    qint64 nameFiles(const std::function<QString(const QString& subject)>& nameOf, qint64 lastRowid, int limit);
    // The Binaries table of the binaries file, linked into the articles file.
    void attachBinaries();
    void detachBinaries();
    qint64 attachedBinariesLastRowid();
    // Deletes every row whose file name is one of the attached Binaries rows
    // up to `lastRowid` after `afterRowid`.
    qint64 deleteRecordedFiles(qint64 afterRowid, qint64 lastRowid);
    // The rows whose AllParts is not set, as they stand when the list is
    // made: startIncompleteList() makes it and returns its length,
    // incompleteRows() reads it in subject order after the subject `after`
    // (from the start without it).
    struct SubjectRow {
        qint64 rowid = 0;
        QString subject;
    };
    qint64 startIncompleteList();
    QList<SubjectRow> incompleteRows(const std::optional<QString>& after, int limit);
    void dropIncompleteList();
    // Rows judged complete are marked in rowid order after the walk, which
    // writes each page of the table once rather than once for every slice of
    // subjects. A row is kept as its rowid and a key of its subject, and is
    // marked only while it still has that subject: a rowid that a new row has
    // taken over meanwhile marks nothing.
    struct RowKey {
        qint64 rowid = 0;
        qint64 subjectKey = 0;
    };
    static RowKey keyOf(const SubjectRow& row);
    qint64 markAllParts(std::span<const RowKey> rows);

private:
    Databases& databases_;
};

}  // namespace tolvane
