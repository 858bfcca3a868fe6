/*
 * Checks postProblems, which takes a file size and the facts known of each decoded part and lists
 * what keeps the parts from making up the whole file. One table drives the test: a case starts
 * from the same sound post of three parts, its spoil function alters the post or the size, and the
 * loop compares the first message and the number of messages. No yEnc data is decoded; the facts,
 * CRCs included, are filled in by hand, so fields that depend on each other have to be changed
 * together.
 */
#include "decode/Crc32.h"
#include "decode/YencPostCheck.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane::yenc;

namespace {

constexpr qint64 FileSize = 300;
// The values must differ: the last case swaps the CRCs of parts 1 and 2, so each part still agrees
// with itself and only the combined CRC shows the exchange.
constexpr quint32 Crcs[3] = {0x11111111u, 0x22222222u, 0x33333333u};

// Part n (1 to 3) of a 300-byte file in three parts of 100, whole and ended.
PartFacts part(int n)
{
    PartFacts p;
    p.number = n;
    p.total = 3;
    p.size = FileSize;
    p.hasPartLine = true;
    // Positions count from 1 and the end is included: part 2 covers 101 to 200, and end - begin +
    // 1 gives its 100 bytes.
    p.begin = (n - 1) * 100 + 1;
    p.end = n * 100;
    p.placed = true;
    p.ended = true;
    p.endSize = 100;
    p.endPart = n;
    p.decoded = 100;
    p.crc = Crcs[n - 1];
    p.partCrc = p.crc;
    return p;
}

quint32 wholeCrc()
{
    // 0 is the CRC of no bytes, so the fold can start there. The 100 is the length of the part
    // being appended, and Crcs must stand in file order.
    quint32 crc = 0;
    for (const quint32 c : Crcs)
        crc = tolvane::decoding::crc32Combine(crc, c, 100);
    return crc;
}

std::deque<PartFacts> wholePost()
{
    std::deque<PartFacts> parts{part(3), part(1), part(2)};  // in any order
    // Cases address parts by place: parts[0] is part 3, parts[1] part 1, parts[2] part 2. Only
    // part 2 carries the whole-file CRC, which one case reaches through back().
    parts.back().fileCrc = wholeCrc();
    return parts;
}

struct Case {
    const char* what;
    std::function<void(std::optional<qint64>& size, std::deque<PartFacts>& parts)> spoil;
    QString first;  // the first problem told; empty: whole
    qsizetype count;
};

}  // namespace

TEST(YencPostCheck, TellsEachWayThePartsFailToMakeTheWholeFile)
{
    const Case cases[] = {
        {"a whole post", [](auto&, auto&) {}, {}, 0},
        {"the same part twice", [](auto&, auto& parts) { parts.push_back(part(2)); }, {}, 0},
        {"a single part without part numbers",
         [](auto& size, auto& parts) {
             size = 100;
             PartFacts only = part(1);
             only.number = 0;
             only.total = 0;
             only.size = 100;
             only.hasPartLine = false;
             only.endPart.reset();
             only.partCrc.reset();
             only.fileCrc = only.crc;
             parts = {only};
         },
         {}, 0},
        {"an empty file", [](auto& size, auto& parts) {
             size = 0;
             // begin stays 1 with end 0, a range of 0 - 1 + 1 = 0 bytes.
             PartFacts empty = part(1);
             empty.total = 1;
             empty.size = 0;
             empty.end = 0;
             empty.decoded = 0;
             empty.endSize = 0;
             empty.crc = 0;
             empty.partCrc = 0;
             parts = {empty};
         }, {}, 0},
        {"no size", [](auto& size, auto&) { size.reset(); }, "the =ybegin line gives no size", 4},
        {"a missing part", [](auto&, auto& parts) { parts.erase(parts.begin() + 1); }, "part 1 of 3 is missing", 1},
        {"two missing parts", [](auto&, auto& parts) { parts.erase(parts.begin() + 1, parts.end()); },
         "2 of 3 parts are missing (1 and 2)", 1},
        {"a gap without total=",
         [](auto&, auto& parts) {
             // Removes part 2. With total at 0 nothing tells how many parts belong, so the gap
             // shows only in the byte ranges: 1 to 100, then 201 to 300.
             parts.erase(parts.begin() + 2);
             for (PartFacts& p : parts)
                 p.total = 0;
         },
         "bytes 101 to 200 are missing", 1},
        {"overlapping parts", [](auto&, auto& parts) { parts[0].begin = 150; parts[0].decoded = 151; parts[0].endSize = 151; },
         "part 2 and part 3 overlap", 1},
        {"a short part", [](auto&, auto& parts) { parts[1].decoded = 99; }, "part 1 holds 99 bytes, not 100", 1},
        {"a size its =yend line denies", [](auto&, auto& parts) { parts[1].endSize = 98; },
         "part 1 holds 100 bytes, its =yend line says 98", 1},
        {"another file size", [](auto&, auto& parts) { parts[2].size = 301; }, "part 2 gives another file size", 1},
        {"no =yend line", [](auto&, auto& parts) { parts[2].ended = false; }, "part 2 has no =yend line", 1},
        {"no =ypart line", [](auto&, auto& parts) { parts[2].hasPartLine = false; }, "part 2 has no =ypart line", 1},
        {"a part outside the file", [](auto&, auto& parts) { parts[0].placed = false; }, "part 3 lies outside the file",
         1},
        {"numbered above its total", [](auto&, auto& parts) { parts[0].number = 4; parts[0].placed = false; },
         "part 4 is numbered above the total of 3", 1},
        {"ended as another part", [](auto&, auto& parts) { parts[1].endPart = 2; }, "part 1 ends as part 2", 1},
        {"a wrong part CRC", [](auto&, auto& parts) { parts[1].partCrc = 0; }, "wrong CRC in part 1", 1},
        {"a wrong whole CRC", [](auto&, auto& parts) { *parts.back().fileCrc ^= 1; }, "wrong CRC of the whole file", 1},
        {"each part's CRC right, in the wrong places",
         [](auto&, auto& parts) { std::swap(parts[1].crc, parts[2].crc); std::swap(parts[1].partCrc, parts[2].partCrc); },
         "wrong CRC of the whole file", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<qint64> size = FileSize;
        std::deque<PartFacts> parts = wholePost();
        c.spoil(size, parts);
        const QStringList problems = postProblems(size, parts);
        // value(0) yields an empty string for an empty list, so a whole post needs no branch of
        // its own.
        EXPECT_EQ(problems.value(0).toStdString(), c.first.toStdString());
        EXPECT_EQ(problems.size(), c.count) << problems.join(" | ").toStdString();
    }
}
