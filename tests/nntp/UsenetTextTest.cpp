#include "nntp/UsenetText.h"
#include "support/QtPrinters.h"

#include <QList>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

QByteArray bytes(const char* text, qsizetype size)
{
    return QByteArray(text, size);  // keeps a NUL inside
}

}  // namespace

TEST(UsenetText, ReplyNumberIsThreeDigitsAloneOrBeforeASpace)
{
    const std::pair<QByteArray, int> cases[] = {
        {"224", 224}, {"224 text", 224}, {"200 ", 200}, {"2245", -1}, {"22", -1},
        {"", -1},     {"abc", -1},       {"200\t", -1}, {"2a4 x", -1}, {" 224", -1},
    };
    for (const auto& [line, code] : cases)
        EXPECT_EQ(replyNumber(line), code) << line.constData();
}

TEST(UsenetText, OverviewLinesNeedEightFieldsAndKeepEmptyOnes)
{
    const std::pair<QByteArray, QList<QByteArray>> cases[] = {
        {"1\tSubj\tme\tdate\t<m>\t<r>\t100\t10", {"1", "Subj", "me", "date", "<m>", "<r>", "100", "10"}},
        {"1\tSubj\tme\tdate\t<m>\t\t100\t10\tXref: a:1\textra", {"1", "Subj", "me", "date", "<m>", "", "100", "10"}},
        {"1\tSubj\tme\tdate\t<m>\t\t100\t", {"1", "Subj", "me", "date", "<m>", "", "100", ""}},
        {"\t\t\t\t\t\t\t", {"", "", "", "", "", "", "", ""}},
        {"1\tSubj\tme\tdate\t<m>\t\t100", {}},  // no line count
        {"1 Subj me date <m> r 100 10", {}},  // spaces are no separators
        {"", {}},
    };
    for (const auto& [line, expected] : cases) {
        std::array<QByteArrayView, 8> fields;
        QList<QByteArray> found;
        if (overviewFields(line, fields)) {
            for (QByteArrayView field : fields)
                found.append(field.toByteArray());
        }
        EXPECT_EQ(found, expected) << line.constData();
    }
}

TEST(UsenetText, GroupRepliesGiveCountRangeAndName)
{
    struct Case {
        QByteArray reply;
        std::optional<GroupRange> range;
    };
    const Case cases[] = {
        {"211 5 10 14 alt.binaries.test", GroupRange{5, 10, 14, "alt.binaries.test"}},
        {"211 0 1 0 alt.empty", GroupRange{0, 1, 0, "alt.empty"}},
        {"211 3 1 999999999999999999 alt.h", GroupRange{3, 1, 999999999999999999, "alt.h"}},
        {"211 3 00000000000000000001 5 alt.h", GroupRange{3, 1, 5, "alt.h"}},  // long, but small
        {"211  5 10  14 alt.spaced", GroupRange{5, 10, 14, "alt.spaced"}},
        {"211 5 10 14 alt.more text", GroupRange{5, 10, 14, "alt.more"}},
        {"211 3 1 99999999999999999999 alt.h", std::nullopt},
        {"211 3 1 9223372036854775808 alt.h", std::nullopt},
        {"211 many 1 3 alt.h", std::nullopt},
        {"211 3 -1 3 alt.h", std::nullopt},
        {"211 3 1 3", std::nullopt},
        {"211", std::nullopt},
        {"2110 3 1 3 alt.h", std::nullopt},
        {"411 3 1 3 alt.h", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto range = groupRange(c.reply);
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.reply.constData();
        if (!range)
            continue;
        EXPECT_EQ(range->count, c.range->count) << c.reply.constData();
        EXPECT_EQ(range->first, c.range->first) << c.reply.constData();
        EXPECT_EQ(range->last, c.range->last) << c.reply.constData();
        EXPECT_EQ(range->name, c.range->name) << c.reply.constData();
    }
}

TEST(UsenetText, SpecialAndControlCharactersBecomeBlanks)
{
    const std::pair<QString, QString> cases[] = {
        {"a|b*c'd", "a b c d"},
        {"plain", "plain"},
        {QString::fromUtf8(bytes("Big.Movie\0part1", 15)), "Big.Movie part1"},
        {"\x01tab\there\x1f\x7f", " tab here  "},
        {"line\r\nend", "line  end"},
        {QString::fromUtf8("Café ~ ä"), QString::fromUtf8("Café ~ ä")},
    };
    for (const auto& [subject, stripped] : cases)
        EXPECT_EQ(StripSpecialChars(subject), stripped) << subject.toStdString();
}

TEST(UsenetText, ALoneDigitBeforeASlashGetsALeadingZero)
{
    const std::pair<QString, QString> cases[] = {
        {"Tree (1/12)", "Tree (01/12)"},
        {"Tree (10/12)", "Tree (10/12)"},
        {"1/12 Tree", "1/12 Tree"},
        {"Tree (3/5) and (4/5)", "Tree (03/5) and (04/5)"},
        {"no slash", "no slash"},
        {"a/b", "a/b"},
        {"x 7/", "x 07/"},
        {"/5", "/5"},
        {"x//5/", "x//05/"},
        // Each zero lengthens the text; the slashes near its end count as well.
        {" 1/ 2/ 3/ 4/5", " 01/ 02/ 03/ 04/5"},
        {"1/2/3/4/5/6", "1/02/03/04/05/6"},
        // Posts of 100 parts or more: the bracketed part number as wide as its total.
        {"\"big.rar\" yEnc (1/120)", "\"big.rar\" yEnc (001/120)"},
        {"\"big.rar\" yEnc (10/120)", "\"big.rar\" yEnc (010/120)"},
        {"\"big.rar\" yEnc (100/120)", "\"big.rar\" yEnc (100/120)"},
        {"\"big.rar\" yEnc (007/120)", "\"big.rar\" yEnc (007/120)"},
        {"[3/1500] x (25/1500)", "[0003/1500] x (0025/1500)"},
        {"X (7/123456789)", "X (000000007/123456789)"},
        {"X (7/1234567890)", "X (07/1234567890)"},  // no part count: only the lone digit
        {"PARTY 12/25/2004 (1/3)", "PARTY 12/25/2004 (01/3)"},  // not in brackets
        {"X (1/120", "X (01/120"},
    };
    for (const auto& [subject, fixed] : cases)
        EXPECT_EQ(SortOrderFix(subject), fixed) << subject.toStdString();
}

TEST(UsenetText, StoredSubjectsAreCleanedThenCut)
{
    const QByteArray smiley = "\xf0\x9f\x98\x80";  // two UTF-16 units
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"Tree (1/12) *new* it's", "Tree (01/12)  new  it s"},
        {bytes("Big.Movie\0part2", 15), "Big.Movie part2"},
        {"Caf\xc3\xa9 (1/2)", "Caf\xc3\xa9 (01/2)"},
        {"Caf\xe9 (1/2)", "Caf\xc3\xa9 (01/2)"},  // not UTF-8: Latin-1
        {"", ""},
        {QByteArray(300, 's'), QByteArray(255, 's')},
        // The slash just past the cut still pads the last kept digit.
        {QByteArray(254, 'x') + "5/9", QByteArray(254, 'x') + "0"},
        {QByteArray(254, 'a') + smiley, QByteArray(254, 'a')},  // not half a character
        {QByteArray(253, 'a') + smiley + "b", QByteArray(253, 'a') + smiley},
    };
    for (const auto& [field, stored] : cases)
        EXPECT_EQ(cleanSubject(field), stored) << field.left(40).constData();
}

