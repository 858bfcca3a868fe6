#pragma once

#include <QtGlobal>

namespace tolvane {

class Databases;

// The statements on the Articles table.
class ArticleStore {
public:
    explicit ArticleStore(Databases& databases) : databases_(databases) {}

    qint64 count();

private:
    Databases& databases_;
};

}  // namespace tolvane
