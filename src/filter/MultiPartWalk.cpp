#include "filter/MultiPartWalk.h"

#include "filter/SubjectFile.h"

namespace tolvane {

QList<MultiPartWalk::Row> MultiPartWalk::next(const Row& row)
{
    if (open_.isEmpty())
        return start(row);
    const qint64 k = open_.size() + 1;
    if (isNextPart(open_.last().subject, row.subject, k, total_)) {
        open_.append(row);
        if (k < total_)
            return {};
        QList<Row> complete;
        complete.swap(open_);
        return complete;
    }
    open_.clear();  // incomplete: its rows stay unmarked
    return start(row);
}

QList<MultiPartWalk::Row> MultiPartWalk::start(const Row& row)
{
    const auto number = partNumberOf(row.subject);
    if (!number)
        return {row};  // no part number: a single-part post
    if (number->part != 1)
        return {};  // a later part whose first part is missing
    if (number->total == 1)
        return {row};
    open_ = {row};
    total_ = number->total;
    return {};
}

}  // namespace tolvane
