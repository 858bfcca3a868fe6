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

private:
    Databases& databases_;
};

}  // namespace tolvane
