#include "base/Failure.h"
#include "filter/FilterFile.h"
#include "filter/FilterPrinter.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Starts from a cleared filter, which has OR selected and no extension checked. The indexes run
// from 0 to 14 and are not checked here.
FilterDefinition withExtensions(std::initializer_list<int> checked)
{
    FilterDefinition filter;
    for (int i : checked)
        filter.extensions[i] = true;
    return filter;
}

// A folder of files written byte by byte, as another program left them.
struct Files {
    // Opens without text mode, so line ends reach the disk exactly as given. The file closes on
    // return, before anyone reads the path, and a second put under the same name replaces the
    // content.
    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Returns the raw bytes, with CR and LF left in place so that tests can count them.
    QByteArray get(const QString& name)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Deletes the folder and its files when it goes out of scope, so a path from put() is good
    // only as long as its Files object lives.
    QTemporaryDir dir;
};

// The description of the failure reading `path` gives, or "no failure".
QString readFailure(const QString& path)
{
    // Catches Failure alone. Any other exception leaves the function and fails the test.
    try {
        FilterFile::read(path);
    } catch (const Failure& failure) {
        return failure.description();
    }
    return QStringLiteral("no failure");
}

// Both ends are included: extLines(2, 14, '0') gives thirteen lines, which with four head lines
// and two written out make nineteen.
QByteArray extLines(int from, int to, char value)
{
    QByteArray lines;
    for (int n = from; n <= to; ++n)
        lines += "Ext(" + QByteArray::number(n) + ")=" + value + "\r\n";
    return lines;
}

}  // namespace

TEST(FilterFile, EmptyAndExampleFiltersAreNineteenCrLfLines)
{
    EXPECT_EQ(FilterFile::text(FilterDefinition{}),
              "KeyWords=\r\nAvoidKeyWords=\r\nConditionAnd=0\r\nConditionOr=1\r\n" + extLines(0, 14, '0'));

    FilterDefinition example = withExtensions({0, 1});
    example.keywords = QStringLiteral("CAT DOG");
    EXPECT_EQ(FilterFile::text(example), "KeyWords=CAT DOG\r\nAvoidKeyWords=\r\nConditionAnd=0\r\nConditionOr=1\r\n"
                                         "Ext(0)=1\r\nExt(1)=1\r\n" + extLines(2, 14, '0'));

    // A filter has a separate flag for each condition and text() writes both, so a test that wants
    // AND has to clear OR itself.
    FilterDefinition andFilter = withExtensions({14});
    andFilter.conditionAnd = true;
    andFilter.conditionOr = false;
    andFilter.avoidKeywords = QStringLiteral("x y");
    EXPECT_EQ(FilterFile::text(andFilter), "KeyWords=\r\nAvoidKeyWords=x y\r\nConditionAnd=1\r\nConditionOr=0\r\n"
                                           + extLines(0, 13, '0') + "Ext(14)=1\r\n");
}

// The cut lengths are those of "KeyWords=" and "AvoidKeyWords=". From "Words=ABCDEFG" the first
// nine characters, "Words=ABC", go and "DEFG" stays. What follows the cut is kept as it is, blanks
// at either end included.
TEST(FilterFile, LinesAreTakenByPositionNotByKey)
{
    // Line 1 always loses nine characters, line 2 fourteen, whatever they say.
    const std::pair<QStringList, FilterDefinition> cases[] = {
        {{"Words=ABCDEFG"}, [] { FilterDefinition f; f.keywords = "DEFG"; return f; }()},
        {{"KeyWords", "AvoidKeyWords"}, FilterDefinition{}},  // shorter than the key: stays empty
        {{"KeyWords=cat dog", "AvoidKeyWords=x"},
         [] { FilterDefinition f; f.keywords = "cat dog"; f.avoidKeywords = "x"; return f; }()},
        {{"KeyWords=  two  blanks  ", "AvoidKeyWords= "},
         [] { FilterDefinition f; f.keywords = "  two  blanks  "; f.avoidKeywords = " "; return f; }()},
    };
    for (const auto& [lines, expected] : cases)
        EXPECT_EQ(FilterFile::parse(lines), expected) << lines.join('|').toStdString();
}

