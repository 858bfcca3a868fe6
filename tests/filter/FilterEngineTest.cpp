/*
 * Tests the filter engine against a real articles table: which rows a filter flags, how flags add
 * up over several runs, the clean-up that goes before the query, and the list and status texts
 * that follow. A test fills the table, submits a filter through ProcessNewHeaders and reads back
 * the flagged subjects, the counts in the Outcome or the status. Flags stay in the table until
 * FlushOldFilter removes them, so a test that runs several filters must flush in between or count
 * on what is already flagged. The clean-up steps are replaceable functions on the engine, and the
 * NewHeaders setting decides which of them run.
 */
#include "db/Sql.h"
#include "filter/FilterEngine.h"
#include "filter/FilterQuery.h"
#include "filter/FlaggedArticles.h"
#include "support/ArticlesBed.h"
#include "filter/FilterMaker.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::ArticleRow;
using tolvane::testing::ArticlesBed;
using tolvane::testing::filter;

namespace {

// Indexes into the extension boxes of a FilterDefinition; they have to follow the order of the
// boxes there.
enum Ext { Gif = 0, Jpg = 1, Mpg = 5, Zip = 13 };

// Multi-part sensing starts switched off, so incomplete posts are flagged too unless a test turns
// it on.
struct Engine : ArticlesBed {
    Engine() { setMultiSense(false); }
    FilterEngine& engine() { return p().filterEngine; }
    void setMultiSense(bool on) { p().options.setChecked(Options::MultiSense, on); }
    // Gives the number of rows newly flagged by this run, not the number of flagged rows in the
    // table.
    qint64 submit(const FilterDefinition& f) { return engine().ProcessNewHeaders(f).counts.articlesFlagged; }
    QStringList lines()
    {
        QStringList all;
        for (int row = 0; row < p().flagged.count(); ++row)
            all.append(p().flagged.line(row));
        return all;
    }

    // The rows the shown query text selects, read in SQLite's own dialect.
    QStringList selectedByShownText(const FilterDefinition& f, bool multiSense)
    {
        // Cuts off the Select and keeps the condition, then swaps the bracketed names, True and
        // the * wildcard for what SQLite reads. Since * becomes % and LIKE gives % and _ a meaning
        // of their own, this suits keywords without those two characters.
        QString where = filterQueryText(f, multiSense).mid(QStringLiteral("Select * From Articles Where ").size());
        where.replace("[Subject]", "Subject").replace("[Articles]", "Articles").replace("[AllParts] = True",
                                                                                           "AllParts = 1");
        where.replace(u'*', u'%');
        // Sorted by subject so that the result can be compared with flaggedSubjects as a list,
        // order included.
        QSqlQuery q = sql::exec(p().databases.ArticlesDb(), "SELECT Subject FROM Articles WHERE " + where
                                                                + " ORDER BY Subject");
        QStringList subjects;
        while (q.next())
            subjects.append(q.value(0).toString());
        return subjects;
    }
};

}  // namespace

TEST(FilterEngine, TheWorkedExampleFlagsTheCompleteCatAndDogPictures)
{
    Engine e;
    e.setMultiSense(true);
    e.add({{"Cat on a mat (01/02) mat.gif"},
           {"Cat on a mat (02/02) mat.gif"},
           {"DOG.JPG"},
           {"hot dog (1/3) grill.jpg", false},  // incomplete post
           {"cat box.gif"},                      // holds an X
           {"dog show.bmp"},                     // no wanted extension
           {"cow.jpg"}});
    // Either keyword is enough here, and case does not matter: DOG.JPG matches dog. cow.jpg has a
    // wanted extension but neither keyword, which leaves both mat.gif parts and DOG.JPG.
    EXPECT_EQ(e.submit(filter("cat dog", "x", false, {Gif, Jpg})), 3);
    EXPECT_EQ(e.flaggedSubjects(), (QStringList{"Cat on a mat (01/02) mat.gif", "Cat on a mat (02/02) mat.gif", "DOG.JPG"}));
    EXPECT_EQ(e.p().status.articleStatus(), "Operation complete: 3 articles flagged.");
    // The progress text and the gauge are cleared once the run is over; only the result stays on
    // show.
    EXPECT_EQ(e.p().status.filterInfo(), "");
    EXPECT_EQ(e.p().status.gaugeValue(), 0);
}

