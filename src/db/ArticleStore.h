#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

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
    };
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

    void removeAll();
    // Every row not flagged "Y", rows without a flag included.
    void removeUnflagged();
    // The rows of multi-part posts whose parts are not all present.
    void removeIncomplete();

private:
    Databases& databases_;
};

}  // namespace tolvane
