// Verifying and repairing the par2 sets a retrieval wrote files of, with the
// held recovery volumes it needs "fetched" from a folder that stands in for
// the news server. par2 itself runs on real files.
#include "db/Sql.h"
#include "program/SetRepair.h"
#include "support/Par2Sets.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

const QString Group = QStringLiteral("alt.binaries.test");

// Each test gets its own program with a real par2 set in its Binaries folder and the recovery
// volumes moved away to the server folder. A test damages files, reports what was written through
// wrote(), then runs afterRetrieval(), which hands fetch() to the repair as the way to get more
// volumes.
class SetRepairBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test needs its own check
        // for par2.
        if (!par2Installed())
            GTEST_SKIP() << "par2 is not installed";
        // The databases must be open before a repair, since recorded() reads the repaired files
        // back from the Binaries table.
        p().databases.CreateNewDatabase(p().errors);
        p().databases.open(p().errors, QStringLiteral("Module: SharedCode (InitMainForm)"));
        binaries = p().settings.programFolder() + QStringLiteral("/Binaries");
        server = p().settings.programFolder() + QStringLiteral("/server");
        QDir().mkpath(binaries);
        QDir().mkpath(server);
        p().settings.BinaryFileLoc = binaries;
        p().settings.BinarySubFolder = QStringLiteral("0");
        p().settings.TraceLog = QStringLiteral("1");
        // 40 data blocks; recovery volumes of 2, 4 and 6 blocks, held on the "server".
        ASSERT_TRUE(makePar2Set(binaries, "set", {{"a.bin", original(0)}, {"b.bin", original(1)}}, 1000, 12, 3));
        // Renaming moves the volumes, so Binaries is left with a.bin, b.bin and set.par2. Each
        // volume becomes a one-part post whose subject quotes the file name, which fetch() later
        // reads back out of it.
        for (const QString& volume : par2Volumes(binaries, "set")) {
            ASSERT_TRUE(QFile::rename(binaries + u'/' + volume, server + u'/' + volume));
            PlannedPost post;
            post.group = Group;
            post.parts.append({0, QStringLiteral("Test set - \"%1\" yEnc (1/1)").arg(volume),
                               QFileInfo(server + u'/' + volume).size(), "<" + volume.toUtf8() + "@test>"});
            held.push_back(post);
        }
        // The tests count on volumes of 2, 4 and 6 blocks; another split would change the choices
        // and totals they expect.
        ASSERT_EQ(held.size(), 3u);
    }

    // The seed depends on the file number alone, so a later call gives the same bytes again and
    // can serve as the expected content. At 1000 bytes a block, a.bin takes 25 blocks and b.bin
    // 15, together the 40 of the set.
    static QByteArray original(int file) { return seededBytes(20 + file, file == 0 ? 25000 : 15000); }
    Program& p() { return *t; }
    QString at(const QString& name) const { return binaries + u'/' + name; }

    // The retrieval wrote `names` (".damaged" ones among them).
    void wrote(const QStringList& names)
    {
        // This only reports the names; the files must already be in the folder.
        for (const QString& name : names)
            p().repair.written(at(name));
    }

    // a.bin damaged in `blocks` blocks, kept under its ".damaged" name as decoding does.
    void damageA(int blocks)
    {
        // Zeroes whole blocks from the second one on, so the loss is exactly `blocks` blocks: 3
        // wipes bytes 1000 to 3999. Up to 24 blocks the file keeps its 25000 bytes.
        QByteArray bytes = original(0);
        bytes.replace(1000, blocks * 1000, QByteArray(blocks * 1000, '\0'));
        // Kept so that a test can check that a failed or stopped repair gave back the very same
        // bytes.
        damagedA = bytes;
        // Without this the intact a.bin would still lie beside the damaged copy and there would be
        // nothing to repair.
        QFile::remove(at("a.bin"));
        ASSERT_TRUE(writeFile(at("a.bin.damaged"), bytes));
    }

    // Fetches the held posts the repair no longer holds: their volumes come from the "server".
    Outcome fetch()
    {
        // Runs as the repair's callback, possibly more than once in a test. The repair says which
        // volumes it wants by no longer holding them, so each post is asked about anew in every
        // round.
        Outcome round;
        for (const PlannedPost& post : held) {
            const QString name = p().bodies.fileNameOf(post.parts.constFirst().subject).trimmed();
            if (p().repair.holds(post, name))
                continue;
            fetched << name;
            QFile::copy(server + u'/' + name, at(name));
            // The repair has to be told of the new volume just as it is of any file a retrieval
            // writes.
            p().repair.written(at(name));
            ++round.counts.postsFetched;
        }
        // `fetched` spans all rounds, so this is what is still left of the held posts: 3 held and
        // 1 fetched leave 2.
        round.counts.articlesLeftFlagged = qint64(held.size()) - fetched.size();
        return round;
    }

    // The repair adds its counts, reasons and end to the Outcome it is given, so the tests read
    // the result from the retrieval's own Outcome. Because an empty notice is expected here, a
    // test without par2 must call the repair itself.
    Outcome afterRetrieval()
    {
        Outcome retrieval;
        const SetRepair::Repairs repairs = p().repair.afterRetrieval(retrieval, held, [this] { return fetch(); });
        EXPECT_TRUE(repairs.anySet);
        EXPECT_EQ(repairs.notice, QString());
        return retrieval;
    }

    // Gives one "name size" string a row, such as "a.bin 25000", sorted by name so that lists
    // compare without regard to the order of insertion.
    QStringList recorded()
    {
        QSqlQuery query = sql::exec(p().databases.BinariesDb(), "SELECT FileName, FileSize FROM Binaries ORDER BY 1");
        QStringList rows;
        while (query.next())
            rows << query.value(0).toString() + u' ' + query.value(1).toString();
        return rows;
    }

    QString traceLog() { return QString::fromUtf8(readFile(p().settings.programFolder() + "/Trace.Log")); }

    // A par2 that notes each run in `runs` and then runs the real one, or
    // (`killRepair`) starts the real repair and dies once it has set the damaged file aside.
    void wrapPar2(bool killRepair)
    {
        const QString wrapper = p().settings.programFolder() + "/par2-wrapper";
        runs = p().settings.programFolder() + "/par2-runs";
        // The loop looks every 10 ms for a.bin.1, par2's backup of the damaged file, and gives up
        // when /proc shows the child gone or a zombie, so a repair that ends early cannot hang the
        // test. Then both the child and the script itself get signal 9, which the caller sees as a
        // crash and not as an exit code. The relative name works only if the script runs in the
        // set's folder.
        const QByteArray kill = killRepair ? "if [ \"$1\" = repair ]; then\n"
                                             "  par2 \"$@\" >/dev/null & child=$!\n"
                                             "  until [ -e a.bin.1 ]; do\n"
                                             "    case $(cut -d' ' -f3 /proc/$child/stat 2>/dev/null) in ''|Z) break ;; esac\n"
                                             "    sleep 0.01\n"
                                             "  done\n"
                                             "  kill -9 $child; kill -9 $$\n"
                                             "fi\n"
                                           : "";
        // The first argument is noted before anything else happens, so `runs` has a line even for
        // a run that is killed. exec then passes on par2's own exit code and output.
        ASSERT_TRUE(
            writeFile(wrapper, "#!/bin/sh\necho \"$1\" >> " + runs.toUtf8() + "\n" + kill + "exec par2 \"$@\"\n"));
        // A script without the execute bit could not be started as a program.
        QFile::setPermissions(wrapper, QFile::permissions(wrapper) | QFile::ExeOwner);
        p().repair.tool.program = wrapper;
    }

    TestProgram t;
    QString binaries;
    QString server;
    // One post per volume, in the order par2Volumes lists them; the tests compare volume counts
    // with its size of 3.
    std::vector<PlannedPost> held;
    // Names in the order of fetching, over all rounds of a test.
    QStringList fetched;
    QByteArray damagedA;
    QString runs;  // where the wrapper notes its runs
};

}  // namespace

