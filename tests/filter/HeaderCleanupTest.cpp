#include "db/ArticleStore.h"
#include "db/Sql.h"
#include "filter/HeaderCleanup.h"
#include "nntp/UsenetText.h"
#include "support/ArticleRows.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace tolvane;
using tolvane::testing::ArticleRows;
using tolvane::testing::TestProgram;

namespace {

void setOptions(Program& p, bool aggressiveFlush, bool compareBin)
{
    p.options.setChecked(Options::AggressiveFlush, aggressiveFlush);
    p.options.setChecked(Options::CompareBin, compareBin);
}

bool binariesAttached(Program& p)
{
    return sql::scalar(p.databases.ArticlesDb(), "SELECT 1 FROM pragma_database_list WHERE name = 'BinariesFile'")
        .isValid();
}

}  // namespace

TEST(FlushExtraHeaders, AggressiveFlushDeletesRepliesRequestsAndTestsByTheirWords)
{
    struct Case {
        const char* subject;
        bool kept;
        qint64 rowid;  // spread over several slices, with rows at a slice's edges
    };
    const Case cases[] = {
        {"Re: pictures", false, 1},
        {" \tre: a reply after blanks", false, 3},
        {"REQ: more cats", false, HeaderCleanup::FlushSlice + 1},
        {"[req] the rest", false, HeaderCleanup::FlushSlice + 3},
        {"Just a Test", false, 2 * HeaderCleanup::FlushSlice + 7},
        {"(test) CAT.JPG", false, 2 * HeaderCleanup::FlushSlice + 8},
        {"test_1.gif", false, 2 * HeaderCleanup::FlushSlice + 9},  // an underscore ends a word
        {"please IGNORE", false, 5 * HeaderCleanup::FlushSlice + 3},
        {"ignore-me.gif — Ärger", false, 5 * HeaderCleanup::FlushSlice + 5},
        {"Greatest sunset ever GREAT01.JPG [1/2]", true, HeaderCleanup::FlushSlice},
        {"LATEST.GIF", true, HeaderCleanup::FlushSlice + 4},
        {"Contest winner.jpg", true, HeaderCleanup::FlushSlice + 5},
        {"a requested file", true, 2 * HeaderCleanup::FlushSlice},
        {"FREQUENCY.WAV", true, 2 * HeaderCleanup::FlushSlice + 1},
        {"TESTING.ZIP", true, 2 * HeaderCleanup::FlushSlice + 2},
        {"TEST2.GIF", true, 2 * HeaderCleanup::FlushSlice + 3},  // a digit goes on with the word
        {"ÜBERTEST.JPG", true, 2 * HeaderCleanup::FlushSlice + 4},
        {"\U0001D400TEST.JPG", true, 2 * HeaderCleanup::FlushSlice + 5},  // a letter outside the BMP
        {"IGNORED.GIF", true, 2 * HeaderCleanup::FlushSlice + 6},
        {"Pictures Re: cats", true, 3 * HeaderCleanup::FlushSlice},  // RE: only at the start
        {"WHERE ARE THEY.GIF", true, HeaderCleanup::FlushSlice + 2},  // RE without the colon
        {"CAT.JPG (01/02)", true, 2},
        {"fine.gif", true, 5 * HeaderCleanup::FlushSlice + 4},
    };
    for (bool aggressiveFlush : {false, true}) {
        TestProgram t;
        ArticleRows rows(*t);
        QStringList kept;
        for (const Case& c : cases) {
            const QString subject = QString::fromUtf8(c.subject);
            rows.article(subject, {}, 0, {}, c.rowid);
            if (c.kept || !aggressiveFlush)
                kept << subject;
        }
        setOptions(*t, aggressiveFlush, false);
        EXPECT_TRUE(t->cleanup.FlushExtraHeaders().done());
        kept.sort(Qt::CaseInsensitive);
        EXPECT_EQ(rows.subjects(), kept) << "aggressive flush " << aggressiveFlush;
        EXPECT_EQ(rows.count("FileName IS NOT NULL"), 0);  // with CompareBin off no name is derived
    }
}

