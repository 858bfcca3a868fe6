#pragma once

#include "base/PostSubject.h"  // partCount, the rows of a post

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>

// Reading what a news server sends and turning subjects into stored keys:
// plain functions of their text, with no connection and no database.
namespace tolvane {

// The three-digit code a reply line begins with, or -1. The code stands alone
// or is followed by a space; "2245" or "200\t" are no codes.
int replyNumber(QByteArrayView line);

// The overview fields: number, subject, author, date, message-id, references,
// bytes, lines. Further fields are left alone; false when the line has fewer.
bool overviewFields(QByteArrayView line, std::array<QByteArrayView, 8>& fields);

// A GROUP reply: "211 count first last group". The count is the server's
// estimate; a sparse group may have far fewer articles than last - first + 1.
// An empty group may say last < first.
struct GroupRange {
    qint64 count = 0;
    qint64 first = 0;
    qint64 last = 0;
    QByteArray name;
};
// Nothing when the line is no 211 reply, lacks a field, or a number is not
// plain digits that fit 64 bits.
std::optional<GroupRange> groupRange(QByteArrayView reply);

// Subjects are later quoted in SQL text and matched with * patterns, so "|",
// "*" and the apostrophe become blanks. So does every control character: the
// case-blind subject index compares only up to a NUL, and a tab (which an
// overview field cannot hold, but other sources can) would split the subject
// in the tab-separated lists it is later shown in.
QString StripSpecialChars(QString text);
// Every single digit before a slash gets a leading zero, so that parts sort as
// text: "Tree (1/12)" becomes "Tree (01/12)". A digit at the very start is left alone.
// A part number in brackets whose total has three to nine digits gets as many
// digits as the total: "(1/120)" becomes "(001/120)", "[10/250]" "[010/250]".
QString SortOrderFix(QString text);

// The longest stored subject, in UTF-16 units.
constexpr qsizetype SubjectLength = 255;
// The subject field of an overview line as it is stored: decoded, cleaned and
// cut to SubjectLength, in UTF-8.
QByteArray cleanSubject(QByteArrayView field);

// The value of a FILENAME= parameter in a header line (any letter case): the
// quoted text, or up to a semicolon or the end of the line when it is not
// quoted or its closing quote is missing. Nothing when the line holds no FILENAME=.
std::optional<QString> fileNameParameter(QStringView line);

// Whether a body line begins or ends a yEnc block (=ybegin, =yend; any letter
// case). Data inside a block never begins with "=y".
bool isYencBegin(QByteArrayView line);
bool isYencEnd(QByteArrayView line);
// The name= of a =ybegin line: it is the last parameter and runs to the end
// of the line, blanks and all (trimmed). Nothing when the line holds no name=.
std::optional<QString> yencNameParameter(QByteArrayView line);


}  // namespace tolvane
