#include "support/AnsweringDialUp.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"

#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tolvane;
using tolvane::testing::AnsweringDialUp;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedDialUp;
using tolvane::testing::ScriptedNntpServer;
using tolvane::testing::runEventsFor;
using tolvane::testing::waitUntil;
using Answer = Prompter::Answer;

namespace {

const QString Lost = QStringLiteral("News server connection has been lost");
const QString CouldNotConnect = QStringLiteral("Could not establish connection to News Server....");

// A port whose listening queue is full: connection attempts there get no
// answer, as with a server that cannot be reached.
class SilentPort {
public:
    SilentPort()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
            fillers_.push_back(filler);
        }
        runEventsFor(100);
    }
    ~SilentPort()
    {
        for (int fd : fillers_)
            ::close(fd);
        ::close(listener_);
    }
    quint16 port() const { return port_; }

private:
    int listener_;
    quint16 port_;
    std::vector<int> fillers_;
};

}  // namespace

TEST(Connection, ThreeAttemptsEachWithItsTimeOutThenGiveUp)
{
    OnlineBed bed;
    Program& p = bed.p();
    SilentPort silent;
    p.settings.NNTPPort = silent.port();
    p.connection.connectTimeoutMs = 300;
    QSet<QString> texts;
    int highestGauge = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        texts.insert(p.status.currentStatus());
        highestGauge = std::max(highestGauge, p.status.gaugeValue());
    });
    sample.start(20);
    p.connection.ConnectServer();
    EXPECT_FALSE(p.connection.isConnected());
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(texts.contains(QStringLiteral("Connecting to News Server...(Attempt %1)").arg(n))) << n;
    EXPECT_GT(highestGauge, 0);
    EXPECT_EQ(p.status.gaugeMaximum(), 50000);
    EXPECT_EQ(p.status.gaugeValue(), 0);
    EXPECT_EQ(p.status.currentStatus(), "Failed to connect to server after 3 attempts");
    EXPECT_TRUE(p.status.onlineEnabled());
    EXPECT_TRUE(bed.t.prompter.shown.isEmpty());
}

TEST(Connection, ADataLineIsNeverDispatchedInsideAnother)
{
    // The rest of the reply arrives, and then the server hangs up, while the
    // handler of line 2 lets events run, as a message box would.
    for (const bool hangUp : {false, true}) {
        OnlineBed bed;
        Program& p = bed.p();
        QList<QByteArray> lines;
        int depth = 0;
        int deepest = 0;
        const auto take = [&](QByteArrayView line) {
            deepest = std::max(deepest, ++depth);
            lines.append(line.toByteArray());
            if (line == "2") {
                QEventLoop nested;
                QTimer::singleShot(200, &nested, &QEventLoop::quit);
                nested.exec();
            }
            --depth;
        };
        const ReplyHandler overview{{}, take, [&] { take("."); }, {}};
        bed.server.on("XOVER 1-4",
                      ScriptedNntpServer::Reply{{"224 follows\r\n1\r\n2\r\n", "3\r\n", "4\r\n.\r\n"}, 30, hangUp});
        p.connection.ConnectServer();
        const ReplyEnd reply = p.connection.sendAndWait("XOVER 1-4", {{224}, &overview}).outcome;
        EXPECT_EQ(deepest, 1) << hangUp;
        if (hangUp) {  // what had not been dispatched when the connection was lost is dropped
            EXPECT_EQ(reply, ReplyEnd::Stopped);
            EXPECT_EQ(lines, (QList<QByteArray>{"1", "2"}));
            EXPECT_EQ(p.status.articleStatus(), Lost);
        } else {
            EXPECT_EQ(reply, ReplyEnd::Complete);
            EXPECT_EQ(lines, (QList<QByteArray>{"1", "2", "3", "4", "."}));
        }
    }
}

