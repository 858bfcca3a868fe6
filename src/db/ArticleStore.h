#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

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

    // --- Body retrieval: the flagged rows it walks, the marks of a selective retrieval, the fetched rows ---

    struct FlaggedRow {
        QString subject;
        QString newsGroup;
        qint64 articleNumber = 0;
        qint64 byteSize = 0;
    };
    // Every row flagged for download ('Y'), in newsgroup and subject order.
    QList<FlaggedRow> flaggedRows();
    // Only the rows of `subjects` stay flagged; every other flagged row gets
    // the temporary mark 'T'. One transaction.
    void flagOnlySubjects(const QStringList& subjects);
    // Rows with the temporary mark are flagged again.
    void restoreTemporaryMarks();
    // Deletes the rows of a fetched post, one per subject, in one transaction;
    // gives how many were there.
    qint64 deleteFetched(const QStringList& subjects);

private:
    Databases& databases_;
};

}  // namespace tolvane
