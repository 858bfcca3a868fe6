#include "base/Failure.h"
#include "decode/TestFiles.h"
#include "decode/UuEncode.h"
#include "decode/YEncode.h"
#include "decode/YencDecoder.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

using Place = DecodePlace<YencDecoder>;

// Bytes that need escapes, or do at a line's start or end, among others:
// NUL, LF, CR and "=" after adding 42, and TAB, space and ".".
QByteArray trickyBytes(qsizetype size, unsigned seed = 1)
{
    const char tricky[] = {char(214), char(224), char(227), char(19), char(223), char(246), char(4)};
    QByteArray bytes = sampleBytes(size, seed);
    for (qsizetype i = 0; i < size; i += 1 + (i * 7 + seed) % 5)
        bytes[i] = tricky[(i / 3) % sizeof tricky];
    return bytes;
}

// The text of `length` characters that decode to themselves less 42, with
// `insert` placed so that it starts at `at` in the whole input.
QByteArray lineAround(qsizetype at, const QByteArray& head, const QByteArray& insert, qsizetype length)
{
    QByteArray line(length, 'a');
    line.replace(at - head.size(), insert.size(), insert);
    return line;
}

QByteArray decodedPlain(const QByteArray& chars)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars[i] == '\r')
            continue;
        if (chars[i] == '=') {
            bytes += char(uchar(chars[++i]) - 106);
            continue;
        }
        bytes += char(uchar(chars[i]) - 42);
    }
    return bytes;
}

// The size in seven digits, so that the first line's length is known beforehand.
QByteArray singleHead(qsizetype size)
{
    return "=ybegin line=128 size=" + QByteArray::number(size).rightJustified(7, '0') + " name=edge.bin\r\n";
}

QByteArray singleAround(const QByteArray& line, const QByteArray& bytes)
{
    return singleHead(bytes.size()) + line
           + "\r\n=yend size=" + QByteArray::number(bytes.size()) + " crc32=" + hex(crcOf(bytes)) + "\r\n";
}

struct Encoded {
    QByteArray text;
    QByteArray bytes;
};

// A post whose lines start with one dot or two, as yEnc leaves a dot that the
// poster does not escape, in lines of every length up to 200 so that their
// starts fall on every place of a vector window; lines of one and two dots among them.
Encoded dotLines(const QByteArray& lineEnd)
{
    const char dot = char('.' - 42);
    Encoded post;
    YencStyle oneLine{1 << 20, lineEnd, false};
    for (int i = 0; i < 1200; ++i) {
        QByteArray chunk = QByteArray(1 + i % 2, dot) + trickyBytes((i * 37) % 199, unsigned(i));
        post.bytes += chunk;
        post.text += yencData(chunk, oneLine);
    }
    const QByteArray size = QByteArray::number(post.bytes.size());
    post.text = "=ybegin line=128 size=" + size + " name=dots.bin" + lineEnd + post.text + "=yend size=" + size
                + " crc32=" + hex(crcOf(post.bytes)) + lineEnd;
    return post;
}

}  // namespace

