/*
 * Checks how a filter becomes a search condition, in two forms that must agree: a readable query
 * text and a condition with bound patterns for the database. Keyword texts are first cut into
 * words. Find words are joined by AND or OR, avoid words by AND, and extensions by OR. The tests
 * compare whole strings, so blanks, brackets and the order of clauses count too.
 */
#include "filter/FilterQuery.h"
#include "filter/FilterMaker.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::filter;

namespace {

// Values are indexes into the filter's extensions. The enum is unscoped so that its names convert
// to int in the lists given to filter().
enum Ext { Gif = 0, Jpg = 1, Bmp = 2, Tif = 3, Pcx = 4, Mpg = 5, Avi = 6 };

}  // namespace

TEST(FilterQuery, WordsAreCutAtSingleBlanksAndEndAtTheFirstEmptyOne)
{
    // At most four words are taken. "sun  moon" splits into "sun", "" and "moon", and the empty
    // piece stops the cutting before "moon".
    const std::vector<std::pair<QString, QStringList>> cases{
        {"", {}},
        {"cat", {"cat"}},
        {"a b c d e", {"a", "b", "c", "d"}},  // e is ignored
        {"a b c d", {"a", "b", "c", "d"}},
        {"sun  moon", {"sun"}},               // two blanks: the empty second word ends them
        {" cat", {}},                         // a leading blank: no words at all
        {"cat dog ", {"cat", "dog"}},
        {"tab\there", {"tab\there"}},         // only blanks cut
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(filterWords(text), words) << qPrintable(text);
}

TEST(FilterQuery, ShownTextOfTheFourFormsAndTheClauses)
{
    // In this form words are upper-cased, a quote is doubled and the wildcard is '*'. LIKE '*'
    // stands in when there are neither find nor avoid words, even if an extension is checked.
    const QString all = "Select * From Articles Where ";
    const QString complete = " AND [Subject] IN (Select [Subject] From [Articles] Where [AllParts] = True)";
    const struct {
        FilterDefinition filter;
        bool multiSense;
        QString text;
    } cases[] = {
        // The worked example.
        {filter("cat dog", "x", false, {Gif, Jpg}), true,
         all + "((([Subject] LIKE '*CAT*' OR [Subject] LIKE '*DOG*' ) AND ([Subject] NOT LIKE '*X*' ) ) AND "
               "([Subject] LIKE '*.GIF*' OR [Subject] LIKE '*.JPG*' ))" + complete},
        {filter(""), false, all + "([Subject] LIKE '*')"},
        {filter(""), true, all + "([Subject] LIKE '*')" + complete},
        {filter("", "", false, {Gif}), false, all + "(([Subject] LIKE '*') AND ([Subject] LIKE '*.GIF*' ))"},
        {filter("a b c d e", "", true), false,
         all + "(([Subject] LIKE '*A*' AND [Subject] LIKE '*B*' AND [Subject] LIKE '*C*' AND [Subject] LIKE '*D*' ) )"},
        // Avoid words are joined by AND even with OR.
        {filter("", "p q", false), false, all + "(([Subject] NOT LIKE '*P*' AND [Subject] NOT LIKE '*Q*' ) )"},
        {filter(" cat", "dog"), false, all + "(([Subject] NOT LIKE '*DOG*' ) )"},
        {filter("o'brien"), false, all + "(([Subject] LIKE '*O''BRIEN*' ) )"},
        // A filter file may check more than six: the first six in index order count.
        {filter("", "", false, {Avi, Mpg, Pcx, Tif, Bmp, Jpg, Gif}), false,
         all + "(([Subject] LIKE '*') AND ([Subject] LIKE '*.GIF*' OR [Subject] LIKE '*.JPG*' OR [Subject] LIKE "
               "'*.BMP*' OR [Subject] LIKE '*.TIF*' OR [Subject] LIKE '*.PCX*' OR [Subject] LIKE '*.MPG*' ))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filterQueryText(c.filter, c.multiSense), c.text) << qPrintable(c.filter.keywords);
}

TEST(FilterQuery, KeywordsReachTheDatabaseAsBoundPatterns)
{
    const FilterQuery query = buildFilterQuery(filter("100% a_b o'brien c*t\\", "x?y", true, {Gif}), true);
    EXPECT_EQ(query.patterns, (QStringList{"%100\\%%", "%a\\_b%", "%o'brien%", "%c%t\\\\%", "%x_y%", "%.GIF%"}));
    // Patterns bind by position: four find words, one avoid word and one extension make six
    // markers. The ? typed in "x?y" must not add a seventh.
    EXPECT_EQ(query.condition.count(u'?'), query.patterns.size());
    EXPECT_FALSE(query.condition.contains("brien"));
    EXPECT_EQ(query.condition,
              "AllParts <> 0 AND ((Subject LIKE ? ESCAPE '\\' AND Subject LIKE ? ESCAPE '\\' AND Subject LIKE ? "
              "ESCAPE '\\' AND Subject LIKE ? ESCAPE '\\') AND (Subject NOT LIKE ? ESCAPE '\\')) AND "
              "(Subject LIKE ? ESCAPE '\\')");
    EXPECT_EQ(buildFilterQuery(filter(""), false).condition, "(Subject IS NOT NULL)");
    EXPECT_TRUE(buildFilterQuery(filter(""), false).patterns.isEmpty());
}

TEST(FilterQuery, NewerBoxesAndTheTypedExtensionComeAfterTheOldBoxesAndCountToSix)
{
    // Listed out of order on purpose: the patterns must follow the index, not this list.
    FilterDefinition f = filter("", "", false, {21, Gif, 23, Jpg});  // .RAR, .PAR2
    f.typedExtension = ".CBR";
    EXPECT_EQ(buildFilterQuery(f, false).patterns, (QStringList{"%.GIF%", "%.JPG%", "%.RAR%", "%.PAR2%", "%.CBR%"}));
    // Six boxes leave the typed one out, as a file with more than six is cut.
    f.extensions[Bmp] = f.extensions[Tif] = true;
    // Boxes 0, 1, 2, 3, 21 and 23 fill the six places, so .CBR, which comes last, drops out.
    EXPECT_EQ(buildFilterQuery(f, false).patterns,
              (QStringList{"%.GIF%", "%.JPG%", "%.BMP%", "%.TIF%", "%.RAR%", "%.PAR2%"}));
}
