#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

// What a subject says about the post it belongs to: which part it is, and the
// file a yEnc subject names. Plain functions of the text; both the multi-part
// sensing and the body retrieval read posts by them, so that both take the
// same rows for one post.
namespace tolvane {

// A part number k/m in a subject: digits, a slash, digits, with no digit
// directly before or after (so "12/12" holds no "2/12"), leading zeros allowed
// (a stored "02/03" is part 2 of 3). Pairs that cannot count parts (a 0, a k
// above m, more than nine digits) are no part numbers.
struct PartNumber {
    qint64 part = 0;           // k
    qint64 total = 0;          // m
    qsizetype start = 0;       // where the digits of k begin
    qsizetype end = 0;         // just after the digits of m
    int numbersInSubject = 0;  // how many part numbers the subject holds
};

// A subject in the yEnc form: a quoted file name followed by the word yEnc,
// as in `My holiday "beach.jpg" yEnc (1/3)` or, for the second file of a set
// of five, `[2/5] - "beach02.jpg" yEnc (1/3)`.
struct YencSubject {
    qsizetype nameStart = 0;  // just after the opening quote
    qsizetype nameEnd = 0;    // at the closing quote
    qsizetype wordEnd = 0;    // just after "yEnc"
};
// The first closing quote that only blanks part from a following word yEnc
// (any letter case) closes the name. The name opens at the nearest quote
// before it that begins a word and leaves the quotes between them in pairs,
// so that `"my "best" cat.jpg" yEnc` names `my "best" cat.jpg` and
// `"Set" - "cat.jpg" yEnc` names `cat.jpg`.
std::optional<YencSubject> yencSubjectOf(QStringView subject);

// The file a yEnc subject names, as a plain file name in the letter case
// posted; empty when the subject is not in the yEnc form or names nothing.
QString yencFileName(QStringView subject);

// The part a subject is. In the yEnc form it is the (i/m) right after the
// word yEnc (blanks allowed around the numbers), or else the first part
// number after that word, and nothing else: a file number [k/n] before the
// name never counts, and neither does a yEnc subject without (i/m), nor an
// (0/m) introduction. Otherwise it is the subject's last
// part number, since where a subject numbers both the files of a set and the
// parts of each file ("[01/10] CAT.JPG (02/03)") the part number comes last.
std::optional<PartNumber> partNumberOf(QStringView subject);

// How many rows the post takes whose first row has `subject`: m when it is
// part 1 of m, else 1 (a single part, or a row that starts no post).
int partCount(QStringView subject);

// Whether `candidate` is part k of m of the post whose part k - 1 is
// `previous`: its part number is k/m and the text before it is that of the
// previous part (letter case aside). When either subject holds more than one
// number, the text after the part number must agree too, so that the next file
// of a numbered set is not taken for the next part of this one.
bool isNextPart(QStringView previous, QStringView candidate, qint64 k, qint64 m);

// The rows from `first` (of `count`) that make one post: row `first`, part k
// of m, with the rows after it that are its later parts in turn;
// `joins(i)` says whether row i may be part of row first's post at all (of
// the same group), each later part by the rule of isNextPart. A part that is not there leaves a gap, counted in
// partsMissing, rather than splitting the post.
struct PostSpan {
    qsizetype rows = 1;
    qint64 partsMissing = 0;  // of the m parts its first row counts
};
PostSpan postAt(qsizetype first, qsizetype count, const std::function<QStringView(qsizetype row)>& subjectOf,
                const std::function<bool(qsizetype row)>& joins);

}  // namespace tolvane
