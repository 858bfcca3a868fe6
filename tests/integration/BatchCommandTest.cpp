// The built tolvane-batch run as a user's cron would run it: a home of its
// own, settings pointing at the INN2 news server that ./test starts on
// 127.0.0.1:11919, and only its exit status, its output and the files it
// leaves to judge it by.
#include "base/ProgramLock.h"
#include "integration/CountingRelay.h"
#include "integration/LocalNewsServer.h"
#include "integration/SeedManifest.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using tolvane::ProgramLock;
using tolvane::testing::AuthPort;
using tolvane::testing::PostedFile;
using tolvane::testing::connectionsOfBodies;
using tolvane::testing::CountingRelay;
using tolvane::testing::crc32Text;
using tolvane::testing::localNewsServerAnswers;
using tolvane::testing::postedFiles;
using tolvane::testing::OpenPort;
using tolvane::testing::SmallDisk;

namespace {

const QString Uue = "alt.binaries.tolvane.uue";

// The settings take ports up to 32767 only.
bool listenBelow32768(QTcpServer& server)
{
    for (quint16 port = 23000 + QCoreApplication::applicationPid() % 5000; port < 32768; ++port) {
        if (server.listen(QHostAddress::LocalHost, port))
            return true;
    }
    return false;
}

// A port nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    EXPECT_TRUE(listenBelow32768(server));
    return server.serverPort();
}

struct Ended {
    int exitCode = -1;
    QString out;
    QString err;
};

class BatchCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath("runtime");
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setting("DataFileLoc", programFolder() + "/Data");
        setting("BinaryFileLoc", programFolder() + "/Binaries");
        setting("LastHost", "127.0.0.1");
        setting("NNTPPort", QString::number(OpenPort));
        setting("LineMinimum", "20");
        setting("AutoDecode", "0");  // the decode step does the decoding
        setting("DecodeDelete", "1");
    }

    QString programFolder() const { return home.filePath("data/Tolvane"); }

    void setting(const QString& key, const QString& value)
    {
        QSettings settings(home.filePath("config/Tolv32/Tolv32.conf"), QSettings::IniFormat);
        settings.setValue("UserSettings/" + key, value);
    }

    QString filterFile(const QString& name, const QString& keywords)
    {
        QFile file(home.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("KeyWords=" + keywords.toUtf8() + "\r\nAvoidKeyWords=\r\nConditionAnd=0\r\nConditionOr=1\r\n");
        return file.fileName();
    }

    // The command with the environment of a cron job: no display, no session bus, no keyring.
    Ended batch(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_DIRS"})
            env.remove(name);
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        process.start(QStringLiteral(TOLVANE_BATCH_COMMAND), arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << "tolvane-batch did not end";
        Ended run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
        return run;
    }

    QTemporaryDir home;
};

std::string shown(const Ended& run)
{
    return ("exit " + QString::number(run.exitCode) + "\nstdout:\n" + run.out + "stderr:\n" + run.err).toStdString();
}

// The settings file's Connections for the bodies, every connection counted on its way to the server.
class BatchOverConnections : public BatchCommand, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        BatchCommand::SetUp();
        ASSERT_NE(relay.port(), 0);
        setting("NNTPPort", QString::number(relay.port()));
        setting("Connections", QString::number(GetParam()));
    }

    // A run of --subscribe, --headers and --bodies over `posts` posts: the
    // first two steps connect once each.
    void expectConnectionsOfRun(int posts)
    {
        EXPECT_EQ(relay.connections(), 2 + connectionsOfBodies(GetParam(), posts));
    }

    // The file names the Binaries table holds, in order.
    QStringList recordedBinaries()
    {
        QStringList names;
        {
            QSqlDatabase binaries = QSqlDatabase::addDatabase("QSQLITE", "binaries");
            binaries.setDatabaseName(programFolder() + "/BINARIES.MDB");
            EXPECT_TRUE(binaries.open());
            QSqlQuery q(binaries);
            EXPECT_TRUE(q.exec("SELECT FileName FROM Binaries ORDER BY FileName"));
            while (q.next())
                names.append(q.value(0).toString());
        }
        QSqlDatabase::removeDatabase("binaries");
        return names;
    }

    // What came of the damaged post lies beside the decoded files, never taken for one of them.
    void expectDamagedKeptApart()
    {
        EXPECT_TRUE(QFile::exists(programFolder() + "/Binaries/broken.bin.damaged"));
        EXPECT_FALSE(QFile::exists(programFolder() + "/Binaries/broken.bin"));
        const QStringList recorded = recordedBinaries();
        EXPECT_EQ(recorded.size(), 3) << recorded.join(", ").toStdString();
        EXPECT_FALSE(recorded.contains("broken.bin") || recorded.contains("broken.bin.damaged"));
    }

    CountingRelay relay{OpenPort};
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(, BatchOverConnections, ::testing::Values(1, 4), tolvane::testing::connectionsName);