TEST(Connection, ConnectsWaitsForTheGreetingAndClosesQuietly)
{
    OnlineBed bed;
    Program& p = bed.p();
    p.connection.ConnectServer();
    ASSERT_TRUE(p.connection.isConnected());
    EXPECT_EQ(p.status.statusLabel(), "Connected");
    EXPECT_EQ(p.status.lamp(), StatusModel::LampConnected);
    EXPECT_EQ(p.status.currentStatus(), "News server connected!");
    EXPECT_TRUE(p.status.stopEnabled());
    EXPECT_FALSE(p.status.onlineEnabled());  // until the connection closes again
    EXPECT_EQ(p.status.gaugeValue(), 0);

    p.connection.DisconnectServer(Disconnect::Quiet);
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.status.statusLabel(), "Disconnected");
    EXPECT_EQ(p.status.lamp(), StatusModel::LampDisconnected);
    EXPECT_FALSE(p.status.stopEnabled());
    EXPECT_TRUE(p.status.onlineEnabled());
    EXPECT_EQ(p.status.currentStatus(), "News server connected!");  // a normal close says nothing
    EXPECT_EQ(p.status.articleData(), "0 total articles");
    EXPECT_TRUE(bed.server.commands.isEmpty());  // no QUIT: the socket is simply closed
}

TEST(Connection, ConnectingAnOpenConnectionChangesNothing)
{
    OnlineBed bed;
    Program& p = bed.p();
    p.connection.ConnectServer();
    p.status.setCurrentStatus(QStringLiteral("as it was"));
    p.status.setGauge(0, 10, 4);
    p.connection.ConnectServer();
    EXPECT_EQ(p.status.currentStatus(), "as it was");
    EXPECT_EQ(p.status.gaugeValue(), 4);
    EXPECT_EQ(bed.server.connections, 1);
}

TEST(Connection, SendsAuthinfoOnlyWhenAuthorizationIsOn)
{
    for (const QString& authorization : {QString(), QStringLiteral("0"), QStringLiteral("yes")}) {
        OnlineBed bed;
        bed.p().settings.Authorization = authorization;
        bed.p().settings.UserName = QStringLiteral("tolvane");
        bed.p().connection.ConnectServer();
        EXPECT_TRUE(bed.p().connection.isConnected());
        EXPECT_TRUE(bed.server.commands.isEmpty()) << authorization.toStdString();
    }
}

TEST(Connection, ThePasswordGoesOutOnlyWhenTheServerAsksForIt)
{
    struct Case {
        QByteArray userReply;
        QByteArray passReply;  // empty: the password must not be sent
        bool loggedOn;
        QString status;
    };
    const QString refused = QStringLiteral("News server refused the user name or password.");
    const QString authorizing = QStringLiteral("Authorizing user on news server....");
    const Case cases[] = {
        {"381 Password required", "281 Authentication accepted", true, authorizing},
        {"281 Authentication accepted", "", true, authorizing},
        {"381 Password required", "481 Authentication failed", false, refused},
        {"381 Password required", "482 Authentication out of sequence", false, refused},
        {"381 Password required", "502 Permission denied", false, "News server refused access."},
        {"481 Authentication failed", "", false, refused},
        {"482 Authentication out of sequence", "", false, refused},
        {"502 Permission denied", "", false, "News server refused access."},
        {"500 What?", "", false, refused},
    };
    for (const Case& c : cases) {
        OnlineBed bed;
        Program& p = bed.p();
        p.settings.Authorization = QStringLiteral("1");
        p.settings.UserName = QStringLiteral("tolvane");
        p.settings.Password = QStringLiteral("nntp-test-pass");
        p.connection.dispatcher.setStreamLog(true);
        bed.server.on("AUTHINFO USER tolvane", c.userReply + "\r\n");
        bed.server.on("AUTHINFO PASS nntp-test-pass", c.passReply.isEmpty() ? QByteArray("482 Not asked for\r\n")
                                                                             : c.passReply + "\r\n");
        p.connection.ConnectServer();
        EXPECT_EQ(p.connection.isConnected(), c.loggedOn) << c.userReply.constData();
        EXPECT_EQ(p.status.articleStatus(), c.status) << c.userReply.constData();
        const QByteArray sent = c.passReply.isEmpty() ? "AUTHINFO USER tolvane\r\n"
                                                      : "AUTHINFO USER tolvane\r\nAUTHINFO PASS nntp-test-pass\r\n";
        EXPECT_EQ(bed.server.received, sent) << c.userReply.constData();
        p.connection.DisconnectServer(Disconnect::Quiet);

        QFile log(p.settings.programFolder() + "/Data.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_FALSE(log.readAll().contains("nntp-test-pass"));  // received lines only
    }
}

TEST(Connection, CommandsEndWithCarriageReturnAndLineFeed)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.binaries.test", true, 0);
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.received, "GROUP alt.binaries.test\r\n");
}

