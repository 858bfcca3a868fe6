// Encrypted connections to the real INN2 that ./test starts: NNTPS on
// TlsPort, STARTTLS on StartTlsPort, and NNTPS with a certificate made out to
// another host name on WrongHostPort. The test authority is trusted through
// the default TLS configuration of this process only.
#include "base/Options.h"
#include "db/Sql.h"
#include "filter/FilterDefinition.h"
#include "integration/CountingRelay.h"
#include "integration/LocalNewsServer.h"
#include "integration/ServerProgram.h"
#include "integration/SeedManifest.h"
#include "nntp/CertificateTrust.h"
#include "nntp/Connection.h"
#include "program/OnlineCommands.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;
using tolvane::testing::CountingRelay;
using tolvane::testing::connectionsOfBodies;
using tolvane::testing::postedFiles;
using tolvane::testing::crc32Text;
using tolvane::testing::localNewsServerAnswers;
using tolvane::testing::OpenPort;
using tolvane::testing::StartTlsPort;
using tolvane::testing::TlsPort;
using tolvane::testing::WrongHostPort;
using tolvane::testing::testAuthorityFile;

namespace {

const QString Text = QStringLiteral("alt.tolvane.text");
const QString Pictures = QStringLiteral("alt.binaries.tolvane.pictures");
const QString Yenc = QStringLiteral("alt.binaries.tolvane.yenc");
const QString NotTrusted = QStringLiteral("The news server's certificate was not trusted: the connection was closed.");

class TlsNewsServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tolvane::testing::trustTestAuthority(); }

    void SetUp() override
    {
        ASSERT_TRUE(localNewsServerAnswers(OpenPort));
        ASSERT_TRUE(localNewsServerAnswers(TlsPort));
        ASSERT_FALSE(QSslCertificate::fromPath(testAuthorityFile()).isEmpty())
            << "no test authority " << testAuthorityFile().toStdString() << ": run tests/integration/inn2/start.sh";
    }

    static void start(TestProgram& t, quint16 port, const QString& encryption)
    {
        startOnServer(t, port, {{"NNTPEncryption", encryption}, {"LineMinimum", "0"}});
    }

    // The list, then the headers of two groups; true when the lamp showed an
    // encrypted link meanwhile.
    static bool listAndHeaders(TestProgram& t)
    {
        bool sawEncrypted = false;
        QObject::connect(&t->status, &StatusModel::changed,
                         [&] { sawEncrypted |= t->status.lamp() == StatusModel::LampEncrypted; });
        t->online.mnuNewList_Click();
        EXPECT_EQ(t->status.groupStatus(), "NewsGroup list retrieval complete!");
        for (const QString& group : {Text, Pictures})
            sql::exec(t->databases.GroupsDb(), "UPDATE NewsGroups SET Subscribed = 1 WHERE NewsGroup = ?", {group});
        t->online.mnuNewHeaders_Click();
        EXPECT_EQ(t->status.articleStatus(), "New header retrieval complete.");
        EXPECT_FALSE(t->connection.isConnected());
        EXPECT_EQ(t->status.lamp(), StatusModel::LampDisconnected);
        return sawEncrypted;
    }

    // The yEnc group's headers over NNTPS, every complete post flagged; then
    // the bodies come through `relay`, over four connections, decoded as they come.
    static void fetchYencOverFourConnections(TestProgram& t, CountingRelay& relay)
    {
        start(t, TlsPort, "tls");
        t->options.setChecked(Options::MultiSense, true);
        t->options.setChecked(Options::AutoDecode, true);
        subscribe(t, Yenc);
        t->online.mnuNewHeaders_Click();
        ASSERT_EQ(t->status.articleStatus(), "New header retrieval complete.");
        t->articleCommands.mnuSubmitFilter_Click(FilterDefinition{});
        ASSERT_EQ(t->flagged.count(), 10);

        ASSERT_NE(relay.port(), 0);
        t->settings.NNTPPort = relay.port();
        t->settings.Connections = 4;
        t->bodyCommands.mnuRetrieveArticles_Click();
        EXPECT_EQ(relay.connections(), connectionsOfBodies(4, 5));
    }

    static int flaggedRows(TestProgram& t)
    {
        return sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles WHERE Download = 'Y'").toInt();
    }

    static QStringList stored(TestProgram& t, const QString& select)
    {
        QStringList rows;
        QSqlQuery q = sql::exec(t->databases.ArticlesDb(), select);
        while (q.next())
            rows.append(q.value(0).toString());
        return rows;
    }
};

}  // namespace

// The same groups and headers as in clear, over either kind of encryption.
TEST_F(TlsNewsServer, ListAndHeadersOverNntpsAndStartTls)
{
    TestProgram plain;
    start(plain, OpenPort, "none");
    EXPECT_FALSE(listAndHeaders(plain));
    const QString headers = "SELECT NewsGroup || ' ' || ArticleNumber || ' ' || Subject FROM Articles "
                            "ORDER BY NewsGroup, ArticleNumber";
    const QStringList inClear = stored(plain, headers);
    ASSERT_GE(inClear.size(), 30);

    for (const auto& [port, encryption] : {std::pair{TlsPort, "tls"}, std::pair{StartTlsPort, "starttls"}}) {
        SCOPED_TRACE(encryption);
        TestProgram t;
        start(t, port, encryption);
        EXPECT_TRUE(listAndHeaders(t));
        EXPECT_EQ(sql::scalar(t->databases.GroupsDb(), "SELECT count(*) FROM NewsGroups").toInt(),
                  sql::scalar(plain->databases.GroupsDb(), "SELECT count(*) FROM NewsGroups").toInt());
        EXPECT_EQ(stored(t, headers), inClear);
        EXPECT_EQ(t.prompter.count("Server Certificate Not Trusted"), 0);
    }
}