TEST(HeaderCleanup, EachStepSaysHowManyHeadersItRemoved)
{
    TestProgram t;
    ArticleRows rows(*t);
    rows.binary("CAT.JPG");
    rows.binary("DOG.GIF");
    for (const char* subject : {"Re: cats", "REQ dogs", "a TEST", "NICE CAT.JPG (01/02)", "NICE CAT.JPG (02/02)",
                                "[DOG.GIF]", "BIRD.BMP (01/02)", "BIRD.BMP (02/02)", "OWL.PCX (01/01)", "FISH 2/3"})
        rows.article(subject);
    setOptions(*t, true, true);

    const Outcome flushed = t->cleanup.FlushExtraHeaders();
    EXPECT_TRUE(flushed.done());
    EXPECT_EQ(flushed.counts.headersFlushed, 3);
    EXPECT_EQ(flushed.counts.headersOfKnownFiles, 3);
    EXPECT_EQ(t->status.articleStatus(),
              "Extraneous articles flushed: 3 headers removed. Duplicate files eliminated: 3 headers removed.");

    const Outcome sensed = t->cleanup.SkipPartialPosts();
    EXPECT_TRUE(sensed.done());
    EXPECT_EQ(sensed.counts.headersMarkedComplete, 3);  // the bird's two parts and the owl; the fish lacks its first part
    EXPECT_EQ(sensed.counts.headersFlushed + sensed.counts.headersOfKnownFiles, 0);
    EXPECT_EQ(t->articles.count(), 4);  // sensing marks, it removes nothing

    rows.article("Re: one more");
    setOptions(*t, true, false);
    EXPECT_EQ(t->cleanup.FlushExtraHeaders().counts.headersFlushed, 1);
    EXPECT_EQ(t->status.articleStatus(), "Extraneous articles flushed: 1 header removed.");
}

TEST(FlushExtraHeaders, EveryRowWithoutAFileNameGetsTheNameItsSubjectAnnounces)
{
    TestProgram t;
    ArticleRows rows(*t);
    const std::pair<const char*, const char*> cases[] = {
        {"NICE CAT.JPG (01/02)", "CAT.JPG"},
        {"[CAT.GIF]", "CAT.GIF"},
        {"cat.gif (01/01)", "CAT.GIF"},
        {"no extension at all", " "},
    };
    for (const auto& [subject, name] : cases)
        rows.article(subject);
    rows.article("KEEPS ITS NAME.JPG", "EARLIER.JPG");
    // More rows than one statement names.
    const int many = 2 * HeaderCleanup::NamingSlice + 5;
    rows.articles(many, [](int i) { return QStringLiteral("PIC %1.BMP (01/01)").arg(i); });
    setOptions(*t, false, true);
    // What the window shows whenever the clean-up lets it run.
    QStringList shown;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const QString now = t->status.articleStatus() + " | " + t->status.infoBox();
        if (shown.isEmpty() || shown.last() != now)
            shown << now;
    });
    probe.start();

    EXPECT_TRUE(t->cleanup.FlushExtraHeaders().done());
    const QString n = QString::number(many + 4);
    EXPECT_EQ(shown, (QStringList{"Finding duplicate files in the articles.... | "
                                      + QString::number(HeaderCleanup::NamingSlice) + " of " + n,
                                  "Finding duplicate files in the articles.... | "
                                      + QString::number(2 * HeaderCleanup::NamingSlice) + " of " + n,
                                  "Finding duplicate files in the articles.... | " + n + " of " + n}));
    for (const auto& [subject, name] : cases)
        EXPECT_EQ(rows.fileName(subject).toString(), QString::fromUtf8(name)) << subject;
    EXPECT_EQ(rows.fileName("KEEPS ITS NAME.JPG").toString(), "EARLIER.JPG");
    EXPECT_EQ(rows.fileName(QStringLiteral("PIC %1.BMP (01/01)").arg(many - 1)).toString(),
              QStringLiteral("%1.BMP").arg(many - 1));
    EXPECT_EQ(rows.count("FileName IS NULL"), 0);
    EXPECT_EQ(t->status.articleStatus(), "Duplicate files eliminated: 0 headers removed.");
    EXPECT_EQ(t->status.infoBox(), QString());
    EXPECT_EQ(t->status.gaugeValue(), 0);
    EXPECT_EQ(t->status.gaugeMaximum(), many + 4);  // the rows without a name
}