TEST(Connection, ARefusedLogOnEndsTheCommandWithItsReason)
{
    OnlineBed bed;
    Program& p = bed.p();
    p.settings.Authorization = QStringLiteral("1");
    p.settings.UserName = QStringLiteral("tolvane");
    p.settings.Password = QStringLiteral("wrong");
    bed.addGroup("alt.test", true, 0);
    bed.server.on("AUTHINFO USER tolvane", "381 Password required\r\n");
    bed.server.on("AUTHINFO PASS wrong", "481 Authentication failed\r\n");
    p.online.mnuNewHeaders_Click();
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.status.articleStatus(), "News server refused the user name or password.");
    EXPECT_EQ(bed.server.commands, (QList<QByteArray>{"AUTHINFO USER tolvane", "AUTHINFO PASS wrong"}));
    EXPECT_TRUE(p.status.onlineEnabled());
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
}

TEST(Connection, AServerThatAsksForALogOnEndsTheRetrieval)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.a", true, 0);
    bed.addGroup("alt.b", true, 0);
    bed.server.on("GROUP alt.a", "480 Authentication required for command\r\n");
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.commands, QList<QByteArray>{"GROUP alt.a"});
    EXPECT_EQ(p.status.articleStatus(), "News server requires a user name and password.");
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
}

TEST(Connection, AGreetingThatNeverComesEndsTheWait)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.server.greeting = {};
    p.connection.answerTimeoutMs = 300;
    p.online.mnuNewHeaders_Click();
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.status.articleStatus(), "News server is not answering.  Try again later.");
    EXPECT_TRUE(p.status.onlineEnabled());
    EXPECT_TRUE(bed.server.commands.isEmpty());
}

TEST(Connection, StopEndsTheGreetingWait)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.server.greeting = {};
    p.connection.answerTimeoutMs = 60000;
    QTimer::singleShot(200, [&] { p.online.mnuStop_Click(); });
    p.connection.ConnectServer();
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.status.articleStatus(), "Disconnecting from News Server...");
    EXPECT_TRUE(p.status.onlineEnabled());
}

TEST(Connection, AServerThatHangsUpInsteadOfGreeting)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.server.greeting = {{}, 0, true};
    p.online.mnuNewList_Click();
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.status.groupStatus(), Lost);
    EXPECT_TRUE(bed.t.prompter.shown.isEmpty());  // the list's warning comes only once connected
}

TEST(Connection, AnUnavailableServerIsToldAndLeftAlone)
{
    for (const QByteArray& greeting : {QByteArray("503 Too many users\r\n"), QByteArray("400 Not now\r\n")}) {
        OnlineBed bed;
        Program& p = bed.p();
        bed.server.greeting = {{greeting}};
        p.online.mnuNewHeaders_Click();
        EXPECT_FALSE(p.connection.isConnected());
        EXPECT_EQ(p.status.articleStatus(), "News server unavailable.  Try again later.") << greeting.constData();
        EXPECT_TRUE(bed.server.commands.isEmpty());
    }
}

