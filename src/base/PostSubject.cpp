#include "base/PostSubject.h"

#include "base/FileNames.h"

#include <QList>

namespace tolvane {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The value of a run of digits; nothing when it has more than nine significant digits.
std::optional<qint64> valueOf(QStringView digits)
{
    qsizetype first = 0;
    while (first < digits.size() - 1 && digits[first] == u'0')
        ++first;
    if (digits.size() - first > 9)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = first; i < digits.size(); ++i)
        value = value * 10 + (digits[i].unicode() - u'0');
    return value;
}

// A pair of digit runs k and m as a part number, when they can count parts.
std::optional<PartNumber> pairOf(QStringView subject, qsizetype kStart, qsizetype kEnd, qsizetype mStart,
                                 qsizetype mEnd)
{
    const auto k = valueOf(subject.sliced(kStart, kEnd - kStart));
    const auto m = valueOf(subject.sliced(mStart, mEnd - mStart));
    if (!k || !m || *k < 1 || *k > *m)
        return std::nullopt;
    return PartNumber{*k, *m, kStart, mEnd, 0};
}

// Every part number the subject holds, digits, slash and digits side by side.
QList<PartNumber> plainPartNumbers(QStringView subject)
{
    QList<PartNumber> found;
    for (qsizetype slash = subject.indexOf(u'/'); slash >= 0; slash = subject.indexOf(u'/', slash + 1)) {
        qsizetype start = slash;
        while (start > 0 && isDigit(subject[start - 1]))
            --start;
        qsizetype end = slash + 1;
        while (end < subject.size() && isDigit(subject[end]))
            ++end;
        if (start == slash || end == slash + 1)
            continue;
        if (const auto number = pairOf(subject, start, slash, slash + 1, end))
            found.append(*number);
    }
    return found;
}

qsizetype skipBlanks(QStringView text, qsizetype at)
{
    while (at < text.size() && text[at] == u' ')
        ++at;
    return at;
}

qsizetype skipDigits(QStringView text, qsizetype at)
{
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at;
}

// The (i/m) that follows the word yEnc at `at`: "(1/3)", " ( 1 / 3 )", or without brackets.
std::optional<PartNumber> yencPartAt(QStringView subject, qsizetype at)
{
    at = skipBlanks(subject, at);
    if (at < subject.size() && subject[at] == u'(')
        at = skipBlanks(subject, at + 1);
    const qsizetype kStart = at;
    const qsizetype kEnd = skipDigits(subject, kStart);
    if (kEnd == kStart)
        return std::nullopt;
    at = skipBlanks(subject, kEnd);
    if (at >= subject.size() || subject[at] != u'/')
        return std::nullopt;
    const qsizetype mStart = skipBlanks(subject, at + 1);
    const qsizetype mEnd = skipDigits(subject, mStart);
    if (mEnd == mStart)
        return std::nullopt;
    return pairOf(subject, kStart, kEnd, mStart, mEnd);
}

bool beginsWord(QStringView text, qsizetype at)
{
    return at == 0 || !text[at - 1].isLetterOrNumber();
}

}  // namespace

std::optional<YencSubject> yencSubjectOf(QStringView subject)
{
    static constexpr QLatin1StringView word("yenc");
    for (qsizetype close = subject.indexOf(u'"'); close >= 0; close = subject.indexOf(u'"', close + 1)) {
        const qsizetype at = skipBlanks(subject, close + 1);
        if (subject.size() - at < word.size() || subject.sliced(at, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype wordEnd = at + word.size();
        if (wordEnd < subject.size() && subject[wordEnd].isLetterOrNumber())
            continue;  // "yEncoded" is another word
        // The opening quote: the nearest one that begins a word with the
        // quotes after it paired; failing that the nearest that begins a
        // word; failing that the nearest of all.
        qsizetype open = -1;
        qsizetype wordBeginning = -1;
        qsizetype nearest = -1;
        int between = 0;
        for (qsizetype q = close - 1; q >= 0; --q) {
            if (subject[q] != u'"')
                continue;
            if (nearest < 0)
                nearest = q;
            if (beginsWord(subject, q)) {
                if (wordBeginning < 0)
                    wordBeginning = q;
                if (between % 2 == 0) {
                    open = q;
                    break;
                }
            }
            ++between;
        }
        if (open < 0)
            open = wordBeginning >= 0 ? wordBeginning : nearest;
        if (open < 0)
            continue;  // a lone quote before the word
        return YencSubject{open + 1, close, wordEnd};
    }
    return std::nullopt;
}

QString yencFileName(QStringView subject)
{
    const auto yenc = yencSubjectOf(subject);
    if (!yenc)
        return {};
    return plainFileName(subject.sliced(yenc->nameStart, yenc->nameEnd - yenc->nameStart).toString());
}

std::optional<PartNumber> partNumberOf(QStringView subject)
{
    const QList<PartNumber> plain = plainPartNumbers(subject);
    if (const auto yenc = yencSubjectOf(subject)) {
        auto number = yencPartAt(subject, yenc->wordEnd);
        // Failing that, the first part number after the word: "yEnc - (1/3)".
        for (qsizetype i = 0; !number && i < plain.size(); ++i) {
            if (plain[i].start >= yenc->wordEnd)
                number = plain[i];
        }
        if (!number)
            return std::nullopt;
        number->numbersInSubject = 1;
        for (const PartNumber& other : plain) {
            if (other.end <= number->start || other.start >= number->end)
                ++number->numbersInSubject;
        }
        return number;
    }
    if (plain.isEmpty())
        return std::nullopt;
    PartNumber last = plain.last();
    last.numbersInSubject = int(plain.size());
    return last;
}

int partCount(QStringView subject)
{
    const auto number = partNumberOf(subject);
    return number && number->part == 1 ? int(number->total) : 1;
}

namespace {

// The part `candidate` is of the post of m parts that `previous` is a part of; empty when it is none.
std::optional<qint64> partOfSamePost(QStringView previous, QStringView candidate, qint64 m)
{
    const auto before = partNumberOf(previous);
    const auto number = partNumberOf(candidate);
    if (!before || !number || number->total != m)
        return std::nullopt;
    if (previous.first(before->start).compare(candidate.first(number->start), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if ((before->numbersInSubject > 1 || number->numbersInSubject > 1)
        && previous.sliced(before->end).compare(candidate.sliced(number->end), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return number->part;
}

}  // namespace

bool isNextPart(QStringView previous, QStringView candidate, qint64 k, qint64 m)
{
    return partOfSamePost(previous, candidate, m) == k;
}

PostSpan postAt(qsizetype first, qsizetype count, const std::function<QStringView(qsizetype row)>& subjectOf,
                const std::function<bool(qsizetype row)>& joins)
{
    const std::optional<PartNumber> number = partNumberOf(subjectOf(first));
    const qint64 total = number ? number->total : 1;
    qint64 part = number ? number->part : 1;
    qsizetype last = first;
    for (qsizetype next = first + 1; part < total && next < count && joins(next); last = next++) {
        const std::optional<qint64> later = partOfSamePost(subjectOf(last), subjectOf(next), total);
        if (!later || *later <= part)
            break;
        part = *later;
    }
    const qsizetype rows = last - first + 1;
    return {rows, total - rows};
}

}  // namespace tolvane