TEST(FlushExtraHeaders, RowsWhoseFileIsRecordedInBinariesGoOldAndNewFlaggedOrNot)
{
    TestProgram t;
    ArticleRows rows(*t);
    rows.binary("cat.jpg", 1);
    rows.binary("DOG.GIF", HeaderCleanup::BinariesSlice + 1);  // beyond the first slice of Binaries
    rows.binary("OTHER.ZIP", 3 * HeaderCleanup::BinariesSlice);
    rows.article("NICE CAT.JPG (01/02)", {}, 0, "Y");  // named now, flagged
    rows.article("an old row", "DOG.GIF", 1);          // named by an earlier clean-up
    rows.article("[dog.gif] again");
    rows.article("NEW BIRD.BMP", {}, 0, "Y");
    rows.article("NOTHING KNOWN");
    setOptions(*t, true, true);
    QSignalSpy articlesChanged(&t->notifications, &Notifications::articlesChanged);
    QSignalSpy flagsChanged(&t->notifications, &Notifications::flagsChanged);

    EXPECT_TRUE(t->cleanup.FlushExtraHeaders().done());
    EXPECT_EQ(rows.subjects(), (QStringList{"NEW BIRD.BMP", "NOTHING KNOWN"}));
    EXPECT_FALSE(binariesAttached(*t));
    EXPECT_EQ(articlesChanged.size(), 1);
    EXPECT_EQ(flagsChanged.size(), 1);
    EXPECT_TRUE(t.prompter.shown.isEmpty());

    // Nothing left to remove: the windows are not told again.
    EXPECT_TRUE(t->cleanup.FlushExtraHeaders().done());
    EXPECT_EQ(articlesChanged.size(), 1);
}

TEST(FlushExtraHeaders, WithoutCompareBinNoNameIsDerivedAndNoRecordedFileGoes)
{
    TestProgram t;
    ArticleRows rows(*t);
    rows.binary("CAT.JPG");
    rows.article("NICE CAT.JPG (01/02)");
    rows.article("an old row", "CAT.JPG");
    setOptions(*t, true, false);
    EXPECT_TRUE(t->cleanup.FlushExtraHeaders().done());
    EXPECT_EQ(rows.subjects(), (QStringList{"an old row", "NICE CAT.JPG (01/02)"}));
    EXPECT_TRUE(rows.fileName("NICE CAT.JPG (01/02)").isNull());
}

