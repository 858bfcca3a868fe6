// Encrypted connections to the real INN2 that ./test starts: NNTPS on
// TlsPort, STARTTLS on StartTlsPort, and NNTPS with a certificate made out to
// another host name on WrongHostPort. The test authority is trusted through
// the default TLS configuration of this process only.
#include "db/Sql.h"
#include "integration/LocalNewsServer.h"
#include "nntp/CertificateTrust.h"
#include "nntp/Connection.h"
#include "program/OnlineCommands.h"
#include "support/TestProgram.h"

#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;
using tolvane::testing::localNewsServerAnswers;
using tolvane::testing::OpenPort;
using tolvane::testing::StartTlsPort;
using tolvane::testing::TlsPort;
using tolvane::testing::WrongHostPort;
using tolvane::testing::testAuthorityFile;

namespace {

const QString Text = QStringLiteral("alt.tolvane.text");
const QString Pictures = QStringLiteral("alt.binaries.tolvane.pictures");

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
        t.storeSetting("DataFileLoc", t->paths.programFolder + "/Data");
        t.storeSetting("LastHost", "127.0.0.1");
        t.storeSetting("NNTPPort", QString::number(port));
        t.storeSetting("NNTPEncryption", encryption);
        t.storeSetting("LineMinimum", "0");
        t->settings.loadSettings(t->errors, t->options, [](const QRect&) {});
        t->databases.CreateNewDatabase(t->errors);
        t->databases.open(t->errors, "test");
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
