// A par2 set from the real INN2 news server that ./test starts on
// 127.0.0.1:11919 (seed-par2.pl): one data file posted with a damaged part,
// one with a part never posted, one whole, the index and four recovery
// volumes. Retrieving the flagged posts fetches the data files and the
// index, holds the volumes, verifies the set, fetches only the volumes it
// needs, repairs the files byte for byte and records them. With a fill
// server (the authenticated reader on 127.0.0.1:11920), an article the main
// server lost comes from it, and one that both lack is repaired by par2.
#include "base/Options.h"
#include "batch/BatchRoad.h"
#include "db/Sql.h"
#include "filter/FilterDefinition.h"
#include "integration/CountingRelay.h"
#include "integration/LocalNewsServer.h"
#include "integration/ServerProgram.h"
#include "support/Par2Sets.h"
#include "support/ScriptedNntpServer.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

const QString Group = QStringLiteral("alt.binaries.tolvane.par2");
const QStringList DataFiles{"tidal.part1.bin", "tidal.part2.bin", "tidal.part3.bin"};
const QStringList Volumes{"tidal.vol00+1.par2", "tidal.vol01+2.par2", "tidal.vol03+4.par2", "tidal.vol07+8.par2"};

class Par2Server : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(localNewsServerAnswers(OpenPort));
        if (!par2Installed())
            GTEST_SKIP() << "par2 is not installed";
        // The data files as they were made, before any was damaged or left out.
        QProcess seed;
        seed.start("perl", {TOLVANE_SOURCE_DIR "/tests/integration/inn2/seed-par2.pl", "--files", originals.path()});
        ASSERT_TRUE(seed.waitForFinished(60000) && seed.exitCode() == 0) << seed.readAllStandardError().toStdString();

        startOnServer(t, OpenPort, {{"Connections", "2"}, {"LineMinimum", "0"}, {"TraceLog", "1"}});
        t->options.setChecked(Options::MultiSense, true);
        t->options.setChecked(Options::AutoDecode, true);
        subscribe(t, Group);
        t->online.mnuNewHeaders_Click();
        ASSERT_EQ(t->status.articleStatus(), "New header retrieval complete.");
        t->articleCommands.mnuSubmitFilter_Click(FilterDefinition{});  // everything whole is flagged
    }

    QString binaries() { return t->settings.binaryFolder(); }

    int flaggedVolumeRows()
    {
        return sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles WHERE Subject LIKE '%.vol%'")
            .toInt();
    }

    QStringList recorded()
    {
        QSqlQuery query = sql::exec(t->databases.BinariesDb(), "SELECT FileName FROM Binaries ORDER BY 1");
        QStringList names;
        while (query.next())
            names << query.value(0).toString();
        return names;
    }

    // The data files are whole and recorded; fewer than all the volumes came,
    // and those that did not stay flagged, held by rule.
    void expectRepaired(const Outcome& outcome, int volumeRows)
    {
        EXPECT_EQ(outcome.counts.setsRepaired, 1) << outcome.reasons.join("; ").toStdString();
        EXPECT_EQ(outcome.counts.setsUnrepairable, 0);
        // The damage of the posts the repair made good is withdrawn: every file is whole.
        EXPECT_EQ(outcome.end, Outcome::End::Done) << outcome.reasons.join("; ").toStdString();
        EXPECT_EQ(outcome.counts.postsDamaged, 0);
        for (const QString& name : DataFiles) {
            const std::string what = name.toStdString();
            EXPECT_EQ(readFile(binaries() + '/' + name), readFile(originals.path() + '/' + name)) << what;
            EXPECT_FALSE(QFile::exists(binaries() + '/' + name + ".damaged")) << what;
            EXPECT_FALSE(QFile::exists(binaries() + '/' + name + ".1")) << what;
            EXPECT_TRUE(recorded().contains(name)) << what;
        }
        const QStringList fetched = QDir(binaries()).entryList({"tidal.vol*"}, QDir::Files);
        EXPECT_GE(fetched.size(), 1);
        EXPECT_LT(fetched.size(), Volumes.size());
        EXPECT_EQ(outcome.counts.volumesHeld, Volumes.size() - fetched.size());
        EXPECT_GT(flaggedVolumeRows(), 0);
        EXPECT_LT(flaggedVolumeRows(), volumeRows);
        EXPECT_EQ(outcome.counts.articlesLeftFlagged, flaggedVolumeRows());
    }

    QTemporaryDir originals;
    TestProgram t;
};

}  // namespace

TEST_F(Par2Server, TheSetIsRepairedWithTheVolumesItNeedsAndTheOthersStayHeld)
{
    const int volumeRows = flaggedVolumeRows();
    ASSERT_EQ(volumeRows, 1 + 2 + 3 + 6);  // every volume's posts are flagged

    const Outcome outcome = t->bodyCommands.mnuRetrieveArticles_Click();

    expectRepaired(outcome, volumeRows);
    const QString status = t->status.articleStatus();
    EXPECT_TRUE(status.startsWith("Flagged article retrieval complete.")) << status.toStdString();
    EXPECT_TRUE(status.contains("1 par2 set repaired.")) << status.toStdString();
    EXPECT_TRUE(status.contains(QString("%1 recovery volume").arg(outcome.counts.volumesHeld))) << status.toStdString();
    const QString trace = QString::fromUtf8(readFile(t->settings.programFolder() + "/Trace.Log"));
    EXPECT_TRUE(trace.contains("tidal.par2") && trace.contains("Repaired: tidal.part1.bin, tidal.part2.bin."))
        << trace.toStdString();
}