TEST_F(SetRepairBed, TheRuleHoldsRecoveryVolumesOnly)
{
    // The same post is passed with each name, so the differing answers come from the name alone:
    // upper case and a minus between the numbers still make a recovery volume, while the index and
    // the data file are fetched at once.
    const PlannedPost& volume = held.front();
    EXPECT_TRUE(p().repair.holds(volume, "set.vol00+2.par2"));
    EXPECT_TRUE(p().repair.holds(volume, "SET.VOL00-2.PAR2"));
    EXPECT_FALSE(p().repair.holds(volume, "set.par2"));
    EXPECT_FALSE(p().repair.holds(volume, "a.bin"));
    // Without par2 every post is fetched as it comes.
    p().repair.tool.program = binaries + "/no-par2";
    EXPECT_FALSE(p().repair.holds(volume, "set.vol00+2.par2"));
}

TEST_F(SetRepairBed, AWholeSetIsVerifiedAndItsVolumesStayHeld)
{
    wrote({"a.bin", "b.bin", "set.par2"});
    const Outcome outcome = afterRetrieval();
    EXPECT_EQ(outcome.end, Outcome::End::Done);
    EXPECT_EQ(outcome.counts.setsVerified, 1);
    // A whole set needs no recovery blocks, so all three volumes stay unfetched and are counted as
    // held.
    EXPECT_EQ(outcome.counts.volumesHeld, 3);
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_TRUE(traceLog().contains("Verified")) << traceLog().toStdString();
}

