#pragma once

#include <QObject>

namespace tolvane {

// Tells the windows that stored data changed under them.
class Notifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The NewsGroups table changed (list retrieval, catch-up, header retrieval):
    // the newsgroup grids bind themselves if they never were, then refresh.
    void newsGroupsChanged();
    // The Articles table changed: the article count is shown anew.
    void articlesChanged();
    // Flags were set or cleared, or flagged rows removed: the flagged list is filled anew.
    void flagsChanged();
};

}  // namespace tolvane