// Without a dial-up entry there is nothing to offer: the user is told which
// server could not be reached, and why, after one attempt.
TEST(Connection, AnUnreachableServerIsNamedWithTheReason)
{
    const struct {
        const char* host;
        int port;
        const char* told;
    } cases[] = {
        {"127.0.0.1", 1, "Could not connect to 127.0.0.1 port 1: Connection refused."},  // nothing listens there
        {"no-such-host.invalid", 119, "Could not connect to no-such-host.invalid port 119: Host not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        OnlineBed bed;
        Program& p = bed.p();
        p.settings.LastHost = c.host;
        p.settings.NNTPPort = c.port;
        p.connection.ConnectServer();
        EXPECT_FALSE(p.connection.isConnected());
        ASSERT_EQ(bed.t.prompter.shown.size(), 1);
        EXPECT_FALSE(bed.t.prompter.shown[0].isQuestion);
        EXPECT_EQ(bed.t.prompter.shown[0].title, "Connection Not Available");
        EXPECT_EQ(bed.t.prompter.shown[0].text, QString(c.told));
        EXPECT_EQ(p.status.articleStatus(), QString(c.told));
        EXPECT_EQ(p.connection.ConnectAttempt, 1);
        EXPECT_TRUE(p.status.onlineEnabled());
        EXPECT_EQ(p.status.gaugeValue(), 0);
    }
}

TEST(Connection, AnUnreachableServerOffersTheDialUpEntryOnce)
{
    ScriptedDialUp dialUp;
    dialUp.script = {ScriptedDialUp::Line::Refused};
    OnlineBed bed(dialUp);
    Program& p = bed.p();
    p.dialUp.DialUpEntry = QStringLiteral("Provider");
    p.settings.NNTPPort = 1;  // nothing listens there
    bed.t.prompter.answers = {Answer::No};
    p.connection.ConnectServer();
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(bed.t.prompter.count("Connection Not Available"), 1);
    EXPECT_TRUE(bed.t.prompter.shown.value(0).isQuestion);
    EXPECT_EQ(p.status.articleStatus(), "No Internet route available.  Check connection.");
    EXPECT_TRUE(p.status.onlineEnabled());
    EXPECT_EQ(p.status.gaugeValue(), 0);
    EXPECT_TRUE(dialUp.dialled.isEmpty());

    bed.t.prompter.answers = {Answer::Yes};  // the dial is refused
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(dialUp.dialled, QStringList{"Provider"});
    EXPECT_EQ(p.status.articleStatus(), CouldNotConnect);
    EXPECT_TRUE(p.status.onlineEnabled());
}

TEST(Connection, OnlyOneOperationAtATime)
{
    OnlineBed bed;
    Program& p = bed.p();
    for (Operation running : {Operation::Headers, Operation::Bodies, Operation::NewsgroupList, Operation::NewNewsgroups}) {
        p.connection.ActiveOperation = running;
        bed.t.prompter.shown.clear();
        EXPECT_EQ(p.headers.GetNewHeaders().reasons, QStringList{"Another online operation is running."});
        EXPECT_EQ(bed.t.prompter.count("Multiple Online Operations Not Supported"), 1);
    }
    p.connection.ActiveOperation = Operation::Batch;
    bed.t.prompter.shown.clear();
    EXPECT_EQ(p.connection.CheckOnline(), 1);
    EXPECT_TRUE(bed.t.prompter.shown.isEmpty());
    EXPECT_TRUE(bed.server.commands.isEmpty());
}

TEST(Connection, DoubleClickOnTheIndicatorConnectsAndDisconnects)
{
    OnlineBed bed;
    Program& p = bed.p();
    p.online.StatusLabel_DblClick();
    ASSERT_TRUE(p.connection.isConnected());
    EXPECT_FALSE(p.status.onlineEnabled());
    p.status.setCurrentTab(StatusModel::NewsgroupsTab);
    p.online.StatusLabel_DblClick();
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.status.groupStatus(), "Disconnecting from News Server...");
    EXPECT_EQ(p.status.articleStatus(), "Disconnecting from News Server...");
    EXPECT_TRUE(p.status.onlineEnabled());
}

TEST(Connection, ALostConnectionEndsTheWaitingOperation)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.a", true, 0);
    bed.addGroup("alt.b", true, 0);
    bed.server.on("GROUP alt.a", ScriptedNntpServer::Reply{{}, 0, true});
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(bed.server.commands, QList<QByteArray>{"GROUP alt.a"});
    EXPECT_EQ(p.status.articleStatus(), Lost);  // not "complete"
    EXPECT_EQ(p.status.groupStatus(), Lost);
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
    EXPECT_TRUE(p.status.onlineEnabled());
    EXPECT_EQ(p.status.statusLabel(), "Disconnected");
    EXPECT_TRUE(bed.t.prompter.shown.isEmpty());  // no dial-up link was up
}