TEST(FilterFile, ConditionsFollowTheLastDigitAndNeitherMeansOr)
{
    struct Case {
        QStringList lines;  // lines 3 and 4 (or fewer)
        bool conditionAnd, conditionOr;
    };
    const Case cases[] = {
        {{"ConditionAnd=1", "ConditionOr=0"}, true, false},
        {{"ConditionAnd=0", "ConditionOr=1"}, false, true},
        {{"ConditionAnd=X", "ConditionOr=1"}, false, true},   // a letter counts as 0
        {{"ConditionAnd=0", "ConditionOr=0"}, false, true},   // neither: the engine joins with OR
        {{"ConditionAnd=1", "ConditionOr=1"}, false, true},   // the later line wins
        {{"ConditionAnd=9", "ConditionOr=a"}, true, false},   // an OR line of 0 leaves AND as it was
        {{"ConditionAnd=0", "ConditionOr="}, false, true},    // an empty line counts as 0
        {{"ConditionAnd=7"}, true, false},                    // no line 4
        {{"ConditionAnd=1 "}, false, true},                   // the last character is a blank
        {{}, false, true},                                    // no line 3: as cleared
    };
    for (const Case& c : cases) {
        const FilterDefinition f = FilterFile::parse(QStringList{"KeyWords=", "AvoidKeyWords="} + c.lines);
        EXPECT_EQ(std::pair(f.conditionAnd, f.conditionOr), std::pair(c.conditionAnd, c.conditionOr))
            << c.lines.join('|').toStdString();
    }
}

TEST(FilterFile, ExtensionLinesFollowTheLastDigitInIndexOrder)
{
    QStringList lines{"KeyWords=", "AvoidKeyWords=", "ConditionAnd=0", "ConditionOr=1"};
    const char* ext[] = {"Ext(0)=1", "Ext(1)=0", "Ext(2)=2", "x", "", "Ext(5)=1 ", "9", "Ext(7)=Y",
                         "Ext(8)=1", "Ext(9)=0", "0", "1", "Ext(12)=1", "Ext(13)=0", "Ext(14)=5"};
    for (const char* line : ext)
        lines << line;
    const FilterDefinition f = FilterFile::parse(lines);
    EXPECT_EQ(f, withExtensions({0, 2, 6, 8, 11, 12, 14}));
}

TEST(FilterFile, ReadsNineteenLinesAndClearsWhatAShortFileLacks)
{
    Files files;
    // 25 lines: the six after the nineteenth are no extension lines, and what
    // cannot be text among them ends the file.
    const QByteArray full = "KeyWords=sun\r\nAvoidKeyWords=rain\r\nConditionAnd=1\r\nConditionOr=0\r\n"
                            + extLines(0, 14, '1') + "Ext(15)=1\r\n" + QByteArray("binary\0\0\0\r\n", 11)
                            + "more\r\nmore\r\nmore\r\nmore\r\n";
    FilterDefinition expected;
    expected.keywords = "sun";
    expected.avoidKeywords = "rain";
    expected.conditionAnd = true;
    expected.conditionOr = false;
    std::fill_n(expected.extensions.begin(), FilterDefinition::OwnLineExtensions, true);
    EXPECT_EQ(FilterFile::read(files.put("long.flt", full)), expected);

    // 3 lines, the last without its line end: keywords and condition, no extensions.
    FilterDefinition three;
    three.keywords = "sun";
    three.avoidKeywords = "rain";
    three.conditionAnd = true;
    three.conditionOr = false;
    EXPECT_EQ(FilterFile::read(files.put("short.flt", "KeyWords=sun\r\nAvoidKeyWords=rain\r\nConditionAnd=1")), three);
}

