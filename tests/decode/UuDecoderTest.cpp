#include "base/Failure.h"
#include "decode/UuDecoder.h"
#include "decode/TestFiles.h"
#include "decode/UuEncode.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::testing;
using tolvane::testing::SmallDisk;

namespace {

using Place = DecodePlace<UuDecoder>;

struct Case {
    const char* what;
    QByteArray input;
    QByteArray expected;     // the decoded bytes, when a file is expected
    QString name;            // its name in the output folder; empty: no file
    int error = 0;
};

QList<QByteArray> insertedAfter(QList<QByteArray> lines, int at, const QList<QByteArray>& extra)
{
    for (qsizetype i = extra.size() - 1; i >= 0; --i)
        lines.insert(at + 1, extra[i]);
    return lines;
}

QByteArray begin(const QByteArray& name)
{
    return "begin 644 " + name + "\n";
}

// The lines as a mail system that strips trailing blanks leaves them.
QList<QByteArray> stripped(QList<QByteArray> lines)
{
    for (QByteArray& line : lines) {
        qsizetype length = line.size() - 1;
        while (length > 0 && line[length - 1] == ' ')
            --length;
        line = line.left(length) + '\n';
    }
    return lines;
}

// The outcome of one case: the file and nothing else, or the failure and no file.
void expectOutcome(const Case& c)
{
    SCOPED_TRACE(c.what);
    Place place;
    const Place::Outcome outcome = place.decode(c.input);
    EXPECT_EQ(outcome.error, c.error);
    QStringList expectedFiles = {"in", "in/post.uue", "out"};
    if (!c.name.isEmpty())
        expectedFiles << "out/" + c.name;
    EXPECT_EQ(everything(place.root.path()), expectedFiles) << "nothing is written but the decoded file";
    for (const char* escape : {"/../../etc/x", "/../x", "/sub/dir/name"})
        EXPECT_FALSE(QFileInfo::exists(place.out() + escape)) << escape;
    EXPECT_FALSE(QFileInfo::exists("/abs/path"));
    if (c.name.isEmpty()) {
        EXPECT_EQ(outcome.outputFile, QString());
        return;
    }
    const QString path = place.out() + u'/' + c.name;
    EXPECT_EQ(outcome.returned, path);
    EXPECT_EQ(outcome.outputFile, path);
    const QByteArray decoded = readAll(path);
    EXPECT_EQ(decoded.size(), c.expected.size());
    EXPECT_TRUE(decoded == c.expected) << "the decoded bytes differ";
}

}  // namespace

