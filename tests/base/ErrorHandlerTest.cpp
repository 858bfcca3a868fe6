#include "base/DialUp.h"
#include "base/ErrorMapping.h"
#include "base/Guard.h"
#include "base/OnlineLink.h"
#include "base/TraceLog.h"
#include "support/AnsweringDialUp.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"
#include "support/TestProgram.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::AnsweringDialUp;
using tolvane::testing::ScriptedDialUp;
using tolvane::testing::SmallDisk;
using tolvane::testing::TestProgram;
using Answer = Prompter::Answer;

namespace {

struct FakeLink : OnlineLink {
    QList<Disconnect> disconnects;
    int enables = 0;
    int readyWaits = 0;
    bool becomesReady = true;
    void DisconnectServer(Disconnect mode) override { disconnects.append(mode); }
    void EnableOnline() override { ++enables; }
    bool waitSendReady() override
    {
        ++readyWaits;
        return becomesReady;
    }
};

const QString Location = QStringLiteral("Module: SharedCode (GetBodies)");
const QString NoRoute = QStringLiteral("No Internet route available.  Check connection.");

// Runs three steps, the second failing `failures` times with `number`; returns the steps that ran.
QStringList runProcedure(Program& program, int number, int failures = 1, const QString& message = "failed")
{
    QStringList ran;
    Guard step(program.errors, Location);
    step([&] { ran << "first"; });
    step([&] {
        ran << "second";
        if (failures-- > 0)
            throw Failure(number, message);
    });
    step([&] { ran << "third"; });
    return ran;
}

// The lines of Error.log; none when there is no file.
QStringList logLines(Program& program)
{
    QFile log(program.errors.logPath());
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(ErrorHandler, RepeatsAndMissingRowsArePassedOverSilently)
{
    for (int number : {Err::NoCurrentRecord, Err::DuplicateKey}) {
        TestProgram t;
        EXPECT_EQ(runProcedure(*t, number), (QStringList{"first", "second", "third"})) << number;
        EXPECT_TRUE(t.prompter.shown.isEmpty()) << number;
        EXPECT_EQ(t->status.articleStatus(), "") << number;
        EXPECT_FALSE(QFile::exists(t->errors.logPath())) << number;
        EXPECT_EQ(t->errors.LastAction, ErrorAction::Next);
        EXPECT_EQ(t->errors.ErrorLocation, Location);
    }
}

TEST(ErrorHandler, OtherFailuresAreLoggedAndShownThenPassedOver)
{
    for (int number : {Err::General, Err::Overflow, Err::DecoderBadData, Err::DecoderNoBegin, 9999}) {
        TestProgram t;
        EXPECT_EQ(runProcedure(*t, number, 1, "database is locked"), (QStringList{"first", "second", "third"}))
            << number;
        EXPECT_TRUE(t.prompter.shown.isEmpty()) << number;
        EXPECT_EQ(t->errors.LastAction, ErrorAction::Next);
        const QStringList lines = logLines(*t);
        ASSERT_EQ(lines.size(), 1) << number;
        const QRegularExpression line(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  Module: SharedCode \\(GetBodies\\)  error %1: database is locked$")
                                          .arg(number));
        EXPECT_TRUE(line.match(lines[0]).hasMatch()) << lines[0].toStdString();
        const QDateTime when = QDateTime::fromString(lines[0].left(19), "yyyy-MM-dd HH:mm:ss");
        EXPECT_LE(std::abs(when.secsTo(QDateTime::currentDateTime())), 60) << lines[0].toStdString();
        EXPECT_EQ(t->status.articleStatus(),
                  QStringLiteral("Error %1: database is locked  (written to %2)").arg(number).arg(t->errors.logPath()));
    }
}

TEST(ErrorHandler, LoggedFailureIsOneLineAndShownOnTheTabInFront)
{
    TestProgram t;
    t->status.setCurrentTab(StatusModel::NewsgroupsTab);
    runProcedure(*t, Err::General, 1, "first line\r\nsecond line\nthird line\n");
    runProcedure(*t, Err::General, 1, "again");
    const QStringList lines = logLines(*t);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("error 0: first line second line third line")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("error 0: again")) << lines[1].toStdString();
    EXPECT_TRUE(t->status.groupStatus().startsWith("Error 0: again")) << t->status.groupStatus().toStdString();
    EXPECT_EQ(t->status.articleStatus(), "");
}

// A folder on a read-only file system: it refuses root as well. The logged
// line and the status name the file, not only the system's reason.
TEST(ErrorHandler, AFileThatCannotBeWrittenIsNamed)
{
    SmallDisk disk(QStringLiteral("64k"));
    if (!disk.unavailable().isEmpty())
        GTEST_SKIP() << disk.unavailable().toStdString();
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {"-o", "remount,ro", disk.path()}), 0);
    const QString folder = disk.path();
    const std::pair<QString, std::function<void()>> writes[] = {
        {folder + "/in1.uue",
         [&] {
             QFile file(folder + "/in1.uue");
             if (!file.open(QIODevice::WriteOnly))
                 throw fileFailure(file);
         }},
        {folder + "/Trace.Log", [&] { appendTraceLine(folder, {"a.bin", "a post", "alt.a", {}}); }},
    };
    for (const auto& [path, write] : writes) {
        SCOPED_TRACE(path.toStdString());
        TestProgram t;
        Guard step(t->errors, Location);
        step(write);
        const QString told = "Cannot open " + path + ": Read-only file system";
        const QStringList lines = logLines(*t);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].mid(19), "  Module: SharedCode (GetBodies)  error 0: " + told);  // after the time
        EXPECT_EQ(t->status.articleStatus(), QStringLiteral("Error 0: %1  (written to %2)").arg(told, t->errors.logPath()));
    }
}

