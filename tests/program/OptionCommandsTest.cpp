#include "program/OptionCommands.h"
#include "support/ArticleRows.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::ArticleRows;
using tolvane::testing::TestProgram;

TEST(OptionCommands, SwitchingCompareBinOnRemovesTheHeadersOfDecodedFiles)
{
    TestProgram t;
    ArticleRows rows(*t);
    rows.binary("CAT.JPG");
    rows.article("NICE CAT.JPG (01/02)");
    rows.article("NEW BIRD.BMP");
    t->options.setChecked(Options::CompareBin, true);

    EXPECT_FALSE(toggleOptionCommand(*t, Options::CompareBin));  // off: nothing runs
    EXPECT_EQ(t->settings.value("CompareBin"), "0");
    EXPECT_EQ(rows.subjects(), (QStringList{"NEW BIRD.BMP", "NICE CAT.JPG (01/02)"}));
    EXPECT_EQ(rows.count("FileName IS NOT NULL"), 0);

    EXPECT_TRUE(toggleOptionCommand(*t, Options::CompareBin));
    EXPECT_EQ(t->settings.value("CompareBin"), "1");
    EXPECT_EQ(rows.subjects(), QStringList{"NEW BIRD.BMP"});
    EXPECT_EQ(t->status.articleStatus(), "Duplicate files eliminated: 1 header removed.");
}

TEST(OptionCommands, SwitchingMultiSenseOnMarksCompletePostsUnderTheBusyPointer)
{
    TestProgram t;
    ArticleRows rows(*t);
    for (const char* subject : {"CAT (01/02)", "CAT (02/02)", "DOG (01/02)"})
        rows.article(subject);
    t->options.setChecked(Options::MultiSense, true);
    QList<bool> busy;
    const auto tell = [&busy](bool on) { busy << on; };

    EXPECT_FALSE(toggleOptionCommand(*t, Options::MultiSense, tell));
    EXPECT_EQ(rows.marked(), QStringList());
    EXPECT_TRUE(busy.isEmpty());

    EXPECT_TRUE(toggleOptionCommand(*t, Options::MultiSense, tell));
    EXPECT_EQ(t->settings.value("MultiSense"), "1");
    EXPECT_EQ(rows.marked(), (QStringList{"CAT (01/02)", "CAT (02/02)"}));
    EXPECT_EQ(busy, (QList<bool>{true, false}));
}

TEST(OptionCommands, OtherOptionsRunNoCleanUp)
{
    TestProgram t;
    ArticleRows rows(*t);
    rows.article("Re: a reply");
    rows.article("CAT (01/01)");
    for (auto option : {Options::AggressiveFlush, Options::AutoDecode, Options::DecodeDelete})
        EXPECT_TRUE(toggleOptionCommand(*t, option));
    EXPECT_EQ(rows.subjects(), (QStringList{"CAT (01/01)", "Re: a reply"}));
    EXPECT_EQ(rows.marked(), QStringList());
}