TEST_F(TlsNewsServer, ACertificateForAnotherHostIsRefusedWithItsFingerprintShown)
{
    const QSslCertificate wrong = QSslCertificate::fromPath(QFileInfo(testAuthorityFile()).path() + "/wronghost.pem").value(0);
    ASSERT_FALSE(wrong.isNull());
    TestProgram t;
    start(t, WrongHostPort, "tls");
    t.prompter.answers = {Prompter::Answer::No};
    t->online.mnuNewList_Click();

    ASSERT_EQ(t.prompter.count("Server Certificate Not Trusted"), 1);
    QString question;
    for (const auto& shown : t.prompter.shown)
        if (shown.title == "Server Certificate Not Trusted")
            question = shown.text;
    EXPECT_TRUE(question.contains(CertificateTrust::fingerprint(wrong))) << question.toStdString();
    EXPECT_TRUE(question.contains("host name", Qt::CaseInsensitive)) << question.toStdString();
    EXPECT_TRUE(question.contains("wrong-host.tolvane.test")) << question.toStdString();
    EXPECT_EQ(t->status.groupStatus(), "The news server's certificate was not trusted: the connection was closed.");
    EXPECT_EQ(sql::scalar(t->databases.GroupsDb(), "SELECT count(*) FROM NewsGroups").toInt(), 0);
    EXPECT_TRUE(t->settings.trustedCertificate("127.0.0.1:11923").isEmpty());
    EXPECT_FALSE(t->connection.isConnected());
    EXPECT_TRUE(t->status.onlineEnabled());
}

// The user trusts the certificate once, when the command connects; each of
// the connections that fetch the bodies then passes it by its fingerprint.
TEST_F(TlsNewsServer, ACertificateTrustedOnceServesEveryConnectionOfTheBodies)
{
    ASSERT_TRUE(localNewsServerAnswers(WrongHostPort));
    CountingRelay relay(WrongHostPort);
    TestProgram t;
    t.prompter.answers = {Prompter::Answer::Yes};
    fetchYencOverFourConnections(t, relay);

    EXPECT_EQ(t.prompter.count("Server Certificate Not Trusted"), 1);
    EXPECT_FALSE(t->settings.trustedCertificate(CertificateTrust::server("127.0.0.1", relay.port())).isEmpty());
    EXPECT_EQ(t->status.articleStatus(),
              "Flagged article retrieval partly done: no article left flagged.  5 posts fetched.  4 files decoded.  "
              "1 post gave no whole file.  Damaged yEnc post: broken.bin (wrong CRC in part 2); what came is kept as "
              "broken.bin.damaged.");
    const QMap<QString, tolvane::testing::PostedFile> posted = postedFiles(Yenc);
    const QDir binaries(t->settings.BinaryFileLoc);
    EXPECT_EQ(binaries.entryList(QDir::Files),
              (QStringList{"broken.bin.damaged", "duo1.bin", "duo2.bin", "solo.bin", "trio.bin"}));
    for (const char* name : {"duo1.bin", "duo2.bin", "solo.bin", "trio.bin"}) {
        QFile decoded(binaries.filePath(name));
        ASSERT_TRUE(decoded.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(crc32Text(decoded.readAll()), posted[name].crc) << name;
    }
    EXPECT_EQ(sql::scalar(t->databases.BinariesDb(), "SELECT count(*) FROM Binaries").toInt(), 4);
    EXPECT_EQ(flaggedRows(t), 0);
}

// The command's connection meets a certificate the authorities vouch for;
// every connection after it meets one made out to another host. Each of
// those is refused by itself, nobody is asked, and every post stays flagged.
TEST_F(TlsNewsServer, ACertificateForAnotherHostIsRefusedOnEveryConnectionOfTheBodiesUnasked)
{
    ASSERT_TRUE(localNewsServerAnswers(WrongHostPort));
    CountingRelay relay([](int connection) { return connection == 1 ? TlsPort : WrongHostPort; });
    TestProgram t;
    fetchYencOverFourConnections(t, relay);

    EXPECT_EQ(t.prompter.count("Server Certificate Not Trusted"), 0);
    EXPECT_EQ(t->status.articleStatus().toStdString(), (NotTrusted.chopped(1) + " (4 connections).").toStdString());
    EXPECT_EQ(flaggedRows(t), 10);
    EXPECT_TRUE(QDir(t->settings.BinaryFileLoc).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(t->settings.DataFileLoc).entryList({"*.uue"}, QDir::Files).isEmpty());
    EXPECT_EQ(sql::scalar(t->databases.BinariesDb(), "SELECT count(*) FROM Binaries").toInt(), 0);
    EXPECT_TRUE(t->settings.trustedCertificate(CertificateTrust::server("127.0.0.1", relay.port())).isEmpty());
    EXPECT_FALSE(t->connection.isConnected());
    EXPECT_TRUE(t->status.onlineEnabled());
}
