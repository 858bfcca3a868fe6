#pragma once

#include <QList>
#include <QString>

namespace tolvane {

// Judges the unmarked headers, given one at a time in subject order, as the
// multi-part sensing walks them: a single-part post is complete at once; a
// multi-part post is complete when its first part (part number 1/m) is followed
// directly by parts 2/m, 3/m ... m/m, each sharing its beginning with the part
// before it. A row that breaks a post is judged again as a start of its own.
// A later part with no first part before it is left unmarked.
class MultiPartWalk {
public:
    struct Row {
        qint64 id = 0;
        QString subject;
    };

    // Takes the next row; returns the rows now judged complete.
    QList<Row> next(const Row& row);
    // No more rows: a post still open lacks parts and stays unmarked.
    void finish() { open_.clear(); }

private:
    QList<Row> start(const Row& row);

    QList<Row> open_;   // the parts of the post being read, first part first
    qint64 total_ = 0;  // m of the open post
};

}  // namespace tolvane
