// How the lines of a body are sorted into what reaches the working file.
#include "nntp/BodyLines.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// One letter a line: D data, P preamble, X dropped.
QByteArray sorted(const QList<QByteArray>& lines, bool firstPart)
{
    // One state serves the whole body, because a line's class depends on the lines before it.
    BodyLineState state;
    // The caller must set this before the first line: only a first part can open with a preamble,
    // while a later part's text is data at once.
    state.inPreamble = firstPart;
    QByteArray letters;
    for (const QByteArray& line : lines) {
        switch (classifyBodyLine(state, line)) {
        case BodyLine::Data:
            letters += 'D';
            break;
        case BodyLine::Preamble:
            letters += 'P';
            break;
        case BodyLine::Dropped:
            letters += 'X';
            break;
        }
    }
    return letters;
}

}  // namespace

TEST(BodyLines, EachLineOfABodyIsSortedByWhatCameBeforeIt)
{
    struct Case {
        const char* what;
        bool firstPart;
        QList<QByteArray> lines;
        QByteArray expected;
    };
    // Letter i of the expected string answers line i. In the first row "--- cut here ---" gives P,
    // not X, since the preamble is still open. In the row of glued keywords, =YEND has closed the
    // block and "=ybeginx" opens none, so the final "=yendx cut here" is dropped.
    const Case cases[] = {
        {"text before the begin line is preamble, even text that says cut here",
         true, {"Hello", "", "--- cut here ---", "begin 644 a.jpg", "M1", "end"}, "PPPDDD"},
        {"a begin line in any letter case ends the preamble",
         true, {"x", "Begin 644 a", "M1"}, "PDD"},
        {"a begin line that says cut here ends the preamble and is dropped",
         true, {"x", "BEGIN --- Cut Here ---", "M1"}, "PXD"},
        {"a /9 line ends the preamble and is written",
         true, {"x", "/9 data", "cut here", "M1"}, "PDXD"},
        {"a later part has no preamble: its text is data, cut here lines are dropped",
         false, {"intro", "-----CUT HERE-----", "cUt HeRe", "M2"}, "DXXD"},
        {"cut here needs its blank: cuthere is data",
         false, {"cuthere", "cut  here", "xcut herex"}, "DDX"},
        {"every line of a yEnc block is data, cut here inside it too",
         true, {"text", "=ybegin line=128 size=9 name=a.bin", "=ypart begin=1 end=9", "cut here", "=yend size=9",
                "-- cut here --", "after"},
         "PDDDDXD"},
        {"yEnc keywords in any letter case; a keyword glued to more text is no keyword",
         true, {"=YBEGIN name=a", "CUT HERE", "=YEND", "cut here", "=ybeginx", "=yendx cut here"}, "DDDXDX"},
        {"=ybeginx in a preamble is preamble",
         true, {"=ybeginx name=a", "=ybegin name=a", "=yendsize=1", "cut here", "=yend"}, "PDDDD"},
        {"a second yEnc block after text",
         false, {"=ybegin name=a", "cut here", "=yend", "cut here", "=ybegin name=b", "cut here", "=yend"},
         "DDDXDDD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(c.lines, c.firstPart), c.expected) << c.what;
}

TEST(BodyLines, OnlyTheLineThatBeginsAYencBlockIsMarkedAsItsBeginning)
{
    BodyLineState state;
    state.inPreamble = true;
    classifyBodyLine(state, "=ybegin line=128 size=3 name=a.bin");
    // The mark speaks only of the line just classified, so a caller has to read it before
    // classifying the next one.
    EXPECT_TRUE(state.yencBegan);
    classifyBodyLine(state, "=ybegin name=b.bin");  // inside the block: data, not a new beginning
    EXPECT_FALSE(state.yencBegan);
    // Blocks do not nest: one =yend closes the block although two =ybegin lines were seen.
    classifyBodyLine(state, "=yend");
    EXPECT_FALSE(state.inYencBlock);
}
