// A retrieval whose program is killed in the middle of an overview reply. The
// kill is made to land in one of the two states where a crash can leave the
// files: rows committed to ARTICLES.MDB beyond LastRetrieved (GROUPS.MDB is
// written after them), or rows received but still in an open batch. The test
// holds the write lock of one file with its own connection, so the child has
// to wait in exactly that state when it is killed. Either way the next
// retrieval must complete the set with nothing lost and nothing twice.
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::waitUntil;

namespace {

const char* const SettingsVariable = "TOLVANE_CHILD_SETTINGS";
const char* const FolderVariable = "TOLVANE_CHILD_FOLDER";
const char* const PortVariable = "TOLVANE_CHILD_PORT";
constexpr qint64 Total = 5000;

QByteArray overviewLines(qint64 first, qint64 last)
{
    QByteArray text;
    for (qint64 n = first; n <= last; ++n)
        text += OnlineBed::standardLine(n) + "\r\n";
    return text;
}

// The child's news server: it selects alt.killed at once but sends the
// overview only when the test says so, so that the test can take a lock
// between two parts of the reply.
class GatedServer {
public:
    GatedServer()
    {
        if (!server_.listen(QHostAddress::LocalHost, 0))
            qFatal("The gated news server cannot listen: %s", qPrintable(server_.errorString()));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            client_ = server_.nextPendingConnection();
            client_->write("200 Gated news server ready\r\n");
            QObject::connect(client_, &QTcpSocket::readyRead, [this] { readCommands(); });
        });
    }

    quint16 port() const { return server_.serverPort(); }
    bool overviewAsked() const { return overviewAsked_; }

    void send(const QByteArray& bytes)
    {
        client_->write(bytes);
        client_->flush();
    }

private:
    void readCommands()
    {
        inbox_ += client_->readAll();
        qsizetype end;
        while ((end = inbox_.indexOf('\n')) >= 0) {
            const QByteArray command = inbox_.left(end).trimmed();
            inbox_.remove(0, end + 1);
            if (command == "GROUP alt.killed")
                client_->write("211 5000 1 5000 alt.killed\r\n");
            else if (command == "XOVER 1-5000")
                overviewAsked_ = true;  // answered by the test, part by part
            else
                client_->write("500 What?\r\n");
        }
    }

    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QByteArray inbox_;
    bool overviewAsked_ = false;
};

// The test's own connection to a database file, holding its write lock from
// hold() until it goes.
class WriteLock {
public:
    explicit WriteLock(const QString& path) : name_(QStringLiteral("lock ") + path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    ~WriteLock()
    {
        release();
        QSqlDatabase::removeDatabase(name_);
    }

    // Empty when the lock is held, else why not.
    QString hold()
    {
        QSqlDatabase db = QSqlDatabase::database(name_);
        if (!db.isOpen())
            return db.lastError().text();
        QSqlQuery begin(db);
        return begin.exec(QStringLiteral("BEGIN IMMEDIATE")) ? QString() : begin.lastError().text();
    }

    void release()
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }

private:
    QString name_;
};

// A child process that retrieves alt.killed from the gated server into the
// bed's files, and the checks that follow its kill.
class KilledRetrieval : public ::testing::Test {
protected:
    void SetUp() override
    {
        bed.addGroup("alt.killed", true, 0);
        bed.serveGroup("alt.killed", 1, Total);  // for the next retrieval, by the test's own program
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(SettingsVariable, bed.p().paths.settingsFile);
        environment.insert(FolderVariable, bed.p().paths.programFolder);
        environment.insert(PortVariable, QString::number(gate.port()));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=KilledRetrievalChild.DISABLED_RetrieveUntilKilled",
                     "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child.waitForStarted());
        // By then the child has stored what GROUP told it: GROUPS.MDB is free of it.
        ASSERT_TRUE(waitUntil([&] { return gate.overviewAsked(); }, 30000)) << childOutput().toStdString();
    }