TEST(FilterEngine, TheBoundQuerySelectsWhatTheShownTextMeans)
{
    Engine e;
    const QStringList words{"CAT", "dog", "Cow", "x", "pic", "sun", "moon"};
    const QStringList extensions{".gif", ".JPG", ".mpg", ".zip", ".jpgx", ""};
    // Seven words in three places with six endings give 7 * 7 * 7 * 6 = 2058 rows, and the empty
    // subject makes 2059.
    QList<ArticleRow> rows;
    int n = 0;
    for (const QString& a : words)
        for (const QString& b : words)
            for (const QString& c : words)
                for (const QString& ext : extensions)
                    rows.append({QStringLiteral("%1 %2 and %3 %4%5").arg(a, b, c).arg(++n).arg(ext), n % 3 != 0});
    rows.append({"", true});  // an empty subject is a subject too
    e.add(rows);

    // The last case has a double blank and a leading one, which must not count as empty words.
    const struct {
        FilterDefinition f;
        bool multiSense;
    } cases[] = {
        {filter("cat dog", "x", false, {Gif, Jpg}), true},
        {filter("cat dog", "x", false, {Gif, Jpg}), false},
        {filter("cat dog cow", "", true), false},
        {filter("pic sun moon cow dog"), true},
        {filter("", "cat dog"), false},
        {filter("", "", false, {Mpg, Zip}), true},
        {filter(""), false},
        {filter(""), true},
        {filter("sun  moon", " x"), false},
    };
    for (const auto& c : cases) {
        e.setMultiSense(c.multiSense);
        // Flags from the case before would otherwise stay and mix with this one's.
        e.p().filterEngine.FlushOldFilter();
        e.submit(c.f);
        const QStringList expected = e.selectedByShownText(c.f, c.multiSense);
        EXPECT_EQ(e.flaggedSubjects(), expected) << qPrintable(filterQueryText(c.f, c.multiSense));
        // Two empty lists would agree without proving anything, so each case must select some
        // rows.
        EXPECT_FALSE(expected.isEmpty()) << qPrintable(filterQueryText(c.f, c.multiSense));
    }
}

TEST(FilterEngine, AnEmptyFilterFlagsEveryRowHoweverMany)
{
    Engine e;
    e.addNumbered("Picture", 40000);  // more than a 16-bit count holds
    EXPECT_EQ(e.submit(FilterDefinition{}), 40000);
    // Flagging alone does not fill the list; this loads the flagged rows and sets both totals in
    // the status.
    e.engine().FillFilterList();
    EXPECT_EQ(e.p().flagged.count(), 40000);
    EXPECT_EQ(e.p().status.filterInfo(), "40000 articles flagged");
    EXPECT_EQ(e.p().status.articleData(), "40000 total articles");

    Engine none;
    EXPECT_EQ(none.submit(FilterDefinition{}), 0);  // an empty table
    EXPECT_EQ(none.p().status.articleStatus(), "Operation complete: 0 articles flagged.");
}

TEST(FilterEngine, FlagsAccumulateOverSubmissions)
{
    Engine e;
    e.add({{"cat 1"}, {"dog 2"}, {"cow 3"}, {"cat dog 4"}});
    // Flags cat 1 and cat dog 4, so the dog filter below finds two matches but only dog 2 is new.
    EXPECT_EQ(e.submit(filter("cat")), 2);
    EXPECT_EQ(e.submit(filter("dog")), 1);  // cat dog 4 was flagged already
    EXPECT_EQ(e.flaggedSubjects(), (QStringList{"cat 1", "cat dog 4", "dog 2"}));
    EXPECT_EQ(e.submit(filter("nothing")), 0);  // a filter never clears a flag
    EXPECT_EQ(e.flaggedSubjects().size(), 3);
}

