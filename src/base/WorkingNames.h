#pragma once

#include <QString>
#include <optional>

// The names of body retrieval's working files in the data folder: in<N>.uue
// holds a post's data lines, in<N>.hdr beside it the announced file name, the
// group and the subject.
namespace tolvane::working {

QString dataName(int seq);    // in12.uue
QString headerName(int seq);  // in12.hdr
// The header file that pairs with a data file: in12.uue pairs with in12.hdr.
QString headerNameOf(const QString& dataName);
// The stand-in file name of a post that announces none: file12.tmp.
QString standInName(int seq);
// The stand-in for the post of a data file: in12.uue gives file12.tmp; a
// name that is not in<N>.uue gives file.tmp.
QString standInNameOf(const QString& dataName);
// N of in<N>.uue; none for any other name.
std::optional<int> numberOf(const QString& dataName);
// The highest N of the entries in<N>.* in `folder` (any kind of entry, links
// too, counts as taken); 0 when there is none.
int highestNumber(const QString& folder);

}  // namespace tolvane::working