    void TearDown() override
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    }

    QString path(Databases::File file) { return bed.p().databases.path(file); }
    qint64 storedCount()
    {
        return bed.value(Databases::Articles, QStringLiteral("SELECT COUNT(*) FROM Articles")).toLongLong();
    }

    QByteArray childOutput()
    {
        output_ += child.readAllStandardOutput();
        return output_;
    }

    // Overview lines the child has handed to its writer, as it reports them.
    qint64 handed()
    {
        static const QRegularExpression report(QStringLiteral("handed (\\d+)\n"));
        qint64 last = 0;
        for (const auto& match : report.globalMatch(QString::fromLatin1(childOutput())))
            last = match.captured(1).toLongLong();
        return last;
    }

    void kill()
    {
        child.kill();
        ASSERT_TRUE(child.waitForFinished());
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << childOutput().toStdString();
    }

    // The stored rows are the first ones without a gap, and LastRetrieved does
    // not claim more; the next retrieval asks from LastRetrieved and completes the set.
    void nextRetrievalCompletesTheSet()
    {
        const QList<qint64> stored = bed.storedNumbers("alt.killed");
        const qint64 lastRetrieved = bed.lastRetrieved("alt.killed");
        QList<qint64> prefix;
        for (qint64 n = 1; n <= stored.size(); ++n)
            prefix.append(n);
        EXPECT_EQ(stored, prefix);
        EXPECT_LE(lastRetrieved, stored.size()) << "every header up to LastRetrieved is stored";

        bed.p().online.mnuNewHeaders_Click();
        EXPECT_EQ(bed.server.commands.last(), "XOVER " + QByteArray::number(std::max<qint64>(lastRetrieved, 1)) + "-5000");
        QList<qint64> all;
        for (qint64 n = 1; n <= Total; ++n)
            all.append(n);
        EXPECT_EQ(bed.storedNumbers("alt.killed"), all);  // each once: the list is strictly ascending
        EXPECT_EQ(bed.lastRetrieved("alt.killed"), Total);
    }

    OnlineBed bed;
    GatedServer gate;
    QProcess child;

private:
    QByteArray output_;
};

}  // namespace

// Run only as the child of the tests below, which kill it. It reports on its
// standard output how many overview lines it has handed to its writer.
TEST(KilledRetrievalChild, DISABLED_RetrieveUntilKilled)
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
    QTimer report;
    qint64 reported = 0;
    QObject::connect(&report, &QTimer::timeout, [&] {
        if (program.headers.OverviewCount != reported) {
            reported = program.headers.OverviewCount;
            std::printf("handed %lld\n", static_cast<long long>(reported));
            std::fflush(stdout);
        }
    });
    report.start(5);
    program.online.mnuNewHeaders_Click();
    FAIL() << "the retrieval should have been killed while it waited";
}

// GROUPS.MDB is locked before the first row arrives, so LastRetrieved cannot
// follow the rows committed to ARTICLES.MDB.
TEST_F(KilledRetrieval, WithRowsCommittedBeyondLastRetrieved)
{
    WriteLock groups(path(Databases::Groups));
    ASSERT_EQ(groups.hold(), "");
    gate.send("224 Overview follows\r\n" + overviewLines(1, 3000));
    ASSERT_TRUE(waitUntil([&] { return storedCount() >= 1000; }, 30000)) << storedCount();
    kill();
    groups.release();
    EXPECT_EQ(bed.lastRetrieved("alt.killed"), 0);
    EXPECT_GE(storedCount(), 1000);
    nextRetrievalCompletesTheSet();
}

// The first 2,000 rows are committed and recorded; ARTICLES.MDB is locked
// then, so the next 2,500 rows the child takes in stay uncommitted: its writer
// waits for the lock to begin their transaction.
TEST_F(KilledRetrieval, WithRowsInAnOpenBatch)
{
    gate.send("224 Overview follows\r\n" + overviewLines(1, 2000));
    ASSERT_TRUE(waitUntil([&] { return bed.lastRetrieved("alt.killed") == 2000; }, 30000))
        << bed.lastRetrieved("alt.killed");
    WriteLock articles(path(Databases::Articles));
    ASSERT_EQ(articles.hold(), "");
    gate.send(overviewLines(2001, 4500));
    ASSERT_TRUE(waitUntil([&] { return handed() >= 4500; }, 30000)) << handed();
    kill();
    articles.release();
    EXPECT_EQ(storedCount(), 2000);
    EXPECT_EQ(bed.lastRetrieved("alt.killed"), 2000);
    nextRetrievalCompletesTheSet();
}