TEST_F(SetRepairBed, ADamagedFileIsRepairedWithTheFewestBytesOfVolumes)
{
    damageA(3);
    // set.par2 is not reported, but it lies in the folder, and the written files are enough to
    // lead the repair to it.
    wrote({"a.bin.damaged", "b.bin"});
    const Outcome outcome = afterRetrieval();
    EXPECT_EQ(outcome.end, Outcome::End::Done) << outcome.reasons.join("; ").toStdString();
    EXPECT_EQ(outcome.counts.setsRepaired, 1);
    EXPECT_EQ(fetched, QStringList({"set.vol02+4.par2"}));  // 4 blocks in fewer bytes than 2 + 4 or 6
    EXPECT_EQ(outcome.counts.volumesHeld, 2);
    // This count comes from fetch(): 3 held posts less the 1 fetched.
    EXPECT_EQ(outcome.counts.articlesLeftFlagged, 2);
    EXPECT_EQ(readFile(at("a.bin")), original(0));
    // Neither the ".damaged" name nor par2's own backup may remain beside the repaired file.
    EXPECT_FALSE(QFile::exists(at("a.bin.damaged")));
    EXPECT_FALSE(QFile::exists(at("a.bin.1")));
    // Only the file the repair made good gets a row; b.bin was whole and is not added here.
    EXPECT_EQ(recorded(), QStringList({"a.bin 25000"}));
    EXPECT_TRUE(traceLog().contains("set.par2") && traceLog().contains("Repaired: a.bin.")) << traceLog().toStdString();
}

TEST_F(SetRepairBed, ADamagedVolumeGivesFewerBlocksAndMoreAreFetched)
{
    // Noise takes the volume's place on the server, so its name still promises 4 blocks while par2
    // finds none in it.
    ASSERT_TRUE(writeFile(server + "/set.vol02+4.par2", seededBytes(7, 8348)));
    damageA(3);
    wrote({"a.bin.damaged", "b.bin"});
    const Outcome outcome = afterRetrieval();
    EXPECT_EQ(outcome.counts.setsRepaired, 1) << outcome.reasons.join("; ").toStdString();
    // The 4-block volume is chosen first and turns out to be worthless, so 3 blocks are still
    // missing. Of the volumes left, 2 blocks would not do, so the one with 6 comes next, and 1 of
    // 3 stays held.
    EXPECT_EQ(fetched, QStringList({"set.vol02+4.par2", "set.vol06+6.par2"}));
    EXPECT_EQ(outcome.counts.volumesHeld, 1);
    EXPECT_EQ(readFile(at("a.bin")), original(0));
}