TEST(Connection, AServerThatFallsSilentEndsTheWait)
{
    OnlineBed bed;
    Program& p = bed.p();
    bed.addGroup("alt.a", true, 0);
    bed.server.on("GROUP alt.a", ScriptedNntpServer::Reply{});  // never answers
    p.connection.answerTimeoutMs = 300;
    p.online.mnuNewHeaders_Click();
    EXPECT_EQ(p.status.articleStatus(), "News server is not answering.  Try again later.");
    EXPECT_FALSE(p.connection.isConnected());
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
}

TEST(Connection, ARetrievalCutOffWithTheDialUpLinkStartsAgainAfterTheRedial)
{
    AnsweringDialUp dialUp;
    OnlineBed bed(dialUp);
    Program& p = bed.p();
    p.dialUp.RasConnected = true;
    bed.addGroup("alt.a", true, 1);
    bed.serveGroup("alt.a", 1, 30);
    QList<QByteArray> first;
    for (qint64 n = 1; n <= 12; ++n)
        first.append(OnlineBed::standardLine(n) + "\r\n");
    bed.server.on("XOVER 1-30", ScriptedNntpServer::Reply{{"224 Overview follows\r\n" + first.join()}, 0, true});

    p.online.mnuNewHeaders_Click();
    ASSERT_TRUE(waitUntil([&] { return bed.server.connections == 2 && p.connection.ActiveOperation == Operation::None
                                       && !p.connection.isConnected(); }));
    EXPECT_EQ(dialUp.dials, 1);
    EXPECT_EQ(p.status.articleStatus(), "New header retrieval complete.");
    EXPECT_EQ(bed.server.commands,
              (QList<QByteArray>{"GROUP alt.a", "XOVER 1-30", "GROUP alt.a", "XOVER 12-30"}));
    QList<qint64> all;
    for (qint64 n = 1; n <= 30; ++n)
        all.append(n);
    EXPECT_EQ(bed.storedNumbers("alt.a"), all);
    EXPECT_EQ(bed.lastRetrieved("alt.a"), 30);
    EXPECT_TRUE(bed.t.prompter.shown.isEmpty());
}

TEST(Connection, ADroppedIdleDialUpLinkAsksBeforeRedialling)
{
    AnsweringDialUp dialUp;
    OnlineBed bed(dialUp);
    Program& p = bed.p();
    p.dialUp.RasConnected = true;
    p.online.StatusLabel_DblClick();
    ASSERT_TRUE(p.connection.isConnected());
    bed.t.prompter.answers = {Answer::No};
    bed.server.closeConnections();
    ASSERT_TRUE(waitUntil([&] { return bed.t.prompter.count("Connection Not Available") == 1; }));
    EXPECT_EQ(bed.t.prompter.lastText(), "Your dial-up connection has been unexpectedly dropped.  Reconnect?");
    EXPECT_EQ(p.status.articleStatus(), "Dial-up connection terminated");
    EXPECT_EQ(dialUp.dials, 0);
    EXPECT_FALSE(p.dialUp.RasConnected);
}

// A batch runs several operations in a row; a link dropped in any of them
// starts the whole batch again, not just the step it was in.
TEST(Connection, ALinkDroppedInALaterStepOfTheBatchRestartsTheBatch)
{
    AnsweringDialUp dialUp;
    OnlineBed bed(dialUp);
    Program& p = bed.p();
    int batchRestarts = 0;
    p.online.setRestart(Operation::Batch, [&] { ++batchRestarts; });
    bed.addGroup("alt.a", true, 1);
    bed.serveGroup("alt.a", 1, 3);
    {
        RunningOperation batch(p.connection.ActiveOperation, Operation::Batch);
        p.online.mnuNewHeaders_Click();  // the first step ends normally
        EXPECT_EQ(p.connection.ActiveOperation, Operation::Batch);
        p.dialUp.RasConnected = true;
        bed.server.on("GROUP alt.a", ScriptedNntpServer::Reply{{}, 0, true});  // the second one is cut off
        p.online.mnuNewHeaders_Click();
        EXPECT_EQ(p.connection.ActiveOperation, Operation::Batch);
    }
    EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
    ASSERT_TRUE(waitUntil([&] { return batchRestarts > 0; }, 3000));
    EXPECT_EQ(batchRestarts, 1);
    EXPECT_EQ(dialUp.dials, 0);  // the batch brings up its own link
}
