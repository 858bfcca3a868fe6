#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// What a subject announces: the file it names and the part of a post it is.
// Plain functions of the text, with no database.
namespace tolvane {

enum class SubjectFileMode : qint16 {
    Cleanup = 0,        // a subject without a known extension names " "
    BodyRetrieval = 1,  // ... names "file<N>.tmp", N the body counter
};

// The file name a subject announces, upper-cased: the text from the last
// delimiter before the first known extension (the extension captions in index
// order; the first caption found decides) up to the end of that extension. A
// blank delimits; so does a "[" with no blank after it, and a "(" with no blank
// and no "[" after it; with no delimiter the name starts the subject. An
// opening bracket or quote that the name then begins with is left out.
// The name is text from the network: whoever makes a path of it reduces it to
// a plain file name first.
QString ParseSubjectFile(SubjectFileMode mode, const QString& subject, qint64 bodyCounter = 0);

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

// The subject's last part number: where a subject numbers both the files of a
// set and the parts of each file ("[01/10] CAT.JPG (02/03)"), the part number
// comes last.
std::optional<PartNumber> partNumberOf(QStringView subject);

// Whether `candidate` is part k of m of the post whose part k - 1 is
// `previous`: its part number is k/m and the text before it is that of the
// previous part (letter case aside). When either subject holds more than one
// number, the text after the part number must agree too, so that the next file
// of a numbered set is not taken for the next part of this one.
bool isNextPart(QStringView previous, QStringView candidate, qint64 k, qint64 m);

}  // namespace tolvane