TEST(FilterFile, LinesEndInCrLfOrInALoneLfOrCr)
{
    Files files;
    FilterDefinition expected = withExtensions({0});
    expected.keywords = "a";
    expected.avoidKeywords = "b";
    // All three line ends have to give the same filter. A CR LF pair taken as two ends would put
    // an empty line after each line and shift every later position.
    for (const QByteArray& end : {QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r")}) {
        QByteArray text = "KeyWords=a" + end + "AvoidKeyWords=b" + end + "ConditionAnd=0" + end + "ConditionOr=1"
                          + end + "Ext(0)=1" + end;
        EXPECT_EQ(FilterFile::read(files.put("ends.flt", text)), expected) << end.toHex().constData();
    }
    // An empty line is a line: the keywords stay empty, the avoid line is still line 2.
    EXPECT_EQ(FilterFile::read(files.put("gap.flt", "\r\nAvoidKeyWords=b\r\n")).avoidKeywords, "b");
}

TEST(FilterFile, WritesUtf8AndReadsBackWhatItWrote)
{
    Files files;
    FilterDefinition filter = withExtensions({1, 3, 5, 7, 9, 11});
    // Mixes characters of two, three and four bytes in UTF-8 with an apostrophe and a tab. The cat
    // takes two QChars, so a cut between them would show in the comparison.
    filter.keywords = QStringLiteral("café €uro 漢字 🐈 it's\tTAB");
    filter.avoidKeywords = QStringLiteral("naïve");
    filter.conditionAnd = true;
    filter.conditionOr = false;
    const QString path = files.dir.filePath("round.flt");
    FilterFile::write(path, filter);
    EXPECT_TRUE(files.get("round.flt").startsWith("KeyWords=caf\xC3\xA9 \xE2\x82\xACuro"));  // UTF-8, no BOM
    EXPECT_EQ(FilterFile::read(path), filter);

    // A keyword text of 10,000 characters goes through whole.
    FilterDefinition longText;
    // Each é takes two bytes, so this line holds 20,000 bytes after its key.
    longText.keywords = QString(10000, u'é');
    FilterFile::write(path, longText);
    EXPECT_EQ(FilterFile::read(path), longText);
}

// A break left in the text would start a new line and push the conditions and extensions out of
// position. Each break character becomes one blank, so CR LF turns into two, as between "dog" and
// "bird".
TEST(FilterFile, LineBreaksInsideAKeywordTextAreWrittenAsBlanks)
{
    Files files;
    FilterDefinition filter = withExtensions({2});
    filter.keywords =
        QStringLiteral("cat\ndog\r\nbird\rfish") + QChar(QChar::ParagraphSeparator) + QStringLiteral("owl");
    filter.avoidKeywords = QStringLiteral("x\n");
    const QString path = files.dir.filePath("breaks.flt");
    FilterFile::write(path, filter);

    const FilterDefinition back = FilterFile::read(path);
    EXPECT_EQ(back.keywords, "cat dog  bird fish owl");
    EXPECT_EQ(back.avoidKeywords, "x ");
    EXPECT_EQ(back.extensions, filter.extensions);  // no line moved
    EXPECT_EQ(files.get("breaks.flt").count("\r\n"), 19);
}

TEST(FilterFile, AWindows1252FileFromTheEarlierProgramLoads)
{
    Files files;
    // A byte E9 followed by a blank is not valid UTF-8, so the text is taken as Windows-1252,
    // where 80 is the euro sign and 93 and 94 are the curly quotes.
    const QByteArray text = "KeyWords=caf\xE9 \x80uro \x93quoted\x94\r\n"
                            "AvoidKeyWords=na\xEFve \x85 \x9F\r\n"
                            "ConditionAnd=1\r\nConditionOr=0\r\nExt(0)=1\r\n" + extLines(1, 14, '0');
    const FilterDefinition f = FilterFile::read(files.put("old.flt", text));
    EXPECT_EQ(f.keywords, QStringLiteral("café €uro “quoted”"));
    EXPECT_EQ(f.avoidKeywords, QStringLiteral("naïve … Ÿ"));
    EXPECT_TRUE(f.conditionAnd);
    EXPECT_TRUE(f.extensions[0]);

    // Notepad's UTF-8 mark does not count as characters of line 1.
    EXPECT_EQ(FilterFile::read(files.put("bom.flt", "\xEF\xBB\xBFKeyWords=caf\xC3\xA9\r\n")).keywords, "café");
}

TEST(FilterFile, Windows1252TableAgreesWithTheSystemCodec)
{
    QStringDecoder system("windows-1252");
    // Qt offers this codec on some systems only, so the comparison is skipped where it is absent.
    if (!system.isValid())
        GTEST_SKIP() << "this Qt has no Windows-1252 codec to compare with";
    // An int, because a byte-sized counter could never pass 0xFF and end the loop. With five
    // values left out, 123 of the 128 high bytes are compared.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
            continue;  // undefined in Windows-1252: codecs differ
        // A lone high byte is never valid UTF-8, so decode() takes Windows-1252.
        const QByteArray one(1, char(byte));
        EXPECT_EQ(FilterFile::decode(one), system(one)) << byte;
    }
    EXPECT_EQ(FilterFile::decode("caf\xC3\xA9"), "café");  // valid UTF-8 stays UTF-8
}