TEST(YencDecoder, DecodesEveryFormOfInputByteForByte)
{
    const QByteArray data = trickyBytes(20000);
    const QByteArray large = trickyBytes(3'500'000, 3);
    const QList<QByteArray> parts = yencParts(data, "multi.bin", 3000);
    // Lines of 64 bytes with their CR LF: each line ends at the end of a 64-byte window.
    QByteArray dotted(62 * 40, char('a' - 42));
    for (qsizetype i = 0; i < dotted.size(); i += 62)
        dotted[i] = dotted[i + 1] = char('.' - 42);
    const Encoded dotsCrLf = dotLines("\r\n");
    const Encoded dotsLf = dotLines("\n");
    const QList<QByteArray> largeParts = yencParts(large, "large.bin", 700'000);
    ASSERT_EQ(parts.size(), 7);

    struct Case {
        const char* what;
        QByteArray input;
        QByteArray expected;
        QString name;
    };
    // An escape, a CR LF and a keyword line cut by the end of the first read.
    const qsizetype cut = YencDecoder::ReadSize;
    const QByteArray head = singleHead(0);
    QList<Case> cases = {
        {"one part, lines of 128", yencSingle(data, "one.bin"), data, "one.bin"},
        {"lines ended by LF", yencSingle(data, "lf.bin", {128, "\n"}), data, "lf.bin"},
        {"edges not escaped", yencSingle(data, "edges.bin", {128, "\r\n", false}), data, "edges.bin"},
        {"lines that start with a dot or two", dotsCrLf.text, dotsCrLf.bytes, "dots.bin"},
        {"lines that start with a dot or two, ended by LF", dotsLf.text, dotsLf.bytes, "dots.bin"},
        {"lines of 10000", yencSingle(data, "long.bin", {10000}), data, "long.bin"},
        {"one line of 3.5 MB", yencSingle(large, "line.bin", {8'000'000}), large, "line.bin"},
        {"lines of 2", yencSingle(data.left(500), "short.bin", {2}), data.left(500), "short.bin"},
        {"lines of 62 each starting with two dots", yencSingle(dotted, "dotted.bin", {62, "\r\n", false}), dotted,
         "dotted.bin"},
        {"every byte escaped", yencSingle(data, "every.bin", {128, "\r\n", true, true}), data, "every.bin"},
        {"parts in order", joined(parts), data, "multi.bin"},
        {"parts out of order, text between them",
         "Some text first\r\n" + parts[3] + "-- \r\nsignature\r\n\r\n" + parts[0] + parts[6] + parts[2] + "\r\n"
             + parts[5] + parts[1] + parts[4] + "-- \r\n",
         data, "multi.bin"},
        {"large parts across many reads", largeParts[4] + largeParts[1] + largeParts[0] + largeParts[3] + largeParts[2],
         large, "large.bin"},
        {"the same part twice", parts[0] + parts[1] + parts[1] + joined(parts.mid(2)), data, "multi.bin"},
        {"a name with blanks and quotes", yencSingle(data, "my \"best\"  cat.jpg"), data, "my \"best\"  cat.jpg"},
        {"a name with a path", yencSingle(data, "../../etc/x.jpg"), data, "x.jpg"},
        {"a name with a Windows path", yencSingle(data, "C:\\pics\\cat.jpg"), data, "cat.jpg"},
        {"a name with control characters", yencSingle(data, "a\x01" "b\x1b[0m\x7f.jpg"), data, "ab[0m.jpg"},
        {"a name in UTF-8", yencSingle(data, "na\xc3\xafve.jpg"), data, QString::fromUtf8("na\xc3\xafve.jpg")},
        {"an empty file", yencSingle({}, "empty.bin"), {}, "empty.bin"},
        {"an empty file of one part with =ypart",
         "=ybegin part=1 total=1 line=128 size=0 name=empty.bin\r\n=ypart begin=1 end=0\r\n"
         "=yend size=0 part=1 pcrc32=00000000\r\n",
         {}, "empty.bin"},
    };
    {
        // Each of the three lands across the end of the first read.
        const QByteArray escape = lineAround(cut - 1, head, "=J", 3000);
        const QByteArray bytes = decodedPlain(escape);
        cases.append({"an escape cut by a read", singleAround(escape, bytes), bytes, "edge.bin"});
        const QByteArray crlf = lineAround(cut - 1, head, "\r\naaaa", 3000);
        const QByteArray crlfBytes = decodedPlain(crlf.left(crlf.indexOf('\r')) + crlf.mid(crlf.indexOf('\n') + 1));
        cases.append({"a CR LF cut by a read", singleAround(crlf, crlfBytes), crlfBytes, "edge.bin"});
    }
    {
        // An =yend line cut by the end of the first read: text before the parts shifts it there.
        const QList<QByteArray> halves = yencParts(large, "large.bin", cut / 2);
        const qsizetype yend = halves[0].indexOf("=yend");
        const QByteArray pad = QByteArray(cut - 2 - yend - 2, 'x') + "\r\n";
        const QByteArray input = pad + joined(halves);
        ASSERT_EQ(input.indexOf("=yend"), cut - 2);
        cases.append({"an =yend line cut by a read", input, large, "large.bin"});
    }

    // Each way of decoding that this processor has: plain words, AVX2, AVX-512.
    const auto restore = qScopeGuard([] { YencDecoder::mostLanes = 512; });
    for (const int lanes : {64, 256, 512})
    for (const Case& c : cases) {
        YencDecoder::mostLanes = lanes;
        SCOPED_TRACE(QStringLiteral("%1 (lanes of %2 bits)").arg(c.what).arg(lanes).toStdString());
        Place place;
        const Place::Outcome outcome = place.decode(c.input);
        EXPECT_EQ(outcome.error, 0);
        EXPECT_EQ(outcome.returned.damage, QString());
        EXPECT_EQ(outcome.returned.name, c.name);
        EXPECT_EQ(everything(place.out()), QStringList{c.name}) << "nothing is written but the decoded file";
        EXPECT_EQ(outcome.returned.path, place.out() + u'/' + c.name);
        EXPECT_EQ(outcome.outputFile, outcome.returned.path);
        const QByteArray decoded = readAll(place.out() + u'/' + c.name);
        EXPECT_EQ(decoded.size(), c.expected.size());
        EXPECT_TRUE(decoded == c.expected) << "the decoded bytes differ";
    }
}

TEST(YencDecoder, ADamagedPostNeverLooksWhole)
{
    const QByteArray data = trickyBytes(10000, 5);
    const QList<QByteArray> parts = yencParts(data, "cat.jpg", 2000);  // 5 parts
    const QByteArray single = yencSingle(data, "cat.jpg");
    const auto replaced = [](QByteArray text, const QByteArray& from, const QByteArray& to) {
        const qsizetype at = text.indexOf(from);
        return at < 0 ? QByteArray("<not found>") : text.replace(at, from.size(), to);
    };
    const auto withoutLine = [](const QByteArray& text, qsizetype lineNumber) {
        QList<QByteArray> lines = text.split('\n');
        lines.removeAt(lineNumber);
        return lines.join('\n');
    };
    const QByteArray lastLineDropped = withoutLine(single, single.count('\n') - 2);
    // A CRC one bit off.
    const auto spoilt = [&](const QByteArray& text, const QByteArray& key, const QByteArray& bytes) {
        return replaced(text, key + hex(crcOf(bytes)), key + hex(crcOf(bytes) ^ 1));
    };

    struct Case {
        const char* what;
        QByteArray input;
        QString damage;      // how it starts
        bool keptDamaged;    // cat.jpg.damaged holds what came
    };
    const QList<Case> cases = {
        {"a wrong CRC", spoilt(single, " crc32=", data), "wrong CRC in the data", true},
        {"a wrong CRC in part 3", parts[0] + parts[1] + spoilt(parts[2], "pcrc32=", data.mid(4000, 2000)) + parts[3] + parts[4],
         "wrong CRC in part 3", true},
        {"a wrong whole-file CRC", joined(parts.mid(0, 4)) + spoilt(parts[4], " crc32=", data),
         "wrong CRC of the whole file", true},
        {"a data line missing", lastLineDropped, "the data holds ", true},
        {"a wrong =yend size", replaced(single, "=yend size=10000", "=yend size=9999"),
         "the data holds 10000 bytes, its =yend line says 9999", true},
        {"a wrong =ypart range", joined(parts.mid(0, 1)) + replaced(parts[1], "end=4000", "end=3999") + joined(parts.mid(2)),
         "part 2 holds 2000 bytes, not 1999", true},
        {"no =yend line", single.left(single.indexOf("=yend")), "the data has no =yend line", true},
        {"no =yend line in part 2, then part 3", joined(parts.mid(0, 1)) + parts[1].left(parts[1].indexOf("=yend"))
                                                     + joined(parts.mid(2)),
         "part 2 has no =yend line", true},
        {"a part beyond the end of the file", joined(parts.mid(0, 4)) + replaced(parts[4], "end=10000", "end=10001"),
         "part 5 lies outside the file", true},
        {"a part numbered above the total", joined(parts.mid(0, 4)) + replaced(parts[4], "part=5 total=5", "part=6 total=5"),
         "part 6 is numbered above the total of 5", true},
        {"overlapping parts", joined(parts.mid(0, 1)) + replaced(replaced(parts[1], "begin=2001", "begin=1990"),
                                                              "end=4000", "end=3989") + joined(parts.mid(2)),
         "part 1 and part 2 overlap", true},
        {"a missing part", joined(parts.mid(0, 2)) + joined(parts.mid(3)), "part 3 of 5 is missing", true},
        {"three missing parts", parts[1] + parts[3], "3 of 5 parts are missing (1, 3 and 5)", true},
        {"a missing part without total=", [&] {
             QByteArray text = joined(parts.mid(0, 2)) + joined(parts.mid(3));
             text.replace(" total=5", "");
             return text;
         }(),
         "bytes 4001 to 6000 are missing", true},
        {"the last part missing", joined(parts.mid(0, 4)), "part 5 of 5 is missing", true},
        {"a multi-part post without =ypart lines", withoutLine(parts[0], 1) + joined(parts.mid(1)),
         "part 1 has no =ypart line", true},
        {"no size", replaced(single, " size=10000 name", " name"), "the =ybegin line gives no size", false},
        {"only a part out of range", replaced(parts[4], "end=10000", "end=10001"), "part 5 lies outside the file",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.input.contains("<not found>"));
        Place place;
        const Place::Outcome outcome = place.decode(c.input);
        EXPECT_EQ(outcome.error, 0);
        EXPECT_TRUE(outcome.returned.damage.startsWith(c.damage)) << outcome.returned.damage.toStdString();
        EXPECT_FALSE(outcome.returned.whole());
        EXPECT_EQ(outcome.returned.name, "cat.jpg");
        EXPECT_FALSE(QFileInfo::exists(place.out() + "/cat.jpg")) << "never under the plain name";
        EXPECT_EQ(everything(place.out()), c.keptDamaged ? QStringList{"cat.jpg.damaged"} : QStringList());
        EXPECT_EQ(outcome.returned.path, c.keptDamaged ? place.out() + "/cat.jpg.damaged" : QString());
        EXPECT_EQ(outcome.outputFile, outcome.returned.path);
    }

    // What came is kept in its place: the missing part reads as zeros.
    Place place;
    place.decode(joined(parts.mid(0, 2)) + joined(parts.mid(3)));
    QByteArray expected = data;
    expected.replace(4000, 2000, QByteArray(2000, '\0'));
    EXPECT_TRUE(readAll(place.out() + "/cat.jpg.damaged") == expected);
}

TEST(YencDecoder, NothingIsWrittenBeyondWhatTheWorkingFileCanHold)
{
    const QByteArray huge = "100000000000000000";
    const QByteArray first = trickyBytes(1000, 9);
    const QByteArray second = trickyBytes(1000, 10);
    const auto part = [&](int number, const QByteArray& begin, const QByteArray& end, const QByteArray& bytes) {
        return "=ybegin part=" + QByteArray::number(number) + " total=2 line=128 size=" + huge + " name=huge.bin\r\n"
               + "=ypart begin=" + begin + " end=" + end + "\r\n" + yencData(bytes) + "=yend size=1000 part="
               + QByteArray::number(number) + " pcrc32=" + hex(crcOf(bytes)) + "\r\n";
    };
    const QByteArray farPart = part(2, "99999999999999001", huge, second);

    struct Case {
        const char* what;
        QByteArray input;
        QString damage;  // how it starts
        QByteArray kept; // what huge.bin.damaged holds; nothing written when empty
        bool refused;    // bytes past the working file's size came, and are told as refused
    };
    const QList<Case> cases = {
        {"a part near byte 10^17", farPart, "part 1 of 2 is missing", {}, true},
        {"a sound first part, then one near byte 10^17", part(1, "1", "1000", first) + farPart,
         "bytes 1001 to 99999999999999000 are missing", first, true},
        {"one part of 10^17 bytes without =ypart",
         "=ybegin line=128 size=" + huge + " name=huge.bin\r\n" + yencData(first) + "=yend size=1000\r\n",
         "the data holds 1000 bytes, not 100000000000000000", first, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place place;
        const Place::Outcome outcome = place.decode(c.input);
        EXPECT_EQ(outcome.error, 0);
        EXPECT_TRUE(outcome.returned.damage.startsWith(c.damage)) << outcome.returned.damage.toStdString();
        EXPECT_EQ(outcome.returned.damage.endsWith(" and 1 more problem"), c.refused) << outcome.returned.damage.toStdString();
        EXPECT_EQ(everything(place.out()), c.kept.isEmpty() ? QStringList() : QStringList{"huge.bin.damaged"});
        if (!c.kept.isEmpty()) {
            EXPECT_TRUE(readAll(place.out() + "/huge.bin.damaged") == c.kept);
        }
    }
}

TEST(YencDecoder, ADamagedPostLeavesAnEarlierWholeFileAsItWas)
{
    Place place;
    const QByteArray data = sampleBytes(3000);
    ASSERT_EQ(place.decode(yencSingle(data, "cat.jpg")).returned.damage, QString());
    const QByteArray other = sampleBytes(3000, 2);
    QByteArray damaged = yencSingle(other, "cat.jpg");
    damaged.replace(" crc32=" + hex(crcOf(other)), " crc32=" + hex(crcOf(other) ^ 1));
    EXPECT_FALSE(place.decode(damaged).returned.whole());
    EXPECT_TRUE(readAll(place.out() + "/cat.jpg") == data);
    EXPECT_EQ(everything(place.out()), (QStringList{"cat.jpg", "cat.jpg.damaged"}));
}

TEST(YencDecoder, AnUnusableNameTakesTheFallbackAndNoInputFailsAsAUudecoderDoes)
{
    Place place;
    const QByteArray data = sampleBytes(3000);
    const auto fallback = place.decode(yencSingle(data, "../.."), {{}, {}, QStringLiteral("announced.jpg")});
    EXPECT_EQ(fallback.returned.path, place.out() + "/announced.jpg");
    EXPECT_TRUE(readAll(fallback.returned.path) == data);

    EXPECT_EQ(place.decode(yencSingle(data, "../..")).error, Err::DecoderNoName);
    EXPECT_EQ(place.decode(uuencode(data, "cat.jpg")).error, Err::DecoderNoBegin);
    EXPECT_EQ(place.decode(yencSingle(data, "sub.jpg"), {{}, QStringLiteral("../alt.pics"), {}}).returned.path,
              place.out() + "/alt.pics/sub.jpg");
    EXPECT_EQ(everything(place.out()), (QStringList{"alt.pics", "alt.pics/sub.jpg", "announced.jpg"}));
}

TEST(YencDecoder, ReportsProgressFromZeroToAHundred)
{
    Place place;
    writeFile(place.in(), yencSingle(sampleBytes(4'000'000), "progress.bin"));
    YencDecoder decoder;
    QList<int> percents;
    decoder.progress = [&](int percent) { percents << percent; };
    decoder.decode(place.in(), {place.out(), {}, {}});
    ASSERT_GE(percents.size(), 3);
    EXPECT_EQ(percents.first(), 0);
    EXPECT_EQ(percents.last(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << "each value once";
}

TEST(YencDecoder, TellsAYencPostFromAUuencodedOne)
{
    QTemporaryDir folder;
    const QString path = folder.path() + "/in1.uue";
    const QByteArray data = sampleBytes(500);
    const std::pair<QByteArray, bool> inputs[] = {
        {yencSingle(data, "a.jpg"), true},
        {"Text first\r\n\r\n" + yencSingle(data, "a.jpg"), true},
        {uuencode(data, "a.jpg"), false},
        {uuencode(data, "a.jpg") + yencSingle(data, "b.jpg"), false},
        {"=ybeginning of nothing\r\n" + uuencode(data, "a.jpg"), false},
        {"=ybegin line=128 size=3 name=a.jpg\r\nbegin 644 b.jpg\r\n", true},
        {"just text\r\n", false},
    };
    for (const auto& [input, yenc] : inputs) {
        writeFile(path, input);
        EXPECT_EQ(YencDecoder::holdsYenc(path), yenc) << input.left(40).toStdString();
    }
}

TEST(YencDecoder, AFullDiskFailsAsAFullDiskAndLeavesNothing)
{
    const SmallDisk mountPoint("256k");
    if (!mountPoint.unavailable().isEmpty())
        GTEST_SKIP() << mountPoint.unavailable().toStdString();

    QTemporaryDir in;
    const QString input = in.path() + "/big.uue";
    writeFile(input, joined(yencParts(sampleBytes(3'000'000), "big.bin", 500'000)));
    YencDecoder decoder;
    try {
        decoder.decode(input, {mountPoint.path(), {}, {}});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), Err::DiskFull) << failure.description().toStdString();
    }
    EXPECT_EQ(decoder.OutputFile, QString());
    EXPECT_EQ(everything(mountPoint.path()), QStringList()) << "the partial file is removed";
}
