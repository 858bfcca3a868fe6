#include "filter/MultiPartWalk.h"
#include "filter/SubjectFile.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(SubjectFile, NameIsTheTextFromItsDelimiterToTheFirstKnownExtension)
{
    struct Case {
        const char* subject;
        const char* name;
    };
    const Case cases[] = {
        {"NICE CAT.JPG (01/02)", "CAT.JPG"},
        {"[CAT.GIF]", "CAT.GIF"},
        {"CAT.GIF (01/01)", "CAT.GIF"},      // no delimiter: from the start, without the blank after it
        {"DOG.JPG AND CAT.GIF", "CAT.GIF"},  // the index order of the captions decides, not the position
        {"nice cat.jpg", "CAT.JPG"},         // upper-cased
        {"MY.GIFTS (01/01)", "MY.GIF"},      // a caption inside a longer word, cut after the caption
        {"(CAT.JPG)", "CAT.JPG"},            // "(" with neither a blank nor a "[" after it
        {"[X(CAT.ZIP", "CAT.ZIP"},           // the "[" stands before the "("
        {"(X[CAT.ZIP", "CAT.ZIP"},
        {"CAT(1).GIF 2/3", "CAT(1).GIF"},   // a blank after the "(": only the blank delimits
        {"NICE (CAT.JPG) 1/2", "CAT.JPG"},  // ... and the bracket the name begins with is left out
        {"[CAT.GIF] (01/02)", "CAT.GIF"},
        {"[01/10] - \"CAT.GIF\" yEnc (1/2)", "CAT.GIF"},
        {"SONG.AU", "SONG.AU"},                // the one caption of three letters
        {"schöne straße.gif", "STRASSE.GIF"},  // upper-cased as text, not letter by letter
        {"PICS/CAT.BMP", "PICS/CAT.BMP"},      // text, not a path: the decoder makes it a plain name
        {"HELLO WORLD", " "},                  // no known extension
        {"", " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSubjectFile(SubjectFileMode::Cleanup, QString::fromUtf8(c.subject)), QString::fromUtf8(c.name))
            << c.subject;
}

TEST(SubjectFile, AYencSubjectNamesTheFileItQuotes)
{
    struct Case {
        const char* subject;
        const char* name;
    };
    const Case cases[] = {
        {"My holiday \"beach.jpg\" yEnc (01/03)", "beach.jpg"},  // as posted, not upper-cased
        {"[02/05] - \"beach02.jpg\" yEnc (01/03)", "beach02.jpg"},
        {"\"holiday pics.jpg\" yEnc (1/2)", "holiday pics.jpg"},  // a blank inside the name
        {"\"holiday.part1.rar\" yEnc (1/9)", "holiday.part1.rar"},  // no known extension needed
        {"\"beach.jpg\"yEnc(1/3)", "beach.jpg"},
        {"\"beach.jpg\"   YENC   ( 1 / 3 )", "beach.jpg"},
        {"\"beach.jpg\" yenc", "beach.jpg"},
        {"Set \"Summer\" - \"beach.jpg\" yEnc (1/3)", "beach.jpg"},  // a quoted title before the name
        {"\"my \"best\" cat.jpg\" yEnc (1/2)", "my \"best\" cat.jpg"},  // quotes inside the name
        {"\"a\"b.jpg\" yEnc (1/2)", "a\"b.jpg"},
        {"x\"a.jpg\" yEnc (1/2)", "a.jpg"},  // an opening quote inside a word
        {"Subject: [1/5] - \"beach01.jpg\" yEnc (1/3)", "beach01.jpg"},  // a whole header line
        {"\"../../etc/cat.jpg\" yEnc (1/1)", "cat.jpg"},  // a plain file name, never a path
        {"\"..\" yEnc NICE CAT.JPG", "CAT.JPG"},            // nothing left of it: the extensions decide
        {"\"\" yEnc (1/2) DOG.GIF", "DOG.GIF"},
        {"NICE \"CAT.JPG\" (01/02)", "CAT.JPG"},            // quoted, but not the yEnc form
        {"\"beach.jpg\" yEncoded", "BEACH.JPG"},             // nor is another word
        {"yEnc \"beach.jpg\"", "BEACH.JPG"},
        {"\"no name\" yEnc", "no name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSubjectFile(SubjectFileMode::Cleanup, QString::fromUtf8(c.subject)), QString::fromUtf8(c.name))
            << c.subject;
}

TEST(SubjectFile, BodyRetrievalNamesAnUnknownFileAfterTheBodyCounter)
{
    EXPECT_EQ(ParseSubjectFile(SubjectFileMode::BodyRetrieval, "Subject: hello there", 7), "file7.tmp");
    EXPECT_EQ(ParseSubjectFile(SubjectFileMode::BodyRetrieval, "Subject: NICE CAT.JPG (1/2)", 7), "CAT.JPG");
}

TEST(SubjectFile, PartNumbersAreReadByValueBetweenNonDigits)
{
    struct Case {
        const char* subject;
        qint64 part;  // 0: no part number
        qint64 total;
        int numbers;
    };
    const Case cases[] = {
        {"CAT (01/03)", 1, 3, 1},
        {"CAT (02/03)", 2, 3, 1},  // a zero-padded total is the same number
        {"X (12/12)", 12, 12, 1},
        {"X (11/12)", 11, 12, 1},  // holds "1/" but is no first part
        {"1/12) START", 1, 12, 1},
        {"CAT.JPG 1/125", 1, 125, 1},
        {"PIC 1/3 5", 1, 3, 1},  // the digits after the blank are not part of the count
        {"X 0001/0002", 1, 2, 1},
        {"[01/10] CAT.JPG (02/03)", 2, 3, 2},  // file number first, part number last
        {"PARTY 12/25/2004 (01/03)", 1, 3, 3},
        {"CAT 1/x", 0, 0, 0},
        {"AC/DC LIVE.JPG", 0, 0, 0},
        {"CAT (1/0)", 0, 0, 0},
        {"CAT (00/00)", 0, 0, 0},
        {"CAT (3/2)", 0, 0, 0},
        {"X 1/1234567890", 0, 0, 0},  // too long to count parts
        {"NO SLASH", 0, 0, 0},
        // yEnc subjects: the (i/m) after the word yEnc, and nothing else.
        {"My holiday \"beach.jpg\" yEnc (01/03)", 1, 3, 1},
        {"[02/05] - \"beach02.jpg\" yEnc (01/03)", 1, 3, 2},
        {"[02/05] - \"beach02.jpg\" yEnc (03/03) 1/2 of the set", 3, 3, 3},  // even with a number after it
        {"\"beach.jpg\"yEnc(2/3)", 2, 3, 1},
        {"\"beach.jpg\"  yEnc  ( 2 / 3 )", 2, 3, 1},
        {"\"beach.jpg\" yEnc 2/3", 2, 3, 1},
        {"[01/05] \"beach.jpg\" yEnc - 12345 bytes (2/3)", 2, 3, 2},  // not right after the word
        {"[01/05] \"beach.jpg\" yEnc - (0/3) 1/2", 1, 2, 2},
        {"\"1/2.jpg\" yEnc (2/3)", 2, 3, 2},
        {"[02/05] - \"beach02.jpg\" yEnc", 0, 0, 0},  // the file number is no part number
        {"[02/05] - \"beach02.jpg\" yEnc (0/3)", 0, 0, 0},  // an introduction is no part
        {"\"beach.jpg\" yEnc (3/2)", 0, 0, 0},
        {"\"beach.jpg\" yEnc (x/3)", 0, 0, 0},
        {"[01/05] \"beach.jpg\" (02/03)", 2, 3, 2},  // no yEnc: the last number
    };
    for (const Case& c : cases) {
        const auto number = partNumberOf(QString::fromUtf8(c.subject));
        if (c.part == 0) {
            EXPECT_FALSE(number.has_value()) << c.subject;
            continue;
        }
        ASSERT_TRUE(number.has_value()) << c.subject;
        EXPECT_EQ(number->part, c.part) << c.subject;
        EXPECT_EQ(number->total, c.total) << c.subject;
        EXPECT_EQ(number->numbersInSubject, c.numbers) << c.subject;
    }
    const auto placed = partNumberOf(u"AB (01/03) X");
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->start, 4);
    EXPECT_EQ(placed->end, 9);
    const auto spaced = partNumberOf(u"\"A\" yEnc ( 1 / 3 )");
    ASSERT_TRUE(spaced.has_value());
    EXPECT_EQ(spaced->start, 11);
    EXPECT_EQ(spaced->end, 16);
}

namespace {

// The subjects the walk marks complete, given `rows` in subject order.
QStringList walked(const QStringList& rows)
{
    MultiPartWalk walk;
    QStringList complete;
    qint64 id = 0;
    for (const QString& subject : rows) {
        for (const MultiPartWalk::Row& row : walk.next({++id, subject})) {
            EXPECT_EQ(row.id, rows.indexOf(row.subject) + 1) << "the row's id goes with its subject";
            complete << row.subject;
        }
    }
    walk.finish();
    return complete;
}

QStringList post(const QString& name, int parts, int missing = 0)
{
    QStringList rows;
    for (int k = 1; k <= parts; ++k) {
        if (k != missing)
            rows << QStringLiteral("%1 (%2/%3)").arg(name).arg(k, 2, 10, QLatin1Char('0')).arg(parts);
    }
    return rows;
}

}  // namespace

TEST(MultiPartWalk, MarksSinglePartsAndPostsWithEveryPartInOrder)
{
    struct Case {
        const char* what;
        QStringList rows;
        QStringList complete;
    };
    const Case cases[] = {
        {"three parts", {"CAT (01/03)", "CAT (02/03)", "CAT (03/03)"}, {"CAT (01/03)", "CAT (02/03)", "CAT (03/03)"}},
        {"the middle part missing", {"CAT (01/03)", "CAT (03/03)"}, {}},
        {"one part of one", {"DOG (01/01)"}, {"DOG (01/01)"}},
        {"no slash", {"A NICE PICTURE.JPG"}, {"A NICE PICTURE.JPG"}},
        {"a later part alone", {"DOG 2/5"}, {}},
        {"the last part missing at the end of the rows", {"CAT (01/03)", "CAT (02/03)"}, {}},
        {"letter case aside", {"cat (01/02)", "CAT (02/02)"}, {"cat (01/02)", "CAT (02/02)"}},
        {"a row that breaks a post starts anew",
         {"A (01/03)", "A (02/03)", "B (01/01)", "C (01/02)", "C (02/02)"},
         {"B (01/01)", "C (01/02)", "C (02/02)"}},
        {"a zero-padded total", {"X (01/03)", "X (02/03)", "X (03/03)"}, {"X (01/03)", "X (02/03)", "X (03/03)"}},
        {"1/2 followed by 2MB: a post of two",
         {"PIC 1/2 2MB.JPG", "PIC 2/2 2MB.JPG"},
         {"PIC 1/2 2MB.JPG", "PIC 2/2 2MB.JPG"}},
        // Parts of one post share all of their beginning, not just a few characters.
        {"another post's second part", {"A1 (01/02)", "A2 (02/02)"}, {}},
        {"a part number inside a longer one", {"X (01/12)", "X (12/12)"}, {}},
        {"part 11 is no first part", {"X (11/12)", "X (12/12)"}, {}},
        {"a part number at the very start", {"1/2 CAT.JPG", "2/2 CAT.JPG"}, {"1/2 CAT.JPG", "2/2 CAT.JPG"}},
        // A pair that cannot count parts is no part number.
        {"a count of 0", {"SCORE 1/0 GOAL.JPG", "CAT (01/00)"}, {"SCORE 1/0 GOAL.JPG", "CAT (01/00)"}},
        {"a slash between letters", {"AC/DC LIVE.JPG"}, {"AC/DC LIVE.JPG"}},
        // Two levels: a file number first and a part number last.
        {"a numbered set of multi-part files",
         {"[01/10] CAT.JPG (01/02)", "[01/10] CAT.JPG (02/02)", "[02/10] DOG.JPG (01/01)"},
         {"[01/10] CAT.JPG (01/02)", "[01/10] CAT.JPG (02/02)", "[02/10] DOG.JPG (01/01)"}},
        {"a numbered set with a part missing",
         {"[01/10] CAT.JPG (01/02)", "[02/10] DOG.JPG (01/01)"},
         {"[02/10] DOG.JPG (01/01)"}},
        {"a numbered set of single files", {"[1/2] CAT.JPG", "[2/2] DOG.JPG"}, {"[1/2] CAT.JPG", "[2/2] DOG.JPG"}},
        // The part number first: the next row is the next file, not the next part.
        {"part numbers before file numbers",
         {"(01/02) [01/02] CAT.JPG", "(01/02) [02/02] DOG.JPG", "(02/02) [01/02] CAT.JPG", "(02/02) [02/02] DOG.JPG"},
         {}},
        // yEnc posts, as stored (single digits zero-padded).
        {"a yEnc post",
         {"My holiday \"beach.jpg\" yEnc (01/03)", "My holiday \"beach.jpg\" yEnc (02/03)",
          "My holiday \"beach.jpg\" yEnc (03/03)"},
         {"My holiday \"beach.jpg\" yEnc (01/03)", "My holiday \"beach.jpg\" yEnc (02/03)",
          "My holiday \"beach.jpg\" yEnc (03/03)"}},
        {"a yEnc post with a part missing",
         {"My holiday \"beach.jpg\" yEnc (01/03)", "My holiday \"beach.jpg\" yEnc (03/03)"},
         {}},
        {"a yEnc post of one part", {"\"beach.jpg\" yEnc (01/01)"}, {"\"beach.jpg\" yEnc (01/01)"}},
        {"a yEnc post without a part number", {"\"beach.jpg\" yEnc"}, {"\"beach.jpg\" yEnc"}},
        {"a yEnc introduction", {"\"set.nfo\" yEnc (00/02)"}, {"\"set.nfo\" yEnc (00/02)"}},
        {"a yEnc set of two files of two parts",
         {"[01/02] - \"a.bin\" yEnc (01/02)", "[01/02] - \"a.bin\" yEnc (02/02)",
          "[02/02] - \"b.bin\" yEnc (01/02)", "[02/02] - \"b.bin\" yEnc (02/02)"},
         {"[01/02] - \"a.bin\" yEnc (01/02)", "[01/02] - \"a.bin\" yEnc (02/02)",
          "[02/02] - \"b.bin\" yEnc (01/02)", "[02/02] - \"b.bin\" yEnc (02/02)"}},
        // The second file's part 1 follows the first file's part 1: neither file is whole,
        // and the file number 02/02 is never read as a second part.
        {"a yEnc set with the first file's second part missing",
         {"[01/02] - \"a.bin\" yEnc (01/02)", "[02/02] - \"b.bin\" yEnc (01/02)",
          "[02/02] - \"b.bin\" yEnc (02/02)"},
         {"[02/02] - \"b.bin\" yEnc (01/02)", "[02/02] - \"b.bin\" yEnc (02/02)"}},
        {"a yEnc set of single files", {"[01/02] - \"a.bin\" yEnc (01/01)", "[02/02] - \"b.bin\" yEnc (01/01)"},
         {"[01/02] - \"a.bin\" yEnc (01/01)", "[02/02] - \"b.bin\" yEnc (01/01)"}},
        {"the next file of a set is never a next part",
         {"[01/02] - \"a.bin\" yEnc (01/02)", "[01/02] - \"b.bin\" yEnc (02/02)"},
         {}},
        {"odd spacing, the same in every part",
         {"\"beach.jpg\"  yEnc ( 1 / 2 )", "\"beach.jpg\"  yEnc ( 2 / 2 )"},
         {"\"beach.jpg\"  yEnc ( 1 / 2 )", "\"beach.jpg\"  yEnc ( 2 / 2 )"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walked(c.rows), c.complete) << c.what;
}

TEST(MultiPartWalk, PostsOfOneToThirteenPartsAreCompleteOnlyWithEveryPart)
{
    for (int parts = 1; parts <= 13; ++parts) {
        const QStringList all = post(QStringLiteral("X"), parts);
        EXPECT_EQ(walked(all), all) << parts << " parts";
        for (int missing = 1; missing <= parts; ++missing) {
            const QStringList some = post(QStringLiteral("X"), parts, missing);
            // Without its first part a post of one part is no row at all.
            EXPECT_EQ(walked(some), QStringList()) << parts << " parts without part " << missing;
        }
    }
    // A complete post right after an incomplete one.
    const QStringList rows = post(QStringLiteral("A"), 12, 5) + post(QStringLiteral("B"), 12);
    EXPECT_EQ(walked(rows), post(QStringLiteral("B"), 12));
}
