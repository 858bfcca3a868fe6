#include "nntp/HeaderRetrieval.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(SubjectCleaning, SpecialCharactersBecomeBlanks)
{
    EXPECT_EQ(StripSpecialChars("a|b*c'd"), "a b c d");
    EXPECT_EQ(StripSpecialChars("plain"), "plain");
}

TEST(SubjectCleaning, ALoneDigitBeforeASlashGetsALeadingZero)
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
    };
    for (const auto& [subject, fixed] : cases)
        EXPECT_EQ(SortOrderFix(subject), fixed) << subject.toStdString();
}

TEST(SubjectCleaning, BothCleaningsTogether)
{
    EXPECT_EQ(SortOrderFix(StripSpecialChars("Tree (1/12) *new* it's")), "Tree (01/12)  new  it s");
}