// The decode step after it finds nothing left of the posts the repair made
// good: their working files went as those of posts decoded whole do.
TEST_F(Par2Server, TheBatchBodyStepRepairsTheSetToo)
{
    const int volumeRows = flaggedVolumeRows();
    t->options.setChecked(Options::DecodeDelete, true);
    BatchRoad road(*t);
    BatchCommand plan;
    plan.bodies = true;
    plan.decode = true;

    const BatchOutcome outcome = road.run(plan);

    ASSERT_TRUE(outcome.ran(BatchCommand::Step::Bodies));
    const Outcome bodies = outcome.of(BatchCommand::Step::Bodies);
    expectRepaired(bodies, volumeRows);
    const QString line = BatchRoad::summaryLine(StepOutcome{BatchCommand::Step::Bodies, {}, bodies, false});
    EXPECT_TRUE(line.contains("; 1 par2 set repaired; ")) << line.toStdString();
    const Outcome decode = outcome.of(BatchCommand::Step::Decode);
    EXPECT_TRUE(decode.done()) << decode.reasons.join("; ").toStdString();
    EXPECT_EQ(QDir(t->settings.dataFolder()).entryList(QDir::Files), QStringList());
}

TEST_F(Par2Server, WithoutPar2EveryPostComesAndTheBatchSaysOnceHowToRepair)
{
    t->repair.tool.program = t->settings.programFolder() + "/no-par2-here";
    BatchRoad road(*t);
    QStringList notes;
    QObject::connect(&road, &BatchRoad::note, [&](const QString& text) { notes << text; });
    BatchCommand plan;
    plan.bodies = true;

    const Outcome bodies = road.run(plan).of(BatchCommand::Step::Bodies);

    EXPECT_EQ(flaggedVolumeRows(), 0);  // nothing held: the volumes came as any post
    EXPECT_EQ(QDir(binaries()).entryList({"tidal.vol*"}, QDir::Files).size(), Volumes.size());
    EXPECT_EQ(bodies.counts.setsRepaired + bodies.counts.setsVerified + bodies.counts.volumesHeld, 0);
    EXPECT_TRUE(QFile::exists(binaries() + "/tidal.part1.bin.damaged"));
    ASSERT_EQ(notes.filter("par2").size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(notes.filter("par2").constFirst().contains("install the par2 package: apt install par2"));
}

// The main server has lost two articles of tidal.part3.bin (their rows name
// numbers it has no article for): the fill server gives the first by its
// message-id; the second has a message-id no server knows, so the file comes
// damaged and par2 repairs it with the other two files.
TEST_F(Par2Server, AnArticleTheMainServerLostComesFromTheFillServerAndParTwoRepairsTheOne)
{
    t.storeSetting("FillHost", "127.0.0.1");
    t.storeSetting("FillPort", QString::number(AuthPort));
    t.storeSetting("FillUser", "tolvane");
    t->settings.loadSettings(t->errors, t->options, [](const QRect&) {});
    t->settings.saveFillPassword("nntp-test-pass");
    QSqlQuery rows = sql::exec(t->databases.ArticlesDb(),
                               "SELECT rowid FROM Articles WHERE Subject LIKE '%tidal.part3.bin%' ORDER BY Subject");
    QList<qint64> part3;
    while (rows.next())
        part3 << rows.value(0).toLongLong();
    ASSERT_EQ(part3.size(), 5);
    sql::exec(t->databases.ArticlesDb(), "UPDATE Articles SET ArticleNumber = ArticleNumber + 100000 WHERE rowid = ?",
              {part3[1]});
    sql::exec(t->databases.ArticlesDb(),
              "UPDATE Articles SET ArticleNumber = ArticleNumber + 100000, MessageID = '<lost@nowhere.invalid>' "
              "WHERE rowid = ?",
              {part3[3]});

    const Outcome outcome = t->bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(outcome.counts.articlesFromFill, 1) << outcome.reasons.join("; ").toStdString();
    expectRepaired(outcome, 1 + 2 + 3 + 6);
    const QString status = t->status.articleStatus();
    EXPECT_TRUE(status.contains("1 article from the fill server")) << status.toStdString();
    const QString trace = QString::fromUtf8(readFile(t->settings.programFolder() + "/Trace.Log"));
    EXPECT_TRUE(trace.contains("Repaired: tidal.part1.bin, tidal.part2.bin, tidal.part3.bin."))
        << trace.toStdString();
}

// One of the retrieval's connections is refused at its greeting (the relay
// sends it to a server that has no room for it), which happens however few
// posts are left for it: the other fetches everything, and the status after
// the repair still says that a connection ended early.
TEST_F(Par2Server, AConnectionThatEndedEarlyIsStillSaidAfterTheRepair)
{
    ScriptedNntpServer full;
    full.greeting = {{"502 Too many connections from your host\r\n"}};
    const quint16 fullPort = full.port();
    CountingRelay relay([fullPort](int connection) { return connection == 3 ? fullPort : OpenPort; });
    ASSERT_NE(relay.port(), 0);
    t.storeSetting("NNTPPort", QString::number(relay.port()));
    t->settings.loadSettings(t->errors, t->options, [](const QRect&) {});

    const Outcome outcome = t->bodyCommands.mnuRetrieveArticles_Click();

    expectRepaired(outcome, 1 + 2 + 3 + 6);
    const QString status = t->status.articleStatus();
    EXPECT_TRUE(status.contains("1 par2 set repaired.")) << status.toStdString();
    EXPECT_TRUE(status.contains("Some connections to the news server ended early")) << status.toStdString();
}
