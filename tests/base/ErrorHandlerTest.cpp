#include "base/DialUp.h"
#include "base/Guard.h"
#include "base/OnlineLink.h"
#include "support/AnsweringDialUp.h"
#include "support/TestProgram.h"

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::AnsweringDialUp;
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
QStringList runProcedure(Program& program, int number, int failures = 1)
{
    QStringList ran;
    Guard step(program.errors, Location);
    step([&] { ran << "first"; });
    step([&] {
        ran << "second";
        if (failures-- > 0)
            throw Failure(number, QStringLiteral("failed"));
    });
    step([&] { ran << "third"; });
    return ran;
}

}  // namespace

TEST(ErrorHandler, SilentNumbersGoOnWithTheNextStep)
{
    for (int number : {Err::NoCurrentRecord, Err::DuplicateKey, Err::DecoderBadData, Err::DecoderNoBegin, 5, 9999}) {
        TestProgram t;
        EXPECT_EQ(runProcedure(*t, number), (QStringList{"first", "second", "third"})) << number;
        EXPECT_TRUE(t.prompter.shown.isEmpty()) << number;
        EXPECT_EQ(t->errors.LastAction, ErrorAction::Next);
        EXPECT_EQ(t->errors.ErrorLocation, Location);
    }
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
}

TEST(ErrorHandler, ClosedConnectionLeavesSilently)
{
    TestProgram t;
    EXPECT_EQ(runProcedure(*t, Err::ConnectionClosed), (QStringList{"first", "second"}));
    EXPECT_TRUE(t.prompter.shown.isEmpty());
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

TEST(ErrorHandler, UnreachableServerAnsweredNoEnablesOnlineAndLeaves)
{
    for (int number : {Err::NetworkUnreachable, Err::HostNotFound, Err::HostLookupFailed, Err::ConnectionRefused}) {
        TestProgram t;
        FakeLink link;
        t->errors.setOnlineLink(&link);
        t.prompter.answers = {Answer::No};
        EXPECT_EQ(runProcedure(*t, number), (QStringList{"first", "second"})) << number;
        ASSERT_EQ(t.prompter.shown.size(), 1);
        EXPECT_EQ(t.prompter.shown[0].title, "Connection Not Available");
        EXPECT_EQ(t->status.articleStatus(), NoRoute);
        EXPECT_EQ(link.enables, 1);
    }
}

TEST(ErrorHandler, UnreachableServerAnsweredYesWithoutDialUpLeaves)
{
    TestProgram t;  // no dial-up networking: dialling fails at once
    t->status.setCurrentTab(StatusModel::NewsgroupsTab);
    t.prompter.answers = {Answer::Yes};
    EXPECT_EQ(runProcedure(*t, Err::ConnectionRefused), (QStringList{"first", "second"}));
    EXPECT_EQ(t->status.groupStatus(), NoRoute);
    EXPECT_FALSE(t->dialUp.RasConnected);
}

TEST(ErrorHandler, UnreachableServerAnsweredYesRepeatsTheAttemptOverTheNewLink)
{
    AnsweringDialUp dialUp;
    TestProgram t(dialUp);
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
}

TEST(Guard, UnexpectedExceptionsArePassedOver)
{
    TestProgram t;
    Guard step(t->errors, Location);
    EXPECT_TRUE(step([] { throw std::runtime_error("boom"); }));
    EXPECT_FALSE(step.left());
}

TEST(ErrorHandler, DeleteProblemMessage)
{
    TestProgram t;
    t->errors.msgDeleteProblem();
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].title, "Online Deletion Not Supported");
    EXPECT_TRUE(t.prompter.shown[0].text.startsWith("The current version of Tolvane cannot delete or unflag articles"));
}