TEST(FilterEngine, KeywordCharactersOtherThanStarAndQuestionMarkMatchThemselves)
{
    // Each keyword has a near miss in the table: 100% must not take 1000 cat, nor a_b take axb, as
    // they would if SQL wildcards got through. * stands for any run, even none, so c*t takes ct; ?
    // needs exactly one character, so c?t does not.
    const struct {
        QString keyword;
        QStringList matches;
    } cases[] = {
        {"100%", {"100% cat"}},
        {"a_b", {"a_b"}},
        {"o'brien", {"O'Brien pics"}},
        {"\"dog\"", {"the \"dog\" file"}},
        {"[x]", {"[x] file"}},
        {"back\\slash", {"back\\slash"}},
        {"c*t", {"100 cat", "100% cat", "1000 cat", "ct", "cut"}},
        {"c?t", {"100 cat", "100% cat", "1000 cat", "cut"}},
        {"';DROP", {"';DROP TABLE Articles;--"}},
    };
    for (const auto& c : cases) {
        // A new table for each keyword, as flags would pile up over the cases.
        Engine e;
        e.add({{"100% cat"}, {"100 cat"}, {"1000 cat"}, {"a_b"}, {"axb"}, {"O'Brien pics"}, {"OBrien pics"},
               {"the \"dog\" file"}, {"the dog file"}, {"[x] file"}, {"x file"}, {"back\\slash"}, {"backslash"},
               {"cut"}, {"ct"}, {"';DROP TABLE Articles;--"}});
        e.submit(filter(c.keyword));
        EXPECT_EQ(e.flaggedSubjects(), c.matches) << qPrintable(c.keyword);
        // All 16 rows are still there, so the keyword holding DROP TABLE was taken as text and not
        // run as SQL.
        EXPECT_EQ(e.subjects().size(), 16);
        EXPECT_TRUE(e.t.prompter.shown.isEmpty());
    }
}

TEST(FilterEngine, AKeywordOfTenThousandCharactersWorks)
{
    Engine e;
    const QString word(10000, u'w');
    // The second subject is one w short of the keyword and must not match.
    e.add({{"long " + word + " post"}, {"short " + word.left(9999)}, {"other"}});
    EXPECT_EQ(e.submit(filter(word)), 1);
    EXPECT_EQ(e.flaggedSubjects(), QStringList{"long " + word + " post"});
    // The two rows without the long word are flagged now. The first keeps its flag from the run
    // before, which makes three.
    EXPECT_EQ(e.submit(filter("", word)), 2);  // as a word to avoid
    EXPECT_EQ(e.flaggedSubjects().size(), 3);
    // The shown query has the keyword in capitals and uncut.
    EXPECT_TRUE(filterQueryText(filter(word), false).contains(word.toUpper()));
    EXPECT_TRUE(e.t.prompter.shown.isEmpty());
    EXPECT_EQ(e.p().errors.ErrorLocation, "");
}