TEST(ErrorHandler, FullLogMovesAsideAndANewOneBegins)
{
    TestProgram t;
    const QString path = t->errors.logPath();
    {
        QFile older(path + ".old");
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("an older log\n");
        QFile full(path);
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        const QByteArray line(99, 'x');
        while (full.size() < ErrorHandler::LogCapBytes)
            full.write(line + '\n');
    }
    runProcedure(*t, Err::General, 1, "after the cap");
    EXPECT_EQ(logLines(*t).size(), 1);
    EXPECT_TRUE(logLines(*t).value(0).endsWith("after the cap"));
    QFile old(path + ".old");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_GE(old.size(), ErrorHandler::LogCapBytes);  // the full log, not the older one
    EXPECT_TRUE(old.readLine().startsWith("xxx"));
}

TEST(ErrorHandler, DiskFullStopsTheConnectionTellsOnceAndLeaves)
{
    TestProgram t;
    FakeLink link;
    t->errors.setOnlineLink(&link);
    EXPECT_EQ(runProcedure(*t, Err::DiskFull), (QStringList{"first", "second"}));
    EXPECT_EQ(link.disconnects, QList<Disconnect>{Disconnect::Stop});
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].text,
              "Your disk is full.  Please free up some space on your hard drive and try the operation again.");
    EXPECT_EQ(t.prompter.shown[0].title, "Tolvane");
    EXPECT_EQ(t->errors.LastAction, ErrorAction::Leave);
    EXPECT_FALSE(QFile::exists(t->errors.logPath()));  // told already
}

TEST(ErrorHandler, ClosedConnectionLeavesAndIsLogged)
{
    TestProgram t;
    EXPECT_EQ(runProcedure(*t, Err::ConnectionClosed), (QStringList{"first", "second"}));
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    EXPECT_EQ(logLines(*t).size(), 1);
    EXPECT_TRUE(t->status.articleStatus().startsWith("Error 25058: failed"));
}

TEST(ErrorHandler, RefusedSendIsRepeatedOnceTheSocketIsReady)
{
    TestProgram t;
    FakeLink link;
    t->errors.setOnlineLink(&link);
    EXPECT_EQ(runProcedure(*t, Err::SendNotReady, 2), (QStringList{"first", "second", "second", "second", "third"}));
    EXPECT_EQ(link.readyWaits, 2);

    link.becomesReady = false;  // the connection drops instead
    EXPECT_EQ(runProcedure(*t, Err::SendNotReady), (QStringList{"first", "second"}));
}

const int UnreachableNumbers[] = {Err::NetworkUnreachable, Err::HostNotFound, Err::HostLookupFailed,
                                  Err::ConnectionRefused};

// Nothing to dial: no question, the failure as the connection worded it.
TEST(ErrorHandler, UnreachableServerWithoutADialUpEntryIsToldAsItFailed)
{
    const QString failed = QStringLiteral("Could not connect to news.example port 119: Connection refused.");
    struct Case {
        const char* name;
        bool dialUpNetworking;
        QString entry;
    };
    const Case cases[] = {
        {"no dial-up networking", false, {}},
        {"no entry chosen", true, {}},
        {"an entry the system does not know", true, QStringLiteral("Gone")},
    };
    for (const Case& c : cases) {
        for (int number : UnreachableNumbers) {
            SCOPED_TRACE(::testing::Message() << c.name << ", error " << number);
            ScriptedDialUp dialUp;
            dialUp.script = {ScriptedDialUp::Line::Refused};  // a dial would fail at once
            if (!c.dialUpNetworking)
                dialUp.names.clear();
            TestProgram t(dialUp);
            t->dialUp.DialUpEntry = c.entry;
            FakeLink link;
            t->errors.setOnlineLink(&link);
            EXPECT_EQ(runProcedure(*t, number, 1, failed), (QStringList{"first", "second"}));
            ASSERT_EQ(t.prompter.shown.size(), 1);
            EXPECT_FALSE(t.prompter.shown[0].isQuestion);
            EXPECT_EQ(t.prompter.shown[0].text, failed);
            EXPECT_EQ(t.prompter.shown[0].title, "Connection Not Available");
            EXPECT_EQ(t->status.articleStatus(), failed);
            EXPECT_EQ(link.enables, 1);
            EXPECT_TRUE(dialUp.dialled.isEmpty());
            EXPECT_FALSE(QFile::exists(t->errors.logPath()));
        }
    }
}