// The rows a post takes are read by the part-number rule the multi-part
// sensing judges posts by, so that a post it found complete is fetched as one.
TEST(UsenetText, PartCountIsTheTotalOfAFirstPart)
{
    const std::pair<QString, int> cases[] = {
        {"Tree (01/12)", 12},
        {"Tree (01/3)", 3},
        {"x 1/125", 125},
        {"x 1/3 5", 3},  // the digits after the blank are no part of the total
        {"x 1/x", 1},
        {"x 1/", 1},
        {"x 1/x5", 1},
        {"Tree (02/12)", 1},
        {"no slash", 1},
        {"11/20 later part", 1},  // a later part starts no post of 20
        {"Tree (1/3) 1/9", 9},    // the last number is the part number
        {"1/1234", 1234},
        {"[01/05] CAT.JPG (01/03)", 3},
        {"My holiday \"beach.jpg\" yEnc (01/03)", 3},
        {"[01/05] - \"beach01.jpg\" yEnc (01/03)", 3},  // the file number of a set counts no parts
        {"[01/05] - \"beach01.jpg\" yEnc (02/03)", 1},
        {"[01/05] - \"beach01.jpg\" yEnc", 1},
        {"\"intro.nfo\" yEnc (0/3)", 1},
    };
    for (const auto& [subject, parts] : cases)
        EXPECT_EQ(partCount(subject), parts) << subject.toStdString();
}

TEST(UsenetText, FileNameParameterOfAHeaderLine)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"Content-Disposition: attachment; filename=\"cat.jpg\"", "cat.jpg"},
        {"Content-Disposition: attachment; FILENAME=\"cat.jpg\"; size=3", "cat.jpg"},
        {"x: filename=\"no closing quote.jpg", "no closing quote.jpg"},
        {"x: filename=plain.jpg; size=3", "plain.jpg"},
        {"x: filename= spaced.jpg ", "spaced.jpg"},
        {"x: filename=\"\"", ""},
        {"x: name=\"cat.jpg\"", std::nullopt},
    };
    for (const auto& [line, name] : cases)
        EXPECT_EQ(fileNameParameter(line), name) << line.toStdString();
}

TEST(UsenetText, YencBlockLinesAndTheNameOfABeginLine)
{
    EXPECT_TRUE(isYencBegin("=ybegin part=1 line=128 size=5 name=a.bin"));
    EXPECT_TRUE(isYencBegin("=YBEGIN line=128"));
    EXPECT_FALSE(isYencBegin("=ybegin2 x"));
    EXPECT_FALSE(isYencBegin(" =ybegin line=128"));
    EXPECT_FALSE(isYencBegin("=ypart begin=1 end=5"));
    EXPECT_TRUE(isYencEnd("=yend size=5 crc32=12345678"));
    EXPECT_TRUE(isYencEnd("=yend"));
    EXPECT_FALSE(isYencEnd("=yendx"));

    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        {"=ybegin line=128 size=5 name=a.bin", "a.bin"},
        {"=ybegin part=2 total=3 line=128 size=5 name=my holiday pics.jpg  ", "my holiday pics.jpg"},
        {"=ybegin line=128 size=5 NAME=Upper.JPG", "Upper.JPG"},
        {"=ybegin line=128 size=5 name=name=odd.bin", "name=odd.bin"},  // the rest of the line, whatever it holds
        {"=ybegin line=128 size=5 name=caf\xe9.jpg", QString::fromUtf8("caf\xc3\xa9.jpg")},  // Latin-1
        {"=ybegin line=128 size=5 name=", ""},
        {"=ybegin line=128 size=5", std::nullopt},
        {"=ybegin line=128 filename=x size=5", std::nullopt},
    };
    for (const auto& [line, name] : cases)
        EXPECT_EQ(yencNameParameter(line), name) << line.constData();
}