TEST(FilterFile, WhatCannotBeAFilterFileFailsAndSaysWhy)
{
    Files files;
    QDir().mkpath(files.dir.filePath("folder.flt"));
    // Each path is paired with a part of the message expected for it, so a file that fails for the
    // wrong reason is noticed too. The put calls run while the table is built, so the files exist
    // before the loop starts.
    const std::pair<QString, QString> cases[] = {
        {files.dir.filePath("missing.flt"), "No such file"},
        {files.dir.filePath("folder.flt"), "directory"},
        {files.put("empty.flt", ""), "empty"},
        {files.put("picture.flt", QByteArray("GIF89a\x01\0\x01\0\x80\0\0", 13)), "binary"},
        {files.put("nul.flt", QByteArray("KeyWords=a\r\nAvoid\0KeyWords=\r\n", 29)), "binary"},
        {files.put("huge.flt", "KeyWords=\r\n" + QByteArray(FilterFile::MaxLineBytes + 1, 'x')), "Line 2"},
    };
    for (const auto& [path, says] : cases) {
        const QString why = readFailure(path);
        EXPECT_NE(why, "no failure") << path.toStdString();
        EXPECT_TRUE(why.contains(says)) << why.toStdString();
    }
    // A line of the longest length is still a line.
    EXPECT_EQ(FilterFile::read(files.put("wide.flt", "KeyWords=" + QByteArray(FilterFile::MaxLineBytes - 9, 'x')))
                  .keywords.size(),
              FilterFile::MaxLineBytes - 9);
}

TEST(FilterFile, AKeywordTextTooLongToReadBackIsNotWritten)
{
    Files files;
    FilterDefinition filter;
    // The text alone reaches the limit, so with its key the line is nine bytes too long. read()
    // would reject such a line, and write() therefore has to refuse it before the existing file is
    // replaced.
    filter.keywords = QString(FilterFile::MaxLineBytes, u'x');
    const QString path = files.put("kept.flt", "KeyWords=old\r\n");
    EXPECT_THROW(FilterFile::write(path, filter), Failure);
    EXPECT_EQ(files.get("kept.flt"), "KeyWords=old\r\n");  // the file it would have replaced is whole
}

TEST(FilterFile, AFileThatCannotBeWrittenFails)
{
    Files files;
    // write() does not create missing folders, it throws.
    EXPECT_THROW(FilterFile::write(files.dir.filePath("no/such/folder/x.flt"), FilterDefinition{}), Failure);
}

