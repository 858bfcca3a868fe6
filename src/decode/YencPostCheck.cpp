/*
 * Works out from the facts gathered on each part whether a post makes its whole file, and words
 * the reasons when it does not. The checks run in three stages: each part by itself, then the
 * parts against each other in file order, then the whole file's CRC. A later stage runs only when
 * the ones before found nothing, because it relies on what they proved. No file is read here: the
 * ranges, byte counts and CRCs in PartFacts are enough.
 */
#include "decode/YencPostCheck.h"

#include "decode/Crc32.h"

#include <algorithm>
#include <vector>

namespace tolvane::yenc {

namespace {

QString label(const PartFacts& part)
{
    return part.number ? QStringLiteral("part %1").arg(part.number) : QStringLiteral("the data");
}

// `absent` must not be empty. At most five numbers are listed: 2, 5 and 9 of 12 give "3 of 12
// parts are missing (2, 5 and 9)", while seven absent ones give the first five and "...".
QString missingParts(const QList<qint64>& absent, qint64 total)
{
    if (absent.size() == 1)
        return QStringLiteral("part %1 of %2 is missing").arg(absent.first()).arg(total);
    QStringList numbers;
    for (qsizetype i = 0; i < std::min<qsizetype>(absent.size(), 5); ++i)
        numbers << QString::number(absent[i]);
    const QString listed = absent.size() > 5 ? numbers.join(QStringLiteral(", ")) + QStringLiteral(", ...")
                                             : numbers.mid(0, numbers.size() - 1).join(QStringLiteral(", "))
                                                   + QStringLiteral(" and ") + numbers.last();
    return QStringLiteral("%1 of %2 parts are missing (%3)").arg(absent.size()).arg(total).arg(listed);
}

QString missing(qint64 from, qint64 to)
{
    return from == to ? QStringLiteral("byte %1 is missing").arg(from)
                      : QStringLiteral("bytes %1 to %2 are missing").arg(from).arg(to);
}

}  // namespace

QStringList postProblems(std::optional<qint64> size, const std::deque<PartFacts>& parts)
{
    QStringList problems;
    if (!size)
        problems << QStringLiteral("the =ybegin line gives no size");
    qint64 total = 0;
    for (const PartFacts& part : parts)
        total = std::max(total, part.total);
    for (const PartFacts& part : parts) {
        const QString which = label(part);
        // Two absent sizes compare equal, but a part without a size differs from a given one. The
        // part's other checks still follow.
        if (part.size != size)
            problems << QStringLiteral("%1 gives another file size").arg(which);
        // The `continue` keeps this to one reason; otherwise the same part would be told again
        // below, at the latest as lying outside the file.
        if (!part.placed && part.total && part.number > part.total) {
            problems << QStringLiteral("%1 is numbered above the total of %2").arg(which).arg(part.total);
            continue;
        }
        // Without a =ypart line only a part without a number, or part 1 with a total of 0 or 1,
        // can be taken as the whole file.
        if (part.number && !part.hasPartLine && !(part.number == 1 && part.total <= 1)) {
            problems << QStringLiteral("%1 has no =ypart line").arg(which);
            continue;
        }
        if (!part.placed) {
            problems << QStringLiteral("%1 lies outside the file").arg(which);
            continue;
        }
        if (!part.ended) {
            problems << QStringLiteral("%1 has no =yend line").arg(which);
            continue;
        }
        if (part.decoded != part.length())
            problems << QStringLiteral("%1 holds %2 bytes, not %3").arg(which).arg(part.decoded).arg(part.length());
        else if (part.endSize && *part.endSize != part.decoded)
            problems << QStringLiteral("%1 holds %2 bytes, its =yend line says %3")
                            .arg(which).arg(part.decoded).arg(*part.endSize);
        if (part.endPart && *part.endPart != part.number)
            problems << QStringLiteral("%1 ends as part %2").arg(which).arg(*part.endPart);
        // A part without a number is the whole file, so the file's CRC can stand in for its own.
        // For a numbered part the file's CRC covers more than its bytes and waits for the last
        // stage.
        const std::optional<quint32> expected = part.partCrc ? part.partCrc : part.number ? std::nullopt : part.fileCrc;
        if (expected && *expected != part.crc)
            problems << QStringLiteral("wrong CRC in %1").arg(which);
    }
    // From here on `size` is set and each part is placed, ended and as long as its range.
    if (!problems.isEmpty() || !size)
        return problems;

    // The parts in file order: the same part twice is harmless, any other overlap or gap is not.
    std::vector<const PartFacts*> order;
    for (const PartFacts& part : parts)
        order.push_back(&part);
    std::stable_sort(order.begin(), order.end(), [](const PartFacts* a, const PartFacts* b) { return a->begin < b->begin; });
    // Missing parts are told by their numbers when total= gives them, else as the bytes they leave out.
    QStringList gaps;
    // The first byte, counted from 1, that no part so far covers. With parts 1-100 and 151-200 of
    // 300 bytes, the gaps are 101-150 and, after the loop, 201-300.
    qint64 next = 1;
    const PartFacts* before = nullptr;
    std::vector<const PartFacts*> distinct;
    for (const PartFacts* part : order) {
        // The same range with another CRC is no repeat and is told as an overlap. Repeats stay out
        // of `distinct`, so that the combined CRC takes their bytes once.
        if (before && part->begin == before->begin && part->end == before->end && part->crc == before->crc)
            continue;
        // `before` is set here: a placed part begins at byte 1 or later, so the first one cannot
        // begin below `next`.
        if (part->begin < next)
            problems << QStringLiteral("%1 and %2 overlap").arg(label(*before), label(*part));
        else if (part->begin > next)
            gaps << missing(next, part->begin - 1);
        // A part may end inside an earlier one: after 1-100, a part 20-50 must leave `next` at
        // 101.
        next = std::max(next, part->end + 1);
        before = part;
        distinct.push_back(part);
    }
    if (next <= *size)
        gaps << missing(next, *size);
    QList<qint64> absent;
    if (total > 0) {
        // The cap keeps a huge total= from claiming memory. Index 0 stays unused, so a total of 3
        // takes four flags.
        std::vector<bool> seen(size_t(std::min<qint64>(total, MostParts)) + 1);
        for (const PartFacts* part : distinct)
            if (part->number > 0 && part->number < qint64(seen.size()))
                seen[size_t(part->number)] = true;
        for (qint64 n = 1; n < qint64(seen.size()); ++n)
            if (!seen[size_t(n)])
                absent << n;
    }
    // The byte gaps are dropped when part numbers are known to be absent, as both would tell the
    // same loss.
    if (!absent.isEmpty())
        problems.prepend(missingParts(absent, total));
    else
        problems += gaps;
    if (!problems.isEmpty())
        return problems;

    // The whole file's CRC, when a part gives it, from the parts' own.
    std::optional<quint32> fileCrc;
    for (const PartFacts& part : parts)
        if (part.number && part.fileCrc)
            fileCrc = part.fileCrc;
    if (fileCrc) {
        // Combining needs the parts in file order without gaps or overlaps, which the stage above
        // has established; 0 is the CRC of no bytes.
        quint32 crc = 0;
        for (const PartFacts* part : distinct)
            crc = decoding::crc32Combine(crc, part->crc, part->length());
        if (crc != *fileCrc)
            problems << QStringLiteral("wrong CRC of the whole file");
    }
    return problems;
}

}  // namespace tolvane::yenc