TEST(UuDecoder, DecodesEveryFormOfInputByteForByte)
{
    const QByteArray data = sampleBytes(1000);
    const QByteArray small = sampleBytes(100);  // two full lines and one of 10 bytes
    const QList<QByteArray> lines = uuLines(data);
    const QList<QByteArray> oldStyle = uuLines(small, {"\n", ' '});
    QList<QByteArray> trailing;
    for (const QByteArray& line : lines)
        trailing << line.chopped(1) + "  \t \r\n";
    QList<QByteArray> cutPadding = oldStyle;
    // The 10-byte line without the padding of its last group (1 + 14 characters of 17), as a mail system
    // that cuts trailing spaces leaves it.
    cutPadding[2] = cutPadding[2].left(15) + '\n';
    const QList<QByteArray> betweenParts = {
        "\n",
        "-- \n",
        "Posted with some newsreader\n",
        "\n",
        "section 2/2  file.bin   [2/2]\n",
        "--- CUT HERE ---\n",
        "-----------------------------------------------------------------\n",
        "--------------------\n",  // twenty dashes: the length of a 13-byte line
        "========================================\n",  // forty: the length of a 29-byte line
        "BEGIN --- CUT HERE --- CUT HERE ---\n",
        "PART 2 OF 3\n",
        "\t\n",
    };
    const QByteArray tenMegabyteLine = QByteArray(10 * 1024 * 1024, 'M') + "\n";
    const QByteArray large = sampleBytes(3'000'000, 7);
    // Lines of 14 bytes, whose length character is a dot, each starting "..." once encoded: no dot is undone.
    QByteArray dotted = sampleBytes(700, 8);
    for (qsizetype i = 0; i < dotted.size(); i += 14) {
        dotted[i] = char(14 << 2);
        dotted[i + 1] = char(0xe0);
    }

    const QList<Case> cases = {
        {"lines ended by LF", uuencode(data, "lf.bin"), data, "lf.bin"},
        {"lines ended by CR LF", uuencode(data, "crlf.bin", {"\r\n"}), data, "crlf.bin"},
        {"lines ended by CR CR LF", uuencode(data, "crcrlf.bin", {"\r\r\n"}), data, "crcrlf.bin"},
        {"trailing spaces and tabs", "begin 644 t.bin  \r\n" + joined(trailing) + "end  \r\n", data, "t.bin"},
        {"space, not \"`\", for 0", uuencode(small, "old.bin", {"\n", ' '}), small, "old.bin"},
        {"padding cut off the last line", begin("cut.bin") + joined(cutPadding) + "end\n", small, "cut.bin"},
        {"a short last line", uuencode(small, "short.bin"), small, "short.bin"},
        {"a file of one line", uuencode(sampleBytes(7), "seven.bin"), sampleBytes(7), "seven.bin"},
        {"an empty file", uuencode({}, "empty.bin"), {}, "empty.bin"},
        {"lines of 30 bytes", uuencode(data, "thirty.bin", {"\n", '`', 30}), data, "thirty.bin"},
        {"lines that start with dots", uuencode(dotted, "dots.bin", {"\n", '`', 14}), dotted, "dots.bin"},
        {"blank lines, signatures, section and CUT HERE lines between parts",
         begin("parts.bin") + joined(insertedAfter(lines, 9, betweenParts)) + "end\n", data, "parts.bin"},
        {"the same between the short last line and its zero-length line",
         begin("tail.bin") + joined(insertedAfter(uuLines(small), 2, {"\n", "-- \n", "section 3/3\n"})) + "end\n",
         small, "tail.bin"},
        {"a 10 MB line between data lines", begin("long.bin") + joined(insertedAfter(lines, 4, {tenMegabyteLine})) + "end\n",
         data, "long.bin"},
        {"text and data-like lines before the begin line",
         "Here is the picture\n" + uuLines(small)[0] + "\n" + uuencode(data, "pre.bin"), data, "pre.bin"},
        {"a begin line repeated inside the data",
         begin("again.bin") + joined(insertedAfter(lines, 3, {"begin 644 again.bin\n"})) + "end\n", data, "again.bin"},
        {"the end line without a line feed", uuencode(data, "nolf.bin").chopped(1), data, "nolf.bin"},
        {"only the first of two files", uuencode(data, "first.bin") + uuencode(small, "second.bin"), data, "first.bin"},
        {"an upper-case begin line", "BEGIN 644 upper.bin\n" + joined(lines) + "END\n", data, "upper.bin"},
        {"data across many reads", uuencode(large, "large.bin", {"\r\n"}), large, "large.bin"},

        {"a begin line naming ../../etc/x", uuencode(data, "../../etc/x"), data, "x"},
        {"a begin line naming /abs/path", uuencode(data, "/abs/path"), data, "path"},
        {"a begin line naming sub/dir/name", uuencode(data, "sub/dir/name"), data, "name"},
        {"a begin line naming C:\\pics\\cat.jpg", uuencode(data, "C:\\pics\\cat.jpg"), data, "cat.jpg"},
        {"a begin line naming ...hidden.jpg", uuencode(data, "...hidden.jpg"), data, "hidden.jpg"},
        {"a name with control characters", uuencode(data, "a\x01" "b\x1b[0m\x7f.jpg"), data, "ab[0m.jpg"},
        {"a name that hides its extension", uuencode(data, "cat\xe2\x80\xaegpj.exe"), data, "catgpj.exe"},
        {"a name in UTF-8", uuencode(data, "na\xc3\xafve.jpg"), data, QString::fromUtf8("na\xc3\xafve.jpg")},
        {"a name in Latin-1", uuencode(data, "caf\xe9.jpg"), data, QString::fromUtf8("caf\xc3\xa9.jpg")},
        {"a name with spaces", uuencode(data, "my cat.jpg"), data, "my cat.jpg"},

        {"no begin line", joined(lines) + "end\n", {}, {}, Err::DecoderNoBegin},
        {"begin-base64 is no begin line", "begin-base64 644 b64.bin\n" + joined(lines), {}, {}, Err::DecoderNoBegin},
        {"garbage", sampleBytes(100000, 3), {}, {}, Err::DecoderNoBegin},
        {"garbage after the begin line", begin("garbage.bin") + "x\n" + sampleBytes(5000, 5) + "\nend\n", {}, {},
         Err::DecoderBadData},
        {"truncated data", begin("cut.bin") + joined(lines.mid(0, 10)), {}, {}, Err::DecoderTruncated},
        {"truncated data followed by a signature", begin("cut.bin") + joined(lines.mid(0, 10)) + "-- \nme\n", {}, {},
         Err::DecoderTruncated},
        {"a begin line naming ..", uuencode(data, ".."), {}, {}, Err::DecoderNoName},
        {"a begin line naming nothing", "begin 644\n" + joined(lines) + "end\n", {}, {}, Err::DecoderNoName},
        {"a begin line naming a folder", uuencode(data, "pics/"), {}, {}, Err::DecoderNoName},
    };

    for (const Case& c : cases)
        expectOutcome(c);
}