TEST(FilterEngine, TheCleanUpRunsOnceAfterEachHeaderRetrievalAndRecordedFilesGoBeforeEveryFilter)
{
    Engine e;
    QStringList ran;
    const Outcome done;
    e.engine().flushExtraHeaders = [&] { ran << "flush"; return done; };
    e.engine().skipPartialPosts = [&] { ran << "skip"; return done; };
    e.engine().eliminateRecordedFiles = [&] { ran << "recorded"; return done; };
    e.add({{"cat 1"}});

    e.submit(filter("cat"));
    EXPECT_EQ(ran, QStringList{"recorded"});  // no retrieval yet: only files decoded meanwhile go

    // A 1 in NewHeaders marks a header retrieval whose clean-up is still due.
    e.t.storeSetting("NewHeaders", "1");
    e.setMultiSense(true);
    ran.clear();
    e.submit(filter("cat"));
    // The flush comes before the marking of complete posts, and eliminateRecordedFiles is not
    // called separately in such a run.
    EXPECT_EQ(ran, (QStringList{"flush", "skip"}));
    // Set back to 0 only when the clean-up succeeded; that is what keeps the next submission from
    // repeating it.
    EXPECT_EQ(e.p().settings.value("NewHeaders"), "0");
    ran.clear();
    e.submit(filter("cat"));
    EXPECT_EQ(ran, QStringList{"recorded"});  // a second submission skips the whole clean-up

    e.t.storeSetting("NewHeaders", "1");
    e.setMultiSense(false);
    ran.clear();
    e.submit(filter("cat"));
    EXPECT_EQ(ran, QStringList{"flush"});  // sensing off: no marking of complete posts

    // A clean-up that is refused (another one runs) or missing stays pending.
    e.engine().flushExtraHeaders = [&] {
        ran << "refused";
        Outcome refused;
        refused.failed("refused");
        return refused;
    };
    e.t.storeSetting("NewHeaders", "1");
    e.submit(filter("cat"));
    EXPECT_EQ(e.p().settings.value("NewHeaders"), "1");
    // An empty function must be skipped, not called, and NewHeaders must stay at 1 so that the
    // clean-up is tried again.
    e.engine().flushExtraHeaders = nullptr;
    e.submit(filter("cat"));
    EXPECT_EQ(e.p().settings.value("NewHeaders"), "1");
}

TEST(FilterEngine, TheCleanUpRunsBeforeTheQuery)
{
    Engine e;
    e.setMultiSense(true);
    // Both rows start incomplete and sensing is on, so the query finds them only if
    // skipPartialPosts has already set AllParts: 2 flagged, or 0 in the wrong order.
    e.add({{"cat (01/02)", false}, {"cat (02/02)", false}});
    e.engine().flushExtraHeaders = [] { return Outcome{}; };
    e.engine().skipPartialPosts = [&] {
        sql::exec(e.p().databases.ArticlesDb(), "UPDATE Articles SET AllParts = 1");
        return Outcome{};
    };
    e.t.storeSetting("NewHeaders", "1");
    EXPECT_EQ(e.submit(filter("cat")), 2);
}

TEST(FilterEngine, TheListShowsTheFlaggedRowsByGroupAndSubject)
{
    Engine e;
    // The last column is the flag. Y and y both count as flagged, N and an empty one do not, so
    // four of the six rows are listed.
    e.add({{"ABC", true, "alt.test", 1200, "Y"},
           {"zebra", true, "alt.a", 5, "Y"},
           {"Apple", true, "alt.a", 7, "y"},
           {"banana", true, "ALT.A", 9, "Y"},
           {"unflagged", true, "alt.a", 1, "N"},
           {"never looked at", true, "alt.a", 1, ""}});
    e.engine().FillFilterList();
    // Group and subject are both sorted without regard to case: ALT.A falls among the alt.a rows,
    // between Apple and zebra, and ABC comes last because of its group.
    EXPECT_EQ(e.lines(), (QStringList{"Apple\t[alt.a - 7 Bytes]", "banana\t[ALT.A - 9 Bytes]",
                                      "zebra\t[alt.a - 5 Bytes]", "ABC\t[alt.test - 1200 Bytes]"}));
    EXPECT_EQ(FlaggedArticles::subjectOf(e.lines().last()), "ABC");
    EXPECT_EQ(e.p().flagged.index(3, 0).data(FlaggedArticles::SubjectRole).toString(), "ABC");
    EXPECT_EQ(e.p().status.filterInfo(), "4 articles flagged");
    EXPECT_EQ(e.p().status.articleData(), "6 total articles");
    EXPECT_EQ(e.p().status.articleStatus(), "");

    // Clears the flags in the table only; the list keeps its rows until flagsChanged is sent.
    e.engine().FlushOldFilter();
    EXPECT_EQ(e.p().status.articleStatus(), "Flushing out previously filtered articles....");
    EXPECT_TRUE(e.flaggedSubjects().isEmpty());
    EXPECT_EQ(e.subjects().size(), 6);  // unflagged, not deleted
    emit e.p().notifications.flagsChanged();  // the list follows the flags
    EXPECT_EQ(e.p().flagged.count(), 0);
    EXPECT_EQ(e.p().status.filterInfo(), "0 articles flagged");
}

