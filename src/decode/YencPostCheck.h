#pragma once

#include <QStringList>
#include <QtGlobal>

#include <deque>
#include <optional>

// Whether the parts of a yEnc post make its whole file: what each part's
// keyword lines said, and what its data lines gave.
namespace tolvane::yenc {

struct PartFacts {
    qint64 number = 0;  // part=, 0 for a post of one part without it
    qint64 total = 0;   // total=, 0 when not given
    std::optional<qint64> size;  // size= of its =ybegin line
    bool hasPartLine = false;
    qint64 begin = 0;   // 1-based and inclusive, from =ypart (or the whole file)
    qint64 end = 0;
    bool placed = false;   // its range lies inside the file: its bytes are written there
    bool ended = false;    // its =yend line came
    std::optional<qint64> endSize;
    std::optional<qint64> endPart;
    std::optional<quint32> partCrc;
    std::optional<quint32> fileCrc;
    qint64 decoded = 0;    // bytes decoded and handed to the writer
    quint32 crc = 0;       // the CRC-32 of those bytes
    qint64 length() const { return end - begin + 1; }
};

// As many parts as missing ones are counted up to.
constexpr qint64 MostParts = 1 << 20;

// Every reason the parts make no whole file of `size` (given by the first
// =ybegin line), the most telling first; empty when they make one: each part
// placed in the file, ended, of the bytes and CRC its lines give, the parts
// without gaps or overlaps (the same part twice is harmless), every part that
// total= counts present, and the whole file's CRC when a part gives it.
QStringList postProblems(std::optional<qint64> size, const std::deque<PartFacts>& parts);

}  // namespace tolvane::yenc