// Whatever a file says, what is read is written back with the same meaning;
// a file in the form the writer gives comes back byte for byte.
TEST(FilterFile, WhatIsReadIsWrittenBackWithTheSameMeaning)
{
    const QByteArray conditionOr = "ConditionAnd=0\r\nConditionOr=1\r\n";
    const QByteArray conditionAnd = "ConditionAnd=1\r\nConditionOr=0\r\n";
    const QByteArray noExtensions = extLines(0, 14, '0');
    struct Case {
        const char* what;
        QByteArray text;
        bool canonical;  // as the writer writes it
        QString keywords;
        bool conditionAnd;
    };
    const Case cases[] = {
        {"empty filter", "KeyWords=\r\nAvoidKeyWords=\r\n" + conditionOr + noExtensions, true, "", false},
        {"AND, UTF-8 keywords", "KeyWords=caf\xC3\xA9 \xF0\x9F\x90\x88\r\nAvoidKeyWords=x\r\n" + conditionAnd
                                    + "Ext(0)=1\r\n" + extLines(1, 14, '0'),
         true, QStringLiteral("café 🐈"), true},
        {"neither condition: joined by OR", "KeyWords=a\r\nAvoidKeyWords=\r\nConditionAnd=0\r\nConditionOr=0\r\n"
                                                + noExtensions,
         false, "a", false},
        {"both conditions: the later wins", "KeyWords=a\r\nAvoidKeyWords=\r\nConditionAnd=1\r\nConditionOr=1\r\n"
                                                + noExtensions,
         false, "a", false},
        {"no condition lines", "KeyWords=a\r\nAvoidKeyWords=\r\n", false, "a", false},
        // Nine characters go from line 1, and the ninth is a character outside the BMP.
        {"key cut after a wide character", "KeyWords\xF0\x9F\x90\x88" "cat\r\nAvoidKeyWords=\r\n" + conditionOr
                                               + noExtensions,
         false, "cat", false},
        {"Windows-1252 keywords", "KeyWords=caf\xE9 \x80\r\nAvoidKeyWords=\r\n" + conditionAnd + noExtensions, false,
         QStringLiteral("café €"), true},
    };
    Files files;
    for (const Case& c : cases) {
        const FilterDefinition first = FilterFile::read(files.put("first.flt", c.text));
        EXPECT_EQ(first.keywords, c.keywords) << c.what;
        EXPECT_EQ(first.conditionAnd, c.conditionAnd) << c.what;
        EXPECT_NE(first.conditionAnd, first.conditionOr) << c.what;  // exactly one button selected

        const QString again = files.dir.filePath("again.flt");
        FilterFile::write(again, first);
        EXPECT_EQ(FilterFile::read(again), first) << c.what;
        if (c.canonical) {
            EXPECT_EQ(files.get("again.flt"), c.text) << c.what;
        }
    }
}

// Boxes past the fifteenth and the typed extension have no line of their own:
// each is a line "Extension=" after the nineteen, which the earlier program
// never reads.
TEST(FilterFile, ExtensionsWithoutALineOfTheirOwnFollowTheNineteenLines)
{
    FilterDefinition filter = withExtensions({1, 21, 26});  // .JPG, .RAR, .BIN
    filter.typedExtension = ".CBR";
    const QByteArray text = FilterFile::text(filter);
    EXPECT_EQ(text, "KeyWords=\r\nAvoidKeyWords=\r\nConditionAnd=0\r\nConditionOr=1\r\nExt(0)=0\r\nExt(1)=1\r\n"
                        + extLines(2, 14, '0') + "Extension=.RAR\r\nExtension=.BIN\r\nExtension=.CBR\r\n");
    EXPECT_EQ(FilterFile::parse(FilterFile::decode(text).split("\r\n")), filter);
    Files files;
    EXPECT_EQ(FilterFile::read(files.put("new.flt", text)), filter);
    EXPECT_EQ(FilterFile::problem(files.put("new.flt", text)), QString());
}

TEST(FilterFile, ExtensionLinesAreReadByTheirKeyAndText)
{
    const QStringList nineteen = FilterFile::decode(FilterFile::text(withExtensions({0}))).split("\r\n").mid(0, 19);
    struct Case {
        const char* what;
        QStringList extra;
        std::initializer_list<int> boxes;
        QString typed;
    };
    const Case cases[] = {
        {"none: a file of the earlier program", {}, {0}, ""},
        {"letter case and a missing dot", {"extension= rar ", "EXTENSION=mkv"}, {0, 21, 17}, ""},
        {"an old box by its text", {"Extension=.ZIP"}, {0, 13}, ""},
        {"the first without a box is typed", {"Extension=.cbr", "Extension=.cbz"}, {0}, ".CBR"},
        {"no extension text or other keys", {"Extension=", "Extension=a b", "Extension=.toolongname", "Ext(15)=1",
                                             "note"}, {0}, ""},
    };
    for (const Case& c : cases) {
        FilterDefinition expected = withExtensions(c.boxes);
        expected.typedExtension = c.typed;
        EXPECT_EQ(FilterFile::parse(nineteen + c.extra), expected) << c.what;
    }
    // Fewer than nineteen lines: what follows them is still an old line, not an extension line.
    EXPECT_EQ(FilterFile::parse({"KeyWords=", "AvoidKeyWords=", "Extension=.RAR"}), FilterDefinition{});
}
