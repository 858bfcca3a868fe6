#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace tolvane::testing {

// The local INN2 that ./test starts, on 127.0.0.1: OpenPort answers anyone,
// AuthPort only after AUTHINFO; TlsPort speaks NNTPS, StartTlsPort offers
// STARTTLS, WrongHostPort speaks NNTPS with a certificate made out to
// another host name.
constexpr quint16 OpenPort = 11919;
constexpr quint16 AuthPort = 11920;
constexpr quint16 TlsPort = 11921;
constexpr quint16 StartTlsPort = 11922;
constexpr quint16 WrongHostPort = 11923;
// The test authority that signed the servers' certificates.
inline QString testAuthorityFile() { return QStringLiteral("/etc/news/tolvane-tls/ca.pem"); }

// Trusts the test authority in this process only (the machine's store is left alone).
// False when the start script has not made it.
inline bool trustTestAuthority()
{
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(testAuthorityFile());
    if (authority.isEmpty())
        return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(authority);
    QSslConfiguration::setDefaultConfiguration(tls);
    return true;
}

// Whether the local news server answers on `port`; otherwise why not, with the
// start script's own error when ./test could not start it.
inline ::testing::AssertionResult localNewsServerAnswers(quint16 port)
{
    const QString startError = qEnvironmentVariable("TOLVANE_NEWS_SERVER_ERROR");
    if (!startError.isEmpty())
        return ::testing::AssertionFailure() << "the local news server could not be started: "
                                             << startError.toStdString();
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!probe.waitForConnected(3000))
        return ::testing::AssertionFailure()
               << "the local news server is not running: start it with tests/integration/inn2/start.sh";
    return ::testing::AssertionSuccess();
}

}  // namespace tolvane::testing