TEST(FlushExtraHeaders, TheBinariesFileIsLinkedFromAFolderWithAnApostrophe)
{
    QTemporaryDir home;
    tolvane::testing::ScriptedPrompter prompter;
    MemoryCredentialStore credentials;
    NullDialUp noDialUp;
    const QString folder = home.path() + "/O'Brien's 'files'; DROP TABLE Articles; --/Tolvane";
    Program p({home.path() + "/config/Tolv32/Tolv32.conf", folder}, prompter, credentials, noDialUp);
    ArticleRows rows(p);
    ASSERT_TRUE(QFileInfo::exists(folder + "/BINARIES.MDB"));
    rows.binary("CAT.JPG");
    rows.article("NICE CAT.JPG (01/02)");
    rows.article("NEW BIRD.BMP");
    setOptions(p, false, true);
    EXPECT_TRUE(p.cleanup.FlushExtraHeaders().done());
    EXPECT_EQ(rows.subjects(), QStringList{"NEW BIRD.BMP"});
    EXPECT_FALSE(binariesAttached(p));
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST(FlushExtraHeaders, AMissingBinariesFileIsNotMadeAndTheRestIsDone)
{
    TestProgram t;
    ArticleRows rows(*t);
    const QString binaries = t->databases.path(Databases::Binaries);
    ASSERT_TRUE(QFile::remove(binaries));
    rows.article("NICE CAT.JPG (01/02)");
    setOptions(*t, false, true);
    const Outcome outcome = t->cleanup.FlushExtraHeaders();
    EXPECT_EQ(outcome.end, Outcome::End::Partly) << "the failure to link the binaries file is told";
    ASSERT_EQ(outcome.reasons.size(), 1);
    EXPECT_TRUE(outcome.reasons[0].startsWith("Error ")) << outcome.reasons[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(binaries));  // linking would have made an empty file
    EXPECT_EQ(rows.fileName("NICE CAT.JPG (01/02)").toString(), "CAT.JPG");
    EXPECT_EQ(rows.subjects(), QStringList{"NICE CAT.JPG (01/02)"});
    EXPECT_FALSE(binariesAttached(*t));
    EXPECT_EQ(t->errors.ErrorLocation, "Module: SharedCode (FlushExtraHeaders)");
    EXPECT_EQ(t->status.articleStatus(), "Duplicate files eliminated only in part: 0 headers removed.");
}

TEST(FlushExtraHeaders, ALinkLeftBehindIsUsedAndRemoved)
{
    TestProgram t;
    ArticleRows rows(*t);
    rows.binary("CAT.JPG");
    rows.article("NICE CAT.JPG (01/02)");
    sql::exec(t->databases.ArticlesDb(), "ATTACH DATABASE ? AS BinariesFile", {t->databases.path(Databases::Binaries)});
    setOptions(*t, false, true);
    EXPECT_TRUE(t->cleanup.FlushExtraHeaders().done());
    EXPECT_EQ(rows.subjects(), QStringList());
    EXPECT_FALSE(binariesAttached(*t));
}

TEST(SkipPartialPosts, MarksSinglePartsAndCompletePostsInTheTable)
{
    TestProgram t;
    ArticleRows rows(*t);
    for (const char* subject : {"CAT (01/03)", "CAT (02/03)", "CAT (03/03)", "COW (01/03)", "COW (03/03)",
                                "DOG (01/01)", "DOG 2/5", "NO SLASH HERE.JPG"})
        rows.article(subject);
    rows.article("NULL MARK (01/01)", {}, QVariant());  // an unset mark counts as not set
    rows.article("EARLIER (01/02)", {}, 1);             // marked before: not walked again
    rows.article("EARLIER (02/02)");                    // its first part is not among the unmarked rows
    EXPECT_TRUE(t->cleanup.SkipPartialPosts().done());
    EXPECT_EQ(rows.marked(), (QStringList{"CAT (01/03)", "CAT (02/03)", "CAT (03/03)", "DOG (01/01)", "EARLIER (01/02)",
                                          "NO SLASH HERE.JPG", "NULL MARK (01/01)"}));
    EXPECT_EQ(t->status.articleStatus(), QString());
    EXPECT_EQ(t->status.gaugeValue(), 0);
    EXPECT_EQ(t->status.gaugeMaximum(), 11);  // ten unmarked rows and one

    // The missing part arrives with a later retrieval.
    rows.article("COW (02/03)");
    EXPECT_TRUE(t->cleanup.SkipPartialPosts().done());
    EXPECT_EQ(rows.count("AllParts = 1 AND Subject LIKE 'COW%'"), 3);
    EXPECT_EQ(rows.count("IFNULL(AllParts, 0) = 0"), 2);  // DOG 2/5, EARLIER (02/02)
}

TEST(SkipPartialPosts, ARowIsMarkedOnlyWhileItHasTheSubjectItWasJudgedBy)
{
    TestProgram t;
    ArticleRows rows(*t);
    rows.article("Ärger über CAT.JPG (01/01)", {}, 0, {}, 7);
    rows.article("A (01/01)", {}, 0, {}, 8);
    const auto judged = {ArticleStore::keyOf({7, "Ärger über CAT.JPG (01/01)"}), ArticleStore::keyOf({8, "A (01/01)"})};
    // Row 8 goes and a new row takes its rowid before the marks are written.
    sql::exec(t->databases.ArticlesDb(), "DELETE FROM Articles WHERE rowid = 8");
    rows.article("DOG 2/5", {}, 0, {}, 8);
    EXPECT_EQ(t->articles.markAllParts(std::vector<ArticleStore::RowKey>(judged)), 1);
    EXPECT_EQ(rows.marked(), QStringList{"Ärger über CAT.JPG (01/01)"});
}

TEST(SkipPartialPosts, APostAcrossTwoSlicesIsJudgedWholeAndTheCountIsNotSixteenBits)
{
    TestProgram t;
    ArticleRows rows(*t);
    // More rows than a 16-bit count holds; the first part of B is the last row
    // of a slice, its other parts open the next one.
    const int before = 4 * HeaderCleanup::SensingSlice - 1;
    ASSERT_GT(before, 32767);
    rows.articles(before, [](int i) { return QStringLiteral("A%1").arg(i, 6, 10, QLatin1Char('0')); });
    for (const char* subject : {"B (01/03)", "B (02/03)", "B (03/03)", "C (01/02)"})
        rows.article(subject);
    QList<int> gaugeMaxima;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] { gaugeMaxima << t->status.gaugeMaximum(); });
    probe.start();
    EXPECT_TRUE(t->cleanup.SkipPartialPosts().done());
    EXPECT_EQ(rows.count("AllParts = 1"), before + 3);
    EXPECT_EQ(rows.count("AllParts = 1 AND Subject LIKE 'B (%'"), 3);
    EXPECT_EQ(rows.count("AllParts = 0"), 1);  // C lacks its second part at the end of the rows
    ASSERT_FALSE(gaugeMaxima.isEmpty());
    EXPECT_EQ(gaugeMaxima.first(), before + 4 + 1);
}