TEST(FilterEngine, TheWindowPaintsWhileALongRunFlags)
{
    Engine e;
    e.addNumbered("Picture", 100000);
    e.engine().paintEveryMs = 0;  // a chance to paint after every transaction
    QStringList shown;
    QObject::connect(&e.p().status, &StatusModel::changed, [&] { shown.append(e.p().status.filterInfo()); });
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    // A timer of 0 ms fires whenever events are handled. No event loop runs in this test, so ticks
    // can only grow if the engine handles events during submit.
    tick.start(0);

    EXPECT_EQ(e.submit(FilterDefinition{}), 100000);
    EXPECT_GT(ticks, 1);  // events ran in between
    // Keeps the progress texts and leaves out the other status changes, which arrive through the
    // same signal.
    const QStringList counts = shown.filter(QRegularExpression("^Flagging \\d+$"));
    EXPECT_GT(counts.size(), 2);
    // The final progress text must reach the full count and not stop at the transaction before.
    EXPECT_EQ(counts.last(), "Flagging 100000");
    EXPECT_EQ(e.flaggedSubjects().size(), 100000);
}

// A filter run counts what it flagged and what its clean-up removed; a
// clean-up that was refused leaves the run partly done and pending.
TEST(FilterEngine, ARunTellsWhatItFlaggedAndWhatItsCleanUpDid)
{
    Engine e;
    e.add({{"cat 1"}, {"cat 2"}, {"dog 1"}});
    // The counts of the clean-up are to appear in the run's own Outcome beside articlesFlagged, so
    // they are given values that cannot come from the three rows.
    Outcome flushed;
    flushed.counts.headersFlushed = 4;
    flushed.counts.headersOfKnownFiles = 2;
    e.engine().flushExtraHeaders = [&] { return flushed; };
    e.t.storeSetting("NewHeaders", "1");

    const Outcome done = e.engine().ProcessNewHeaders(filter("cat"));
    EXPECT_TRUE(done.done());
    EXPECT_EQ(done.counts.articlesFlagged, 2);
    EXPECT_EQ(done.counts.headersFlushed, 4);
    EXPECT_EQ(done.counts.headersOfKnownFiles, 2);
    EXPECT_EQ(e.p().status.articleStatus(), "Operation complete: 2 articles flagged.");

    e.engine().flushExtraHeaders = [&] {
        Outcome refused;
        refused.failed("A header clean-up is already under way; this one was not run.");
        return refused;
    };
    e.t.storeSetting("NewHeaders", "1");
    // The flag of the dog row is still set although the clean-up was refused: the query runs
    // either way, and only the end of the run tells the difference.
    const Outcome partly = e.engine().ProcessNewHeaders(filter("dog"));
    EXPECT_EQ(partly.end, Outcome::End::Partly) << "the filter itself ran";
    EXPECT_EQ(partly.counts.articlesFlagged, 1);
    // The run's own sentence comes first, then the reason handed over by the refused step; the
    // status text joins them in that order after the count.
    EXPECT_EQ(partly.reasons, (QStringList{"The header clean-up was not done whole.",
                                           "A header clean-up is already under way; this one was not run."}));
    EXPECT_EQ(e.p().status.articleStatus(),
              "Filter run only in part: 1 article flagged. The header clean-up was not done whole. A header clean-up "
              "is already under way; this one was not run.");
    EXPECT_EQ(e.p().settings.value("NewHeaders"), "1") << "the clean-up stays pending";
}
