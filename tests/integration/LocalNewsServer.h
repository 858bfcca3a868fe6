#pragma once

#include <QTcpSocket>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace tolvane::testing {

// The local INN2 that ./test starts, on 127.0.0.1: OpenPort answers anyone,
// AuthPort only after AUTHINFO.
constexpr quint16 OpenPort = 11919;
constexpr quint16 AuthPort = 11920;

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
