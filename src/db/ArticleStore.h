#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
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
    // DateRetrieved, ByteSize, Subject, ArticleNumber, NewsGroup, Lines, and
    // MessageID (empty for none).
    // A subject stored already is passed over.
    void prepareHeaderWriter(BatchWriter& writer);

    // --- Flags: the filter's flagging, the flagged list and its commands ---

    // The rowids the table spans now; empty (last < first) for an empty table.
    struct RowidSpan {
        qint64 first = 1;
        qint64 last = 0;
    };
    RowidSpan rowidSpan();

    // Flags the rows that meet a condition, a span of rowids at a time; each
    // span is a transaction of its own, so that other writers get their turn
    // in between. The condition is made of fixed fragments only, with a ? for
    // each of `patterns` (LIKE patterns with the escape character \).
    class MatchFlagging {
    public:
        // Rows of first..last that meet the condition and were not flagged yet: flagged now.
        qint64 flag(qint64 first, qint64 last);

    private:
        friend class ArticleStore;
        MatchFlagging(QSqlQuery update, QStringList patterns);
        QSqlQuery update_;
        QStringList patterns_;
    };
    MatchFlagging flagMatches(const QString& condition, const QStringList& patterns);

    // The flagged rows in newsgroup and subject order.
    struct FlaggedRow {
        QString subject;
        QString newsGroup;
        qint64 articleNumber = 0;
        qint64 byteSize = 0;
        QDateTime retrieved;  // invalid when the row has no date
        QByteArray messageId;  // "<...>", or empty when the row has none
        QString postedBy;
        QString postedGroups;
    };
    // A row made flagged from a list of articles named by message-id (an NZB):
    // it has no article number.
    struct ListedRow {
        QString subject;
        QString newsGroup;
        QString postedGroups;
        QString postedBy;
        qint64 byteSize = 0;
        QByteArray messageId;
        QString fileName;
        bool allParts = false;
    };
    // Stores the rows of each post, one transaction for all; a subject stored
    // already is passed over. Gives, for each post, how many of its rows were stored.
    QList<qint64> addListedPosts(const QList<QList<ListedRow>>& posts);
    void forEachFlagged(const std::function<void(const FlaggedRow& row)>& row);
    QList<FlaggedRow> flaggedRows();
    // Each subject names one row (subjects are unique); one transaction for all.
    // Gives how many rows were there.
    qint64 deleteSubjects(const QStringList& subjects);
    void unflagSubjects(const QStringList& subjects);
    void unflagAll();

    // Maintenance purges.
    // Only the rows of `subjects` stay flagged; every other flagged row gets
    // the temporary mark 'T'. One transaction.
    void flagOnlySubjects(const QStringList& subjects);
    // Rows with the temporary mark are flagged again.
    void restoreTemporaryMarks();

    // The purges; each gives the number of rows it removed.
    qint64 removeAll();
    // Every row not flagged "Y", rows without a flag included.
    qint64 removeUnflagged();
    // The rows of multi-part posts whose parts are not all present.
    qint64 removeIncomplete();

    // The header clean-up. Each statement works on one slice of the rows, so
    // that a long clean-up can let the window run between statements.
    qint64 lastRowid();
    // The page cache of the articles handle, in the engine's terms (a negative
    // size counts KiB); returns the size it had. The naming rewrites the
    // file-name index all over, which a small cache reads and writes again and again.
    qint64 setCacheSize(qint64 size);
    // Deletes the rows up to `lastRowid` after `afterRowid` whose subject
    // `unwanted` holds to be unwanted (an empty subject for a Null one).
    qint64 deleteUnwantedSubjects(const std::function<bool(const QString& subject)>& unwanted, qint64 afterRowid,
                                  qint64 lastRowid);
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
