// Encrypted connections: NNTPS and STARTTLS against a scripted TLS server,
// with certificates made for each test run by openssl.
#include "nntp/CertificateTrust.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::runEventsFor;
using tolvane::testing::waitUntil;
using Answer = Prompter::Answer;

namespace {

const QString NotTrusted = QStringLiteral("The news server's certificate was not trusted: the connection was closed.");
const QString HandshakeFailed = QStringLiteral("Encryption with the news server could not be set up (");

// A test authority and server certificates, made once per test program. The
// authority is added to the default TLS configuration, which every new
// connection takes: the machine's own store is left alone.
class TestCertificates {
public:
    static const TestCertificates& get()
    {
        static const TestCertificates made;
        return made;
    }

    QSslCertificate certificate(const QString& name) const
    {
        return QSslCertificate::fromPath(dir_.filePath(name + ".pem")).value(0);
    }
    QSslKey key(const QString& name) const
    {
        QFile file(dir_.filePath(name + ".key"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return QSslKey(file.readAll(), QSsl::Ec);
    }

private:
    TestCertificates()
    {
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
        openssl(QStringList{"req", "-x509"} + ec
                + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Tolvane Test CA", "-days", "30"});
        signedBy("good", "IP:127.0.0.1,DNS:localhost", 30);
        signedBy("otherhost", "DNS:news.elsewhere.test", 30);
        signedBy("expired", "IP:127.0.0.1,DNS:localhost", -1);
        for (const char* name : {"self", "self2"})
            openssl(QStringList{"req", "-x509"} + ec
                    + QStringList{"-keyout", QString(name) + ".key", "-out", QString(name) + ".pem", "-subj",
                                  "/CN=127.0.0.1", "-days", "30", "-addext", "subjectAltName=IP:127.0.0.1"});
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(dir_.filePath("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(tls);
    }

    void signedBy(const QString& name, const QString& altNames, int days)
    {
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", name + ".key",
                 "-out", name + ".csr", "-subj", "/CN=" + name});
        QFile ext(dir_.filePath(name + ".ext"));
        EXPECT_TRUE(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=" + altNames.toLatin1() + "\n");
        ext.close();
        openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                 name + ".pem", "-days", QString::number(days), "-extfile", name + ".ext"});
    }

    void openssl(const QStringList& arguments)
    {
        QProcess run;
        run.setWorkingDirectory(dir_.path());
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("openssl"), arguments);
        if (!run.waitForFinished(30000) || run.exitCode() != 0)
            ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": " << run.readAll().toStdString();
    }

    QTemporaryDir dir_;
};

// A news server that speaks TLS from the first byte (NNTPS) or offers
// STARTTLS, and records every byte it receives, in clear and encrypted.
class TlsNewsServer : public QTcpServer {
public:
    enum Mode { Nntps, StartTls, DropInHandshake };

    explicit TlsNewsServer(Mode mode, const QString& certificate = "good") : mode_(mode)
    {
        use(certificate);
        if (!listen(QHostAddress::LocalHost, 0))
            ADD_FAILURE() << errorString().toStdString();
    }

    void use(const QString& certificate)
    {
        certificate_ = TestCertificates::get().certificate(certificate);
        key_ = TestCertificates::get().key(certificate);
    }
    quint16 port() const { return serverPort(); }

    QByteArray startTlsReply = "382 Continue with TLS negotiation";
    bool dropAfterStartTls = false;  // 382, then the server hangs up instead of negotiating
    QByteArray clearBytes;           // received before TLS was set up
    QList<QByteArray> encryptedCommands;
    int connections = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate_);
        socket->setPrivateKey(key_);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        auto inbox = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::encrypted, socket, [socket, this] {
            if (mode_ == Nntps)
                socket->write("200 Encrypted news server ready\r\n");
        });
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, inbox] { read(socket, *inbox); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        switch (mode_) {
        case Nntps: socket->startServerEncryption(); break;
        case StartTls: socket->write("200 News server ready, STARTTLS offered\r\n"); break;
        case DropInHandshake: break;  // hangs up once the client's hello is in
        }
    }