TEST_P(BatchOverConnections, TheWholeRoadDecodesEveryPostedFileByteForByte)
{
    ASSERT_TRUE(localNewsServerAnswers(OpenPort));
    filterFile("a.flt", "sunrise");
    filterFile("b.flt", "pebble notes");

    const Ended run = batch({"--subscribe", Uue, "--headers", "--filter", "a.flt", "--filter", "b.flt", "--bodies",
                           "--decode"});

    ASSERT_EQ(run.exitCode, 0) << shown(run);
    EXPECT_TRUE(run.err.isEmpty()) << shown(run);
    EXPECT_TRUE(run.out.contains("Subscribed to " + Uue)) << shown(run);
    EXPECT_TRUE(run.out.contains("a.flt: 3 articles flagged.")) << shown(run);
    EXPECT_TRUE(run.out.contains("b.flt: 3 articles flagged.")) << shown(run);
    EXPECT_TRUE(run.out.contains("Summary: 6 headers stored, 6 articles flagged, 3 posts fetched, 3 files decoded."))
        << shown(run);
    EXPECT_TRUE(run.out.endsWith("All batch processing completed successfully.\n")) << shown(run);
    expectConnectionsOfRun(3);
    EXPECT_FALSE(run.out.contains(QChar(u'\x1b')) || run.out.contains(u'\r'));  // plain lines for a log

    const QMap<QString, PostedFile> posted = postedFiles(Uue);
    ASSERT_EQ(posted.size(), 3);
    const QDir binaries(programFolder() + "/Binaries");
    EXPECT_EQ(binaries.entryList(QDir::Files), QStringList(posted.keys()));
    for (auto file = posted.begin(); file != posted.end(); ++file) {
        QFile decoded(binaries.filePath(file.key()));
        ASSERT_TRUE(decoded.open(QIODevice::ReadOnly)) << file.key().toStdString();
        const QByteArray bytes = decoded.readAll();
        EXPECT_EQ(bytes.size(), file->size) << file.key().toStdString();
        EXPECT_EQ(crc32Text(bytes), file->crc) << file.key().toStdString();
    }
    EXPECT_EQ(recordedBinaries(), QStringList(posted.keys()));  // each once
    EXPECT_FALSE(QFile::exists(programFolder() + "/Tolvane.lock"));

    // The next run finds nothing new, and says so with success.
    const Ended again = batch({"--filter", "a.flt"});
    ASSERT_EQ(again.exitCode, 0) << shown(again);
    EXPECT_TRUE(again.out.contains("Summary: 0 headers stored, 0 articles flagged, 0 posts fetched, 0 files decoded."))
        << shown(again);
}