TEST_F(SetRepairBed, TooFewRecoveryBlocksLeaveTheFilesDamaged)
{
    damageA(3);
    QFile::remove(at("b.bin"));  // 15 blocks more: 18 needed, 12 held
    wrote({"a.bin.damaged"});
    const Outcome outcome = afterRetrieval();
    EXPECT_EQ(outcome.end, Outcome::End::Partly);
    EXPECT_EQ(outcome.counts.setsUnrepairable, 1);
    // The held volumes give 2 + 4 + 6 = 12 blocks, short of 18, so fetching them would be of no
    // use and none is asked for.
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_EQ(outcome.counts.volumesHeld, 3);
    ASSERT_EQ(outcome.reasons.size(), 1);
    EXPECT_TRUE(outcome.reasons[0].contains("needs 18 more recovery blocks and the held recovery volumes give 12"))
        << outcome.reasons[0].toStdString();
    EXPECT_EQ(readFile(at("a.bin.damaged")), damagedA);
    EXPECT_FALSE(QFile::exists(at("a.bin")));
    EXPECT_TRUE(recorded().isEmpty());
}

TEST_F(SetRepairBed, AKilledRepairPutsTheFilesBack)
{
    wrapPar2(true);
    damageA(3);
    wrote({"a.bin.damaged", "b.bin"});
    const Outcome outcome = afterRetrieval();
    EXPECT_EQ(outcome.end, Outcome::End::Partly);
    EXPECT_EQ(outcome.counts.setsUnrepairable, 1);
    ASSERT_EQ(outcome.reasons.size(), 1);
    EXPECT_TRUE(outcome.reasons[0].contains("killed")) << outcome.reasons[0].toStdString();
    EXPECT_TRUE(outcome.reasons[0].contains("as they were")) << outcome.reasons[0].toStdString();
    // The file went from its ".damaged" name to a.bin for par2 and on to a.bin.1, and has to come
    // all the way back with its bytes unchanged.
    EXPECT_EQ(readFile(at("a.bin.damaged")), damagedA);
    EXPECT_FALSE(QFile::exists(at("a.bin")));
    EXPECT_FALSE(QFile::exists(at("a.bin.1")));
    EXPECT_EQ(readFile(at("b.bin")), original(1));
    EXPECT_TRUE(recorded().isEmpty());
}

TEST_F(SetRepairBed, StopDuringARepairKillsParAndPutsTheFilesBack)
{
    // A repair that has set the damaged file aside and begun the new one, and then waits for ever.
    const QString stuck = p().settings.programFolder() + "/par2-stuck";
    // Every command but repair goes to the real par2, so the set is verified as usual. The repair
    // leaves both a.bin.1 and a 100-byte a.bin behind, which the stop must undo. With exec the
    // sleep takes over the script's process, so killing that process ends the wait too; a child
    // sleep would live on.
    ASSERT_TRUE(writeFile(stuck, "#!/bin/sh\n[ \"$1\" = repair ] || exec par2 \"$@\"\n"
                                 "mv a.bin a.bin.1 && head -c 100 a.bin.1 > a.bin && exec sleep 1000\n"));
    QFile::setPermissions(stuck, QFile::permissions(stuck) | QFile::ExeOwner);
    p().repair.tool.program = stuck;
    // Stop becomes available more than once in a run, so the status text picks out the repair. The
    // click is put off with a zero timer: it then arrives from the event loop, once the signal's
    // handlers have returned and the repair is waiting for par2.
    QObject::connect(&p().status, &StatusModel::stopEnabledChanged, [this](bool enabled) {
        if (enabled && p().status.articleStatus().startsWith("Repairing"))
            QTimer::singleShot(0, [this] { p().online.mnuStop_Click(); });  // the user's Stop while par2 repairs
    });
    damageA(3);
    ASSERT_TRUE(QFile::copy(server + "/set.vol02+4.par2", at("set.vol02+4.par2")));  // enough blocks at hand
    wrote({"a.bin.damaged", "b.bin"});
    const Outcome outcome = afterRetrieval();
    EXPECT_EQ(outcome.end, Outcome::End::Stopped);
    // A stopped set is neither repaired nor unrepairable, so it must not appear in either count.
    EXPECT_EQ(outcome.counts.setsRepaired + outcome.counts.setsUnrepairable, 0);
    EXPECT_EQ(readFile(at("a.bin.damaged")), damagedA);
    EXPECT_FALSE(QFile::exists(at("a.bin")));
    EXPECT_FALSE(QFile::exists(at("a.bin.1")));
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_TRUE(traceLog().contains("Stopped; its files are as they were before."));
}