TEST(UuDecoder, ALineWhoseTrailingBlanksWereCutIsPaddedWithZeroBits)
{
    // In the old style a zero is a space: a line whose bytes end in zeros loses characters of its data.
    const QByteArray data = sampleBytes(200000, 11);
    QByteArray zeroTails = sampleBytes(300, 12);
    for (int line = 1; line <= 3; ++line)
        zeroTails.replace(line * 45 - line, line, QByteArray(line, '\0'));
    const QList<QByteArray> oldStyle = uuLines(data, {"\n", ' '});
    const QList<QByteArray> cut = stripped(oldStyle);
    ASSERT_GT(std::count_if(cut.begin(), cut.end(), [](const QByteArray& line) { return line.size() < 62; }), 20)
        << "lines that lost a character of their data";

    const QList<Case> cases = {
        {"a full line without its last character",
         "begin 644 z.bin\nM04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04$\n%:&5L;&\\ \n`\nend\n",
         QByteArray(44, 'A') + '\0' + "hello", "z.bin"},
        {"every line without its trailing blanks", begin("cut.bin") + joined(cut) + "end\n", data, "cut.bin"},
        {"lines that end in one, two and three zero bytes",
         begin("zeros.bin") + joined(stripped(uuLines(zeroTails, {"\n", ' '}))) + "end\n", zeroTails, "zeros.bin"},
        {"the same with CR LF line ends", begin("crlf.bin") + [&] {
             QByteArray text = joined(cut);
             return text.replace("\n", "\r\n");
         }() + "end\r\n",
         data, "crlf.bin"},
    };
    for (const Case& c : cases)
        expectOutcome(c);
}

TEST(UuDecoder, TwoShortLinesAreBothData)
{
    // Every size of one, two and three lines, for inputs whose lines are shorter than usual.
    QList<Case> cases;
    std::vector<std::string> names;
    for (const int lineBytes : {1, 7, 20, 30, 33, 44}) {
        for (int size = 1; size <= 3 * lineBytes + 1; ++size) {
            const QByteArray data = sampleBytes(size, unsigned(lineBytes * 1000 + size));
            names.push_back(std::to_string(size) + " bytes in lines of " + std::to_string(lineBytes));
            cases.append({nullptr, uuencode(data, "short.bin", {"\n", '`', lineBytes}), data, "short.bin"});
        }
    }
    for (qsizetype i = 0; i < cases.size(); ++i) {
        cases[i].what = names[size_t(i)].c_str();
        expectOutcome(cases[i]);
    }
}

TEST(UuDecoder, DataWithoutItsEndLineIsKeptAndReported)
{
    Place place;
    const QByteArray data = sampleBytes(1000);
    const Place::Outcome outcome = place.decode(begin("noend.bin") + joined(uuLines(data)) + "-- \nsignature\n");
    EXPECT_EQ(outcome.error, Err::DecoderNoEnd);
    EXPECT_EQ(outcome.outputFile, place.out() + "/noend.bin");
    EXPECT_TRUE(readAll(outcome.outputFile) == data);
}

TEST(UuDecoder, AGivenNameNeedsNoBeginLine)
{
    const QByteArray data = sampleBytes(1000);
    const QByteArray lines = joined(uuLines(data, {"\r\n"}));
    const std::pair<QByteArray, int> inputs[] = {
        {lines, Err::DecoderNoEnd},
        {"Some text first\r\n" + lines, Err::DecoderNoEnd},
        {begin("ignored.bin") + lines + "end\n", 0},
    };
    for (const auto& [input, error] : inputs) {
        Place place;
        const Place::Outcome outcome = place.decode(input, {{}, {}, QStringLiteral("../announced.jpg")});
        EXPECT_EQ(outcome.error, error);
        EXPECT_EQ(everything(place.out()), QStringList("announced.jpg"));
        EXPECT_TRUE(readAll(place.out() + "/announced.jpg") == data);
    }
    Place place;
    EXPECT_EQ(place.decode("no data here\n", {{}, {}, QStringLiteral("announced.jpg")}).error, Err::DecoderBadData);
    EXPECT_EQ(place.decode(lines, {{}, {}, QStringLiteral("/..")}).error, Err::DecoderNoName);
    EXPECT_EQ(everything(place.out()), QStringList());
}