// yEnc posts go through the clean-up as uuencoded ones do: named by the file
// they quote, dropped when that file was decoded before, marked complete only
// with every part, a file number of a set never taken for a part.
TEST(HeaderCleanup, YencPostsAreNamedDroppedAndJudgedLikeAnyOther)
{
    TestProgram t;
    ArticleRows rows(*t);
    const QStringList beach{"My holiday \"beach.jpg\" yEnc (01/03)", "My holiday \"beach.jpg\" yEnc (02/03)",
                            "My holiday \"beach.jpg\" yEnc (03/03)"};
    const QStringList archive{"[01/03] - \"set.part1.rar\" yEnc (01/02)", "[01/03] - \"set.part1.rar\" yEnc (02/02)",
                              "[02/03] - \"set.part2.rar\" yEnc (01/02)", "[03/03] - \"set.par2\" yEnc (01/01)"};
    const QStringList decoded{"[01/02] - \"old.zip\" yEnc (01/02)", "[01/02] - \"old.zip\" yEnc (02/02)"};
    for (const QString& subject : beach + archive + decoded)
        rows.article(subject);
    rows.binary("Old.ZIP");  // letter case aside
    setOptions(*t, false, true);

    EXPECT_TRUE(t->cleanup.FlushExtraHeaders().done());
    EXPECT_EQ(rows.fileName(beach[1]).toString(), "beach.jpg");
    EXPECT_EQ(rows.fileName(archive[2]).toString(), "set.part2.rar");
    EXPECT_EQ(rows.fileName(archive[3]).toString(), "set.par2");
    QStringList left = beach + archive;
    left.sort(Qt::CaseInsensitive);
    EXPECT_EQ(rows.subjects(), left);

    EXPECT_TRUE(t->cleanup.SkipPartialPosts().done());
    QStringList complete = beach + archive.first(2) + archive.mid(3);
    complete.sort(Qt::CaseInsensitive);
    EXPECT_EQ(rows.marked(), complete);  // set.part2.rar lacks its second part
}