TEST(ErrorHandler, UnreachableServerWithADialUpEntryAnsweredNoEnablesOnlineAndLeaves)
{
    for (int number : UnreachableNumbers) {
        ScriptedDialUp dialUp;
        TestProgram t(dialUp);
        t->dialUp.DialUpEntry = QStringLiteral("Provider");
        FakeLink link;
        t->errors.setOnlineLink(&link);
        t.prompter.answers = {Answer::No};
        EXPECT_EQ(runProcedure(*t, number), (QStringList{"first", "second"})) << number;
        ASSERT_EQ(t.prompter.shown.size(), 1);
        EXPECT_TRUE(t.prompter.shown[0].isQuestion);
        EXPECT_EQ(t.prompter.shown[0].text, "Tolvane cannot connect to your news server.  Would you like to dial "
                                            "your default dial-up connection now?");
        EXPECT_EQ(t.prompter.shown[0].title, "Connection Not Available");
        EXPECT_EQ(t->status.articleStatus(), NoRoute);
        EXPECT_EQ(link.enables, 1);
        EXPECT_TRUE(dialUp.dialled.isEmpty());
        EXPECT_FALSE(QFile::exists(t->errors.logPath()));
    }
}

TEST(ErrorHandler, UnreachableServerAnsweredYesWithAFailingDialLeaves)
{
    ScriptedDialUp dialUp;
    dialUp.script = {ScriptedDialUp::Line::Refused};
    TestProgram t(dialUp);
    t->dialUp.DialUpEntry = QStringLiteral("Provider");
    t->status.setCurrentTab(StatusModel::NewsgroupsTab);
    t.prompter.answers = {Answer::Yes};
    EXPECT_EQ(runProcedure(*t, Err::ConnectionRefused), (QStringList{"first", "second"}));
    EXPECT_EQ(dialUp.dialled, QStringList{"Provider"});
    EXPECT_EQ(t->status.groupStatus(), NoRoute);
    EXPECT_FALSE(t->dialUp.RasConnected);
}

TEST(ErrorHandler, UnreachableServerAnsweredYesRepeatsTheAttemptOverTheNewLink)
{
    AnsweringDialUp dialUp;
    TestProgram t(dialUp);
    t->dialUp.DialUpEntry = QStringLiteral("Provider");
    t.prompter.answers = {Answer::Yes};
    EXPECT_EQ(runProcedure(*t, Err::ConnectionRefused), (QStringList{"first", "second", "second", "third"}));
    EXPECT_EQ(dialUp.dials, 1);
    EXPECT_EQ(t.prompter.count("Connection Not Available"), 1);  // no second question
    EXPECT_TRUE(t->dialUp.RasConnected);
}

TEST(Guard, OwnTreatmentComesBeforeTheCentralHandler)
{
    TestProgram t;
    bool closed = false;
    QStringList ran;
    Guard step(t->errors, QStringLiteral("Module: SharedCode (CreateNewList)"));
    step.treat(Err::DuplicateKey, ErrorAction::Leave, [&] { closed = true; });
    step([&] { throw Failure(Err::DuplicateKey, "dup"); });
    EXPECT_FALSE(step([&] { ran << "after"; }));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(step.left());
    EXPECT_FALSE(QFile::exists(t->errors.logPath()));
}

TEST(Guard, UnexpectedExceptionsArePassedOverAndLogged)
{
    TestProgram t;
    Guard step(t->errors, Location);
    EXPECT_TRUE(step([] { throw std::runtime_error("boom"); }));
    EXPECT_FALSE(step.left());
    ASSERT_EQ(logLines(*t).size(), 1);
    EXPECT_TRUE(logLines(*t)[0].endsWith("Module: SharedCode (GetBodies)  error 0: boom"));
}

TEST(ErrorHandler, DeleteProblemMessage)
{
    TestProgram t;
    t->errors.msgDeleteProblem();
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].title, "Online Deletion Not Supported");
    EXPECT_TRUE(t.prompter.shown[0].text.startsWith("The current version of Tolvane cannot delete or unflag articles"));
}
