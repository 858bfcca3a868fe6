#include "decode/Crc32.h"
#include "decode/UuEncode.h"
#include "decode/YEncode.h"

#include <gtest/gtest.h>

using namespace tolvane::decoding;
using namespace tolvane::testing;

TEST(Crc32, IsTheStandardCrc)
{
    EXPECT_EQ(crc32("123456789", 9), 0xcbf43926u);
    EXPECT_EQ(crc32("", 0), 0u);
}

// A piece's CRC goes on from the one before, or is combined with it, to the CRC of the whole.
TEST(Crc32, PiecesContinueAndCombineIntoTheWhole)
{
    const QByteArray bytes = sampleBytes(300'000, 7);
    for (const qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(4096), qsizetype(299'999),
                                qsizetype(300'000)}) {
        SCOPED_TRACE(cut);
        const QByteArray first = bytes.first(cut);
        const QByteArray second = bytes.sliced(cut);
        const quint32 whole = crcOf(bytes);
        EXPECT_EQ(crc32(second.constData(), second.size(), crc32(first.constData(), first.size())), whole);
        EXPECT_EQ(crc32Combine(crcOf(first), crcOf(second), second.size()), whole);
    }
}