TEST(UuDecoder, ReadsFromADevice)
{
    const QByteArray data = sampleBytes(2'500'000, 9);
    QByteArray text = uuencode(data, "device.bin", {"\r\n"});
    QBuffer device(&text);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    QTemporaryDir out;
    UuDecoder decoder;
    EXPECT_EQ(decoder.decode(device, {out.path(), {}, {}}), out.path() + "/device.bin");
    EXPECT_TRUE(readAll(out.path() + "/device.bin") == data);
}

TEST(UuDecoder, ReportsProgressFromZeroToAHundred)
{
    Place place;
    writeFile(place.in(), uuencode(sampleBytes(4'000'000), "progress.bin"));
    UuDecoder decoder;
    QList<int> percents;
    decoder.progress = [&](int percent) { percents << percent; };
    decoder.decode(place.in(), {place.out(), {}, {}});
    ASSERT_GE(percents.size(), 3);
    EXPECT_EQ(percents.first(), 0);
    EXPECT_EQ(percents.last(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << "each value once";
}

TEST(UuDecoder, WritesTheFileAgainButNeverThroughALink)
{
    Place place;
    const QString outside = place.root.path() + "/outside.txt";
    writeFile(outside, "keep me");
    ASSERT_TRUE(QFile::link(outside, place.out() + "/cat.jpg"));

    const QByteArray first = sampleBytes(500, 1);
    EXPECT_EQ(place.decode(uuencode(first, "cat.jpg")).error, 0);
    EXPECT_FALSE(QFileInfo(place.out() + "/cat.jpg").isSymLink());
    EXPECT_TRUE(readAll(place.out() + "/cat.jpg") == first);
    EXPECT_EQ(readAll(outside), "keep me");

    const QByteArray second = sampleBytes(300, 2);
    EXPECT_EQ(place.decode(uuencode(second, "cat.jpg")).returned, place.out() + "/cat (2).jpg")
        << "a file of other bytes keeps its name";
    EXPECT_TRUE(readAll(place.out() + "/cat.jpg") == first);

    // A failed decode of the same name leaves the earlier file as it was, and no partial file.
    EXPECT_EQ(place.decode(begin("cat.jpg") + joined(uuLines(first).mid(0, 5))).error, Err::DecoderTruncated);
    EXPECT_TRUE(readAll(place.out() + "/cat.jpg") == first);
    EXPECT_EQ(everything(place.out()), (QStringList{"cat (2).jpg", "cat.jpg"}));
}

TEST(UuDecoder, AGroupFolderIsAPlainFolderInsideTheTarget)
{
    Place place;
    const QByteArray data = sampleBytes(200);
    const QByteArray text = uuencode(data, "pic.jpg");

    EXPECT_EQ(place.decode(text, {{}, QStringLiteral("alt.pics"), {}}).returned, place.out() + "/alt.pics/pic.jpg");
    EXPECT_EQ(place.decode(text, {{}, QStringLiteral("../../escape"), {}}).returned, place.out() + "/escape/pic.jpg");
    EXPECT_EQ(place.decode(text, {{}, QStringLiteral(".."), {}}).returned, place.out() + "/pic.jpg")
        << "a group that is no name leaves the file in the folder itself";

    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), place.out() + "/alt.linked"));
    EXPECT_EQ(place.decode(text, {{}, QStringLiteral("alt.linked"), {}}).error, Err::DecoderUnsafeTarget);
    EXPECT_EQ(everything(elsewhere.path()), QStringList());

    EXPECT_EQ(place.decode(text, {place.root.path() + "/missing", {}, {}}).error, Err::DecoderCannotWrite);
    EXPECT_EQ(everything(place.out()), QStringList({"alt.linked", "alt.pics", "alt.pics/pic.jpg", "escape",
                                                    "escape/pic.jpg", "pic.jpg"}));
}

TEST(UuDecoder, AnUnreadableInputIsItsOwnFailure)
{
    QTemporaryDir out;
    UuDecoder decoder;
    try {
        decoder.decode(out.path() + "/missing.uue", {out.path(), {}, {}});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), Err::DecoderCannotRead);
    }
}

TEST(UuDecoder, AFullDiskFailsAsAFullDiskAndLeavesNothing)
{
    const SmallDisk mountPoint("256k");
    if (!mountPoint.unavailable().isEmpty())
        GTEST_SKIP() << mountPoint.unavailable().toStdString();

    QTemporaryDir in;
    const QString input = in.path() + "/big.uue";
    writeFile(input, uuencode(sampleBytes(3'000'000), "big.bin", {"\r\n"}));
    UuDecoder decoder;
    try {
        decoder.decode(input, {mountPoint.path(), {}, {}});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), Err::DiskFull) << failure.description().toStdString();
    }
    EXPECT_EQ(decoder.OutputFile, QString());
    EXPECT_EQ(everything(mountPoint.path()), QStringList()) << "the partial file is removed";
}