private:
    void read(QSslSocket* socket, QByteArray& inbox)
    {
        const QByteArray bytes = socket->readAll();
        if (mode_ == DropInHandshake) {
            socket->abort();
            return;
        }
        if (!socket->isEncrypted()) {
            clearBytes += bytes;
        }
        inbox += bytes;
        qsizetype end;
        while ((end = inbox.indexOf("\r\n")) >= 0) {
            const QByteArray command = inbox.left(end);
            inbox.remove(0, end + 2);
            if (socket->isEncrypted()) {
                encryptedCommands.append(command);
                socket->write(command.startsWith("AUTHINFO USER") ? "281 Welcome\r\n" : "500 What?\r\n");
            } else if (command == "STARTTLS" && mode_ == StartTls) {
                socket->write(startTlsReply + "\r\n");
                socket->flush();
                if (dropAfterStartTls)
                    socket->disconnectFromHost();
                else if (startTlsReply.startsWith("382"))
                    socket->startServerEncryption();
            } else {
                socket->write("480 Nothing in clear\r\n");
            }
        }
    }

    Mode mode_;
    QSslCertificate certificate_;
    QSslKey key_;
};

// A program pointed at a TLS server, logging on so that a leak in clear would show.
struct TlsBed {
    explicit TlsBed(TlsNewsServer& server, Encryption encryption)
    {
        Program& p = bed.p();
        p.settings.NNTPPort = server.port();
        p.settings.NNTPEncryption = encryption;
        p.settings.Authorization = QStringLiteral("1");
        p.settings.UserName = QStringLiteral("tolvane");
        p.settings.Password = QStringLiteral("nntp-test-pass");
    }
    Program& p() { return bed.p(); }
    tolvane::testing::ScriptedPrompter& prompter() { return bed.t.prompter; }
    QString server() { return CertificateTrust::server("127.0.0.1", p().settings.NNTPPort); }

    OnlineBed bed;
};

}  // namespace

TEST(TlsConnection, NntpsWithAVouchedForCertificateIsEncryptedFromTheFirstByte)
{
    TlsNewsServer server(TlsNewsServer::Nntps);
    TlsBed t(server, Encryption::Tls);
    t.p().connection.ConnectServer();
    ASSERT_TRUE(t.p().connection.isConnected());
    EXPECT_TRUE(t.p().connection.isEncrypted());
    EXPECT_EQ(t.p().status.lamp(), StatusModel::LampEncrypted);
    EXPECT_EQ(t.p().status.statusLabel(), "Connected");  // the caption the double-click reads
    EXPECT_TRUE(t.p().status.encryption().startsWith("TLS")) << t.p().status.encryption().toStdString();
    EXPECT_TRUE(t.prompter().shown.isEmpty());
    EXPECT_TRUE(server.clearBytes.isEmpty());
    EXPECT_EQ(server.encryptedCommands, QList<QByteArray>{"AUTHINFO USER tolvane"});
    EXPECT_EQ(t.p().status.articleStatus(), "Authorizing user on news server....");

    t.p().connection.DisconnectServer(Disconnect::Quiet);
    EXPECT_EQ(t.p().status.lamp(), StatusModel::LampDisconnected);
    EXPECT_TRUE(t.p().status.encryption().isEmpty());
}

// Each certificate fails for its own reason; the question shows the reason, the
// subject and the fingerprint. No refuses; yes keeps the fingerprint, and the
// next connection to the same server is accepted without asking.
TEST(TlsConnection, ACertificateThatFailsIsShownAndTrustedOnlyWhenTheUserSaysSo)
{
    const struct {
        const char* certificate;
        const char* reason;
    } cases[] = {{"otherhost", "host name did not match"}, {"expired", "expired"}, {"self", "self-signed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certificate);
        TlsNewsServer server(TlsNewsServer::Nntps, c.certificate);
        TlsBed t(server, Encryption::Tls);
        const QString fingerprint = CertificateTrust::fingerprint(TestCertificates::get().certificate(c.certificate));
        ASSERT_EQ(fingerprint.size(), 32 * 3 - 1);

        t.prompter().answers = {Answer::No};
        t.p().connection.ConnectServer();
        EXPECT_FALSE(t.p().connection.isConnected());
        EXPECT_EQ(t.p().status.articleStatus(), NotTrusted);
        ASSERT_EQ(t.prompter().shown.size(), 1);
        const QString question = t.prompter().shown[0].text;
        EXPECT_TRUE(t.prompter().shown[0].isQuestion);
        EXPECT_EQ(t.prompter().shown[0].title, "Server Certificate Not Trusted");
        EXPECT_TRUE(question.contains(c.reason, Qt::CaseInsensitive)) << question.toStdString();
        EXPECT_TRUE(question.contains(fingerprint)) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("Issued to: ") + c.certificate)
                    || question.contains("Issued to: 127.0.0.1"))
            << question.toStdString();
        EXPECT_TRUE(question.contains(t.server())) << question.toStdString();
        EXPECT_TRUE(t.p().settings.trustedCertificate(t.server()).isEmpty());
        EXPECT_TRUE(server.clearBytes.isEmpty() && server.encryptedCommands.isEmpty());
        EXPECT_TRUE(t.p().status.onlineEnabled());

        t.prompter().answers = {Answer::Yes};
        t.p().connection.ConnectServer();
        ASSERT_TRUE(t.p().connection.isConnected());
        EXPECT_EQ(t.p().status.lamp(), StatusModel::LampEncrypted);
        EXPECT_EQ(t.prompter().shown.size(), 2);
        EXPECT_EQ(t.p().settings.trustedCertificate(t.server()), fingerprint);
        EXPECT_EQ(server.encryptedCommands, QList<QByteArray>{"AUTHINFO USER tolvane"});
        t.p().connection.DisconnectServer(Disconnect::Quiet);

        t.p().connection.ConnectServer();
        EXPECT_TRUE(t.p().connection.isConnected());
        EXPECT_EQ(t.prompter().shown.size(), 2);  // trusted now: not asked again
        t.p().connection.DisconnectServer(Disconnect::Quiet);
    }
}

