// A retrieval whose program is killed in the middle of an overview reply: what
// was committed and LastRetrieved must agree, so that the next retrieval fetches
// what is missing with nothing lost and nothing twice.
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedNntpServer;
using tolvane::testing::runEventsFor;
using tolvane::testing::waitUntil;

namespace {

const char* const SettingsVariable = "TOLVANE_CHILD_SETTINGS";
const char* const FolderVariable = "TOLVANE_CHILD_FOLDER";
const char* const PortVariable = "TOLVANE_CHILD_PORT";

QByteArray overviewLines(qint64 first, qint64 last)
{
    QByteArray text;
    for (qint64 n = first; n <= last; ++n)
        text += OnlineBed::standardLine(n) + "\r\n";
    return text;
}

}  // namespace

// Run only as the child of the test below, which kills it.
TEST(KilledRetrieval, DISABLED_RetrieveUntilKilled)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet(PortVariable));
    tolvane::testing::ScriptedPrompter prompter;
    MemoryCredentialStore credentials;
    NullDialUp dialUp;
    Program program({qEnvironmentVariable(SettingsVariable), qEnvironmentVariable(FolderVariable)}, prompter,
                    credentials, dialUp);
    program.databases.open(program.errors, QStringLiteral("child"));
    program.settings.LastHost = QStringLiteral("127.0.0.1");
    program.settings.NNTPPort = static_cast<qint16>(qEnvironmentVariableIntValue(PortVariable));
    program.settings.LineMinimum = QStringLiteral("0");
    program.connection.answerTimeoutMs = 60000;
    program.online.mnuNewHeaders_Click();
    FAIL() << "the retrieval should have been killed while it waited";
}

TEST(KilledRetrieval, TheNextRetrievalCompletesTheSet)
{
    constexpr qint64 Total = 5000;
    OnlineBed bed;
    bed.addGroup("alt.killed", true, 1);
    bed.serveGroup("alt.killed", 1, Total);
    // The first retrieval gets 1,800 lines at once, then 100 more every 20 ms
    // up to 4,500, then silence: the kill comes while lines still arrive, with the
    // last of them waiting to be handed over, queued or in an open batch.
    constexpr qint64 Sent = 4500;
    QList<QByteArray> pieces{"224 Overview follows\r\n" + overviewLines(1, 1800)};
    for (qint64 first = 1801; first <= Sent; first += 100)
        pieces.append(overviewLines(first, first + 99));
    bed.server.on("XOVER 1-5000", ScriptedNntpServer::Reply{pieces, 20});

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(SettingsVariable, bed.p().paths.settingsFile);
    environment.insert(FolderVariable, bed.p().paths.programFolder);
    environment.insert(PortVariable, QString::number(bed.server.port()));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=KilledRetrieval.DISABLED_RetrieveUntilKilled", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    // Killed once part of the reply is committed, while later lines are on their way to the file.
    ASSERT_TRUE(waitUntil([&] { return bed.lastRetrieved("alt.killed") >= 1500; }));
    runEventsFor(60);
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    const QList<qint64> stored = bed.storedNumbers("alt.killed");
    const qint64 lastRetrieved = bed.lastRetrieved("alt.killed");
    QList<qint64> prefix;
    for (qint64 n = 1; n <= stored.size(); ++n)
        prefix.append(n);
    EXPECT_EQ(stored, prefix);  // no gaps
    EXPECT_LE(lastRetrieved, stored.size()) << "every header up to LastRetrieved is stored";
    EXPECT_LE(stored.size(), Sent);

    bed.p().online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.commands.last(), "XOVER " + QByteArray::number(lastRetrieved) + "-5000");
    QList<qint64> all;
    for (qint64 n = 1; n <= Total; ++n)
        all.append(n);
    EXPECT_EQ(bed.storedNumbers("alt.killed"), all);  // each once: the list is strictly ascending
    EXPECT_EQ(bed.lastRetrieved("alt.killed"), Total);
}