// The group's headers come again (as after a reset of the group, or from a
// group the same posts were cross-posted to): with "Eliminate Previously
// Retrieved Binaries" on, the files recorded already are not fetched again;
// with it off they are, and every file written counts as decoded, its name
// recorded already or not.
TEST_F(BatchCommand, HeadersThatComeAgainFetchNoRecordedFileAndTheSummaryCountsFilesWritten)
{
    ASSERT_TRUE(localNewsServerAnswers(OpenPort));
    filterFile("all.flt", "sunrise pebble notes");
    struct Case {
        const char* compareBin;
        const char* secondSummary;
    };
    const Case cases[] = {
        {"1", "Summary: 6 headers stored, 0 articles flagged, 0 posts fetched, 0 files decoded."},
        {"0", "Summary: 6 headers stored, 6 articles flagged, 3 posts fetched, 3 files decoded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("CompareBin=") + c.compareBin);
        QDir(programFolder()).removeRecursively();
        setting("CompareBin", c.compareBin);
        const Ended first = batch({"--subscribe", Uue, "--headers", "--filter", "all.flt", "--bodies", "--decode"});
        ASSERT_EQ(first.exitCode, 0) << shown(first);
        EXPECT_TRUE(first.out.contains("Summary: 6 headers stored, 6 articles flagged, 3 posts fetched, 3 files decoded."))
            << shown(first);

        {
            QSqlDatabase groups = QSqlDatabase::addDatabase("QSQLITE", "groups");
            groups.setDatabaseName(programFolder() + "/GROUPS.MDB");
            ASSERT_TRUE(groups.open());
            ASSERT_TRUE(QSqlQuery(groups).exec("UPDATE NewsGroups SET LastRetrieved = 0"));
            groups.close();
        }
        QSqlDatabase::removeDatabase("groups");

        const Ended second = batch({"--headers", "--filter", "all.flt", "--bodies", "--decode"});
        EXPECT_EQ(second.exitCode, 0) << shown(second);
        EXPECT_TRUE(second.out.contains(c.secondSummary)) << shown(second);
        EXPECT_EQ(QDir(programFolder() + "/Binaries").entryList(QDir::Files).size(), 3);
    }
}

TEST_P(BatchOverConnections, ADamagedPostIsToldAndEndsTheRunWithStatusFive)
{
    ASSERT_TRUE(localNewsServerAnswers(OpenPort));
    filterFile("yenc.flt", "yenc");

    const Ended run = batch({"--subscribe", "alt.binaries.tolvane.yenc", "--headers", "--filter", "yenc.flt",
                             "--bodies", "--decode"});

    EXPECT_EQ(run.exitCode, 5) << shown(run);
    // Told as it happened, and again in the decoding run's outcome.
    EXPECT_EQ(run.out.count("Damaged yEnc post: broken.bin ("), 2) << shown(run);
    EXPECT_TRUE(run.out.contains("Summary: 9 headers stored, 9 articles flagged, 4 posts fetched, 3 files decoded, "
                                 "1 post damaged.")) << shown(run);
    EXPECT_TRUE(run.out.contains("Decoding: 3 files decoded; 1 post damaged.")) << shown(run);
    expectConnectionsOfRun(4);
    expectDamagedKeptApart();
}

// Decoded as it arrived, the damaged post is the body step's and, its working
// files kept, the decode step's too: it counts and is told on standard error once.
TEST_P(BatchOverConnections, APostDamagedAsItArrivedCountsOnce)
{
    ASSERT_TRUE(localNewsServerAnswers(OpenPort));
    filterFile("yenc.flt", "yenc");
    setting("AutoDecode", "1");

    const Ended run = batch({"--subscribe", "alt.binaries.tolvane.yenc", "--headers", "--filter", "yenc.flt",
                             "--bodies", "--decode"});

    EXPECT_EQ(run.exitCode, 5) << shown(run);
    EXPECT_TRUE(run.out.contains("Summary: 9 headers stored, 9 articles flagged, 4 posts fetched, 3 files decoded, "
                                 "1 post damaged.")) << shown(run);
    EXPECT_EQ(run.err.count("Damaged yEnc post: broken.bin ("), 1) << shown(run);
    expectConnectionsOfRun(4);
    expectDamagedKeptApart();
}

TEST_F(BatchCommand, AnUnreachableServerEndsTheRunWithStatusFour)
{
    const quint16 port = closedPort();
    setting("NNTPPort", QString::number(port));
    const Ended run = batch({"--subscribe", Uue, "--headers"});
    EXPECT_EQ(run.exitCode, 4) << shown(run);
    EXPECT_TRUE(run.err.contains(QString("127.0.0.1 port %1 could not be reached").arg(port))) << shown(run);
    EXPECT_TRUE(run.err.contains("could not be reached")) << shown(run);
    // No dial-up entry: no question to wait on, the reason instead.
    EXPECT_FALSE(run.err.contains("answered No")) << shown(run);
    EXPECT_TRUE(run.err.contains(QString("Could not connect to 127.0.0.1 port %1: Connection refused.").arg(port)))
        << shown(run);
    EXPECT_FALSE(run.out.contains("completed successfully")) << shown(run);
}

// Without a keyring the password the settings file holds is used, and the
// user is told it lies there unprotected; a refused log-on is status 4.
TEST_F(BatchCommand, ARefusedLogOnEndsTheRunWithStatusFour)
{
    ASSERT_TRUE(localNewsServerAnswers(AuthPort));
    setting("NNTPPort", QString::number(AuthPort));
    setting("Authorization", "1");
    setting("UserName", "tolvane");
    // No keyring and no password in the settings file: nothing to log on with, and that is what is said.
    const Ended none = batch({"--list"});
    EXPECT_EQ(none.exitCode, 4) << shown(none);
    EXPECT_TRUE(none.err.contains("no desktop keyring answered")) << shown(none);
    EXPECT_TRUE(none.err.contains("so no password was available")) << shown(none);
    EXPECT_FALSE(none.err.contains("refused the user name or password")) << shown(none);

    setting("Password", "wrong password");
    const Ended run = batch({"--list"});
    EXPECT_EQ(run.exitCode, 4) << shown(run);
    EXPECT_TRUE(run.err.contains("News server refused the user name or password.")) << shown(run);
    EXPECT_TRUE(run.err.contains("stored unprotected")) << shown(run);
    EXPECT_FALSE(run.err.contains("wrong password")) << shown(run);  // never shown

    setting("Password", "nntp-test-pass");
    const Ended right = batch({"--list"});
    EXPECT_EQ(right.exitCode, 0) << shown(right);
    EXPECT_TRUE(right.out.contains("NewsGroup list retrieval complete!")) << shown(right);
}

TEST_F(BatchCommand, AMissingOrForeignFilterFileStopsTheRunBeforeAnyStep)
{
    filterFile("good.flt", "sunrise");
    QFile foreign(home.filePath("notes.txt"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("Things to fetch:\nsunrise\n");
    foreign.close();

    for (const QString& bad : {QString("missing.flt"), QString("notes.txt")}) {
        const Ended run = batch({"--subscribe", Uue, "--filter", "good.flt", "--filter", bad});
        EXPECT_EQ(run.exitCode, 2) << shown(run);
        EXPECT_TRUE(run.err.contains(home.filePath(bad))) << shown(run);
        EXPECT_TRUE(run.out.isEmpty()) << shown(run);
    }
    // Nothing was begun: not even the databases were made.
    EXPECT_FALSE(QFile::exists(programFolder() + "/GROUPS.MDB"));
}

TEST_F(BatchCommand, AHeldLockEndsTheRunWithStatusThreeNamingTheHolder)
{
    ProgramLock lock(programFolder());
    ASSERT_EQ(lock.tryTake(), ProgramLock::Outcome::Taken);
    const Ended run = batch({"--headers"});
    EXPECT_EQ(run.exitCode, 3) << shown(run);
    EXPECT_TRUE(run.err.contains(QString("another Tolvane (process %1").arg(QCoreApplication::applicationPid())))
        << shown(run);
    EXPECT_TRUE(run.err.contains(programFolder())) << shown(run);
    EXPECT_FALSE(QFile::exists(programFolder() + "/GROUPS.MDB"));
}

TEST_F(BatchCommand, AGroupTheServerLacksIsRefusedByName)
{
    ASSERT_TRUE(localNewsServerAnswers(OpenPort));
    const Ended run = batch({"--subscribe", "alt.binaries.tolvane.nosuchgroup", "--subscribe", Uue});
    EXPECT_EQ(run.exitCode, 5) << shown(run);
    EXPECT_TRUE(run.err.contains("does not carry the group alt.binaries.tolvane.nosuchgroup")) << shown(run);
    EXPECT_TRUE(run.out.contains("Subscribed to " + Uue)) << shown(run);  // the good one still counts

    // Only the group the server has was added.
    const Ended headers = batch({"--headers"});
    EXPECT_EQ(headers.exitCode, 0) << shown(headers);
    EXPECT_TRUE(headers.out.contains("Summary: 6 headers stored")) << shown(headers);
}

TEST_F(BatchCommand, DialingWithoutDialUpNetworkingIsRefusedBeforeAnyStep)
{
    const Ended run = batch({"--dial", "Office", "--headers"});
    EXPECT_EQ(run.exitCode, 5) << shown(run);
    EXPECT_TRUE(run.err.contains("no dial-up networking on this machine")) << shown(run);
    EXPECT_FALSE(QFile::exists(programFolder() + "/GROUPS.MDB"));  // nothing was begun
}

// systemctl stop sends SIGTERM: the run stops as the Stop command stops it and gives its lock back.
TEST_F(BatchCommand, ASignalStopsTheStepUnderWayAndTheRun)
{
    QTcpServer silent;  // takes the connection and never greets
    ASSERT_TRUE(listenBelow32768(silent));
    setting("NNTPPort", QString::number(silent.serverPort()));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(name);
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVANE_BATCH_COMMAND), {"--subscribe", Uue});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    while (!out.contains("Connecting to News Server") && process.waitForReadyRead(10000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Connecting to News Server")) << out.toStdString();
    QTest::qWait(300);  // connected, waiting for the greeting
    ASSERT_EQ(process.state(), QProcess::Running) << out.toStdString() << process.readAllStandardError().toStdString();

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000)) << "the signal did not end the run";
    out += process.readAllStandardOutput();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + 15) << err.toStdString();
    EXPECT_TRUE(out.contains("Stopping....")) << out.toStdString();
    EXPECT_TRUE(err.contains("stopped by signal 15")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(programFolder() + "/Tolvane.lock"));
}

TEST_F(BatchCommand, AFullDiskFailsTheDecodeStep)
{
    ASSERT_TRUE(localNewsServerAnswers(OpenPort));
    SmallDisk disk("8k");
    if (!disk.unavailable().isEmpty())
        GTEST_SKIP() << disk.unavailable().toStdString();
    setting("BinaryFileLoc", disk.path());
    filterFile("all.flt", "sunrise pebble notes");

    const Ended run = batch({"--subscribe", Uue, "--headers", "--filter", "all.flt", "--bodies", "--decode"});

    EXPECT_EQ(run.exitCode, 5) << shown(run);
    EXPECT_TRUE(run.err.contains("disk is full")) << shown(run);
    EXPECT_TRUE(run.err.contains("Error 61: ") && run.err.contains("No space left on device")) << shown(run);
    EXPECT_FALSE(run.out.contains("completed successfully")) << shown(run);
}