TEST(TlsConnection, ACertificateTrustedForOneServerIsNotTrustedForAnother)
{
    TlsNewsServer first(TlsNewsServer::Nntps, "self");
    TlsNewsServer second(TlsNewsServer::Nntps, "self");
    TlsBed t(first, Encryption::Tls);
    t.p().settings.trustCertificate(t.server(), CertificateTrust::fingerprint(TestCertificates::get().certificate("self")));
    t.p().settings.NNTPPort = second.port();
    t.prompter().answers = {Answer::No};
    t.p().connection.ConnectServer();
    EXPECT_FALSE(t.p().connection.isConnected());
    EXPECT_EQ(t.prompter().shown.size(), 1);
}

TEST(TlsConnection, AChangedCertificateAsksAgainAndSaysItChanged)
{
    TlsNewsServer server(TlsNewsServer::Nntps, "self");
    TlsBed t(server, Encryption::Tls);
    const QString before = CertificateTrust::fingerprint(TestCertificates::get().certificate("self"));
    const QString now = CertificateTrust::fingerprint(TestCertificates::get().certificate("self2"));
    t.p().settings.trustCertificate(t.server(), before);
    t.p().connection.ConnectServer();
    ASSERT_TRUE(t.p().connection.isConnected());
    EXPECT_TRUE(t.prompter().shown.isEmpty());
    t.p().connection.DisconnectServer(Disconnect::Quiet);

    server.use("self2");
    t.prompter().answers = {Answer::No};
    t.p().connection.ConnectServer();
    EXPECT_FALSE(t.p().connection.isConnected());
    ASSERT_EQ(t.prompter().shown.size(), 1);
    EXPECT_EQ(t.prompter().shown[0].title, "Server Certificate Changed");
    const QString question = t.prompter().shown[0].text;
    EXPECT_TRUE(question.contains("not the one you chose to trust before")) << question.toStdString();
    EXPECT_TRUE(question.contains(now) && question.contains(before)) << question.toStdString();
    EXPECT_EQ(t.p().settings.trustedCertificate(t.server()), before);  // No keeps the old one
}

// A server that hangs up in the handshake, or one that speaks plain NNTP on
// the port chosen for NNTPS: a clear text at once, not a wait.
TEST(TlsConnection, AHandshakeThatFailsEndsAtOnceWithItsReason)
{
    for (const bool plainServer : {false, true}) {
        SCOPED_TRACE(plainServer ? "plain server" : "hangs up");
        TlsNewsServer dropping(TlsNewsServer::DropInHandshake);
        OnlineBed plain;  // its scripted server greets in clear
        TlsBed t(dropping, Encryption::Tls);
        if (plainServer)
            t.p().settings.NNTPPort = plain.server.port();
        t.p().connection.answerTimeoutMs = 20000;
        QElapsedTimer took;
        took.start();
        t.p().online.mnuNewList_Click();
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_FALSE(t.p().connection.isConnected());
        EXPECT_TRUE(t.p().status.groupStatus().startsWith(HandshakeFailed)) << t.p().status.groupStatus().toStdString();
        EXPECT_TRUE(t.p().status.onlineEnabled());
        EXPECT_EQ(t.p().connection.ActiveOperation, Operation::None);
        // The plain server got the TLS hello, and no command.
        EXPECT_FALSE(plain.server.received.contains("AUTHINFO") || plain.server.received.contains("LIST"));
    }
}