TEST_F(SetRepairBed, AnIndexNamingPathsIsRefusedAndPar2NeverRuns)
{
    wrapPar2(false);
    for (const QByteArray& name : {QByteArray("../outside.bin"), QByteArray("/tmp/evil.bin")}) {
        // The index is put together from packets: a.bin, which is really there, and a name that
        // leads out of the folder. One such name is enough to refuse the whole set.
        ASSERT_TRUE(writeFile(at("evil.par2"), par2Main() + par2FileDesc("a.bin") + par2FileDesc(name)));
        // Only a.bin is reported, yet both set.par2 and evil.par2 in its folder are looked at.
        wrote({"a.bin"});
        Outcome retrieval;
        p().repair.afterRetrieval(retrieval, {}, [this] { return fetch(); });
        EXPECT_EQ(retrieval.end, Outcome::End::Partly);
        EXPECT_EQ(retrieval.counts.setsRefused, 1);
        EXPECT_EQ(retrieval.counts.setsVerified, 1);  // the set beside it is whole
        EXPECT_TRUE(retrieval.reasons.join(' ').contains("evil.par2")) << retrieval.reasons.join(' ').toStdString();
        EXPECT_TRUE(traceLog().contains("Refused par2 set evil.par2"));
    }
    // par2 ran for set.par2 alone.
    EXPECT_EQ(QString::fromUtf8(readFile(runs)).split('\n', Qt::SkipEmptyParts), QStringList({"verify", "verify"}));
}

TEST_F(SetRepairBed, AGarbledIndexIsNoSetToRepair)
{
    // The first 100 bytes are too few to make a usable index, so the set is reported as
    // unrepairable instead of being passed over in silence.
    ASSERT_TRUE(writeFile(at("set.par2"), readFile(at("set.par2")).left(100)));
    wrote({"set.par2", "a.bin"});
    const Outcome outcome = afterRetrieval();
    EXPECT_EQ(outcome.counts.setsUnrepairable, 1);
    EXPECT_TRUE(outcome.reasons.join(' ').contains("could not be read")) << outcome.reasons.join(' ').toStdString();
}

TEST_F(SetRepairBed, WithoutPar2TheRetrievalStandsAndSaysHowToGetIt)
{
    p().repair.tool.program = binaries + "/no-par2";
    damageA(3);
    wrote({"a.bin.damaged"});
    Outcome retrieval;
    const SetRepair::Repairs repairs = p().repair.afterRetrieval(retrieval, held, [this] { return fetch(); });
    EXPECT_TRUE(repairs.anySet);
    EXPECT_TRUE(repairs.notice.contains("apt install par2"));
    // A missing par2 is no failure of the retrieval: its end stays Done, the notice carries the
    // advice and the damaged file stays where it is.
    EXPECT_EQ(retrieval.end, Outcome::End::Done);
    EXPECT_TRUE(QFile::exists(at("a.bin.damaged")));
    // Nothing written: nothing to say.
    EXPECT_FALSE(p().repair.afterRetrieval(retrieval, held, [this] { return fetch(); }).anySet);
}

TEST(VolumesFor, FewestBytesThatGiveTheBlocks)
{
    // Each pair is a volume's blocks and its bytes; the expected choices are positions in this
    // list. For 5 blocks, 4 + 1 costs 390 + 110 = 500 bytes and beats the 8-block volume at 760.
    // For 7, 4 + 2 + 1 costs 700 and still wins; for 8 the single volume is needed.
    const std::vector<std::pair<qint64, qint64>> volumes{{1, 110}, {2, 200}, {4, 390}, {8, 760}};
    const struct {
        qint64 blocks;
        std::vector<size_t> chosen;
    } cases[] = {
        {1, {0}}, {2, {1}}, {3, {1, 0}}, {5, {2, 0}}, {7, {2, 1, 0}},
        {8, {3}}, {9, {3, 0}}, {15, {3, 2, 1, 0}}, {16, {}}, {0, {}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> chosen = volumesFor(c.blocks, volumes);
        // The order of the result does not matter to the test, so it is sorted to match the table,
        // which lists the highest position first.
        std::sort(chosen.begin(), chosen.end(), std::greater<>());
        EXPECT_EQ(chosen, c.chosen) << c.blocks;
    }
}