// Stored as header retrieval stores them, the parts of a post of 100 parts or
// more sort in part order, and the post is found complete.
TEST(SkipPartialPosts, APostOfAHundredAndTwentyPartsIsCompleteWithEveryPart)
{
    for (int missing : {0, 100}) {
        TestProgram t;
        ArticleRows rows(*t);
        QStringList stored;
        for (int k = 1; k <= 120; ++k) {
            const QString subject =
                QString::fromUtf8(cleanSubject(QStringLiteral("\"big.rar\" yEnc (%1/120)").arg(k).toUtf8()));
            stored << subject;
            if (k != missing)
                rows.article(subject);
        }
        if (missing == 0) {
            EXPECT_EQ(rows.subjects(), stored);
        }
        EXPECT_TRUE(t->cleanup.SkipPartialPosts().done());
        EXPECT_EQ(rows.count("AllParts = 1"), missing == 0 ? 120 : 0) << "without part " << missing;
    }
}

TEST(HeaderCleanup, ACallWhileOneRunsIsRefused)
{
    TestProgram t;
    ArticleRows rows(*t);
    rows.articles(HeaderCleanup::SensingSlice + 10, [](int i) { return QStringLiteral("S%1").arg(i); });
    setOptions(*t, true, true);
    Outcome nestedSensing;
    Outcome nestedFlush;
    bool runningMeanwhile = false;
    // Runs inside the first pause of the walk.
    QTimer::singleShot(0, [&] {
        runningMeanwhile = t->cleanup.running();
        nestedSensing = t->cleanup.SkipPartialPosts();
        nestedFlush = t->cleanup.FlushExtraHeaders();
    });
    EXPECT_TRUE(t->cleanup.SkipPartialPosts().done());
    EXPECT_TRUE(runningMeanwhile);
    for (const Outcome& nested : {nestedSensing, nestedFlush}) {
        EXPECT_EQ(nested.end, Outcome::End::Failed);
        EXPECT_EQ(nested.reasons, QStringList{"A header clean-up is already under way; this one was not run."});
    }
    EXPECT_FALSE(t->cleanup.running());
    EXPECT_EQ(rows.count("AllParts = 1"), HeaderCleanup::SensingSlice + 10);
    EXPECT_EQ(rows.count("FileName IS NOT NULL"), 0);  // the refused flush did nothing
}

// A file decoded after the clean-up that followed a header retrieval: the
// next filter, with no retrieval in between, must not flag its header again.
TEST(HeaderCleanup, AFileRecordedSinceTheLastCleanUpGoesBeforeTheNextFilter)
{
    for (const bool compareBin : {true, false}) {
        TestProgram t;
        ArticleRows rows(*t);
        rows.article("NICE CAT.JPG (01/01)");
        rows.article("NEW BIRD.BMP (01/01)");
        setOptions(*t, false, compareBin);
        t.storeSetting("NewHeaders", "1");
        EXPECT_EQ(t->filterEngine.runPendingCleanUp().counts, Outcome::Counts{});
        EXPECT_EQ(t->settings.value("NewHeaders"), "0");
        EXPECT_EQ(rows.subjects().size(), 2);

        rows.binary("CAT.JPG");
        const Outcome recorded = t->filterEngine.runPendingCleanUp();  // nothing pending, yet the recorded file goes
        EXPECT_TRUE(recorded.done());
        EXPECT_EQ(recorded.counts.headersOfKnownFiles, compareBin ? 1 : 0);
        const QStringList left = compareBin ? QStringList{"NEW BIRD.BMP (01/01)"}
                                            : QStringList{"NEW BIRD.BMP (01/01)", "NICE CAT.JPG (01/01)"};
        EXPECT_EQ(rows.subjects(), left) << "CompareBin " << compareBin;
        if (compareBin) {
            EXPECT_EQ(t->status.articleStatus(), "Duplicate files eliminated: 1 header removed.");
        }
    }
}