TEST(TlsConnection, StartTlsComesFirstAndEverythingAfterItIsEncrypted)
{
    TlsNewsServer server(TlsNewsServer::StartTls);
    TlsBed t(server, Encryption::StartTls);
    t.p().connection.ConnectServer();
    ASSERT_TRUE(t.p().connection.isConnected());
    EXPECT_TRUE(t.p().connection.isEncrypted());
    EXPECT_EQ(t.p().status.lamp(), StatusModel::LampEncrypted);
    EXPECT_EQ(server.clearBytes, "STARTTLS\r\n");
    EXPECT_EQ(server.encryptedCommands, QList<QByteArray>{"AUTHINFO USER tolvane"});
    EXPECT_TRUE(t.prompter().shown.isEmpty());
}

TEST(TlsConnection, StartTlsUsesTheTrustQuestionToo)
{
    TlsNewsServer server(TlsNewsServer::StartTls, "otherhost");
    TlsBed t(server, Encryption::StartTls);
    t.prompter().answers = {Answer::No};
    t.p().connection.ConnectServer();
    EXPECT_FALSE(t.p().connection.isConnected());
    EXPECT_EQ(t.prompter().count("Server Certificate Not Trusted"), 1);
    EXPECT_EQ(t.p().status.articleStatus(), NotTrusted);
    EXPECT_EQ(server.clearBytes, "STARTTLS\r\n");
    EXPECT_TRUE(server.encryptedCommands.isEmpty());
}

// However the server declines, the log-on ends and nothing more goes out in clear.
TEST(TlsConnection, ARefusedStartTlsEndsTheLogOnAndSendsNothingMore)
{
    for (const QByteArray& reply : {QByteArray("580 Can not initiate TLS negotiation"),
                                    QByteArray("502 Command unavailable"), QByteArray("500 What?"),
                                    QByteArray("200 Weird")}) {
        SCOPED_TRACE(reply.constData());
        TlsNewsServer server(TlsNewsServer::StartTls);
        server.startTlsReply = reply;
        TlsBed t(server, Encryption::StartTls);
        t.bed.addGroup("alt.test", true, 0);
        t.p().online.mnuNewHeaders_Click();
        runEventsFor(200);  // anything sent late would arrive now
        EXPECT_FALSE(t.p().connection.isConnected());
        EXPECT_EQ(server.clearBytes, "STARTTLS\r\n");
        EXPECT_TRUE(server.encryptedCommands.isEmpty());
        const QString status = t.p().status.articleStatus();
        EXPECT_TRUE(status.startsWith("News server did not start encryption (STARTTLS answered \"" + QString(reply)))
            << status.toStdString();
        EXPECT_EQ(t.p().connection.ActiveOperation, Operation::None);
        EXPECT_TRUE(t.p().status.onlineEnabled());
    }
}

TEST(TlsConnection, AServerThatHangsUpAfterAgreeingToStartTls)
{
    TlsNewsServer server(TlsNewsServer::StartTls);
    server.dropAfterStartTls = true;
    TlsBed t(server, Encryption::StartTls);
    t.p().connection.ConnectServer();
    EXPECT_FALSE(t.p().connection.isConnected());
    EXPECT_TRUE(t.p().status.articleStatus().startsWith(HandshakeFailed)) << t.p().status.articleStatus().toStdString();
    EXPECT_EQ(server.clearBytes, "STARTTLS\r\n");
}

TEST(TlsConnection, WithoutEncryptionNothingChanges)
{
    TlsNewsServer server(TlsNewsServer::StartTls);
    TlsBed t(server, Encryption::None);
    t.p().settings.Authorization = QStringLiteral("0");
    t.p().connection.ConnectServer();
    ASSERT_TRUE(t.p().connection.isConnected());
    EXPECT_FALSE(t.p().connection.isEncrypted());
    EXPECT_EQ(t.p().status.lamp(), StatusModel::LampConnected);
    EXPECT_TRUE(server.clearBytes.isEmpty());
}
