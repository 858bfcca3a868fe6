#pragma once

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

    // Maintenance purges.
    void removeAll();
    // Every row not flagged "Y", rows without a flag included.
    void removeUnflagged();
    // The rows of multi-part posts whose parts are not all present.
    void removeIncomplete();

private:
    Databases& databases_;
};

}  // namespace tolvane
