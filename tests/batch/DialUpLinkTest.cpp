// The dial-up link against a scripted backend: the attempts of RasConnect and
// their texts, the primitives the batch dials with, the progress texts for
// the batch window and Ras.Log.
#include "support/AnsweringDialUp.h"
#include "support/TestProgram.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::ScriptedDialUp;
using tolvane::testing::TestProgram;
using Line = ScriptedDialUp::Line;

namespace {

// A program on the scripted dial-up backend, its ticks 1 ms long, that
// records every status text shown at a repaint.
struct LinkBed {
    LinkBed()
    {
        link.tickMs = 1;
        link.DialUpEntry = QStringLiteral("Provider");
        QObject::connect(&t->status, &StatusModel::changed, [this] {
            const QString text = t->status.currentStatus();
            if (texts.isEmpty() || texts.last() != text)
                texts.append(text);
        });
    }
    ScriptedDialUp dialUp;
    TestProgram t{dialUp};
    DialUpLink& link = t->dialUp;
    QStringList texts;
};

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

}  // namespace

TEST(RasConnect, ALinkUpOnTheSecondAttempt)
{
    LinkBed b;
    b.dialUp.script = {Line::Silent, Line::Up};
    EXPECT_EQ(b.link.RasConnect(), 1);
    EXPECT_EQ(b.texts, (QStringList{"Connecting to 'Provider' (Attempt 1)....", "Connecting to 'Provider' (Attempt 2)....",
                                    "Connected to 'Provider'...."}));
    EXPECT_EQ(b.dialUp.dialled, (QStringList{"Provider", "Provider"}));
    EXPECT_TRUE(b.link.RasConnected);
    EXPECT_EQ(b.link.RasAttempt, 0);  // reset by the connected state: the next call counts from 1
    EXPECT_EQ(b.link.RasTicks, 0);
    EXPECT_EQ(b.t->status.gaugeMaximum(), 60);
    EXPECT_EQ(b.t->status.gaugeValue(), 0);
    // Hung up before each attempt and after the silent one.
    EXPECT_EQ(b.dialUp.hangUps, 3);
}

TEST(RasConnect, ADialRefusedAtOnceDoesNotWait)
{
    LinkBed b;
    b.link.tickMs = 1000;
    b.dialUp.script = {Line::Refused};
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(b.link.RasConnect(), 0);
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(b.texts, QStringList{"Connecting to 'Provider' (Attempt 1)...."});
    EXPECT_FALSE(b.link.RasConnected);
}

TEST(RasConnect, ThreeSilentAttemptsThenOneMorePerCall)
{
    LinkBed b;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(b.link.RasConnect(), 0);
    EXPECT_GE(clock.elapsed(), 3 * 60);  // each attempt waited its 60 ticks
    EXPECT_EQ(b.dialUp.dialled.size(), 3);
    EXPECT_EQ(b.link.RasAttempt, 4);
    b.texts.clear();
    EXPECT_EQ(b.link.RasConnect(), 0);
    EXPECT_EQ(b.dialUp.dialled.size(), 4);
    EXPECT_EQ(b.texts, QStringList{"Connecting to 'Provider' (Attempt 4)...."});
}

TEST(DialUpLink, AWaitEndsWhenStopped)
{
    LinkBed b;
    b.link.tickMs = 1000;
    ASSERT_EQ(b.link.dial(QStringLiteral("Provider")), 0);
    QTimer::singleShot(20, [&] { b.link.stopWaiting(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(b.link.waitForLink());
    EXPECT_LT(clock.elapsed(), 900);
    EXPECT_EQ(b.link.RasTicks, 0);
}

TEST(DialUpLink, StatesGiveTheBatchWindowItsTexts)
{
    LinkBed b;
    QSignalSpy info(&b.link, &DialUpLink::batchInfo);
    const std::pair<const char*, const char*> cases[] = {
        {"RASCS_OpenPort", "Opening port...."},
        {"RASCS_PortOpened", "Successfully opened port...."},
        {"RASCS_ConnectDevice", "Connecting to device...."},
        {"RASCS_DeviceConnected", "Successfully connected to device...."},
        {"RASCS_Authenticate", "Logging in to server...."},
        {"RASCS_Authenticated", "Login credentials accepted...."},
        {"RASCS_Disconnected", "Connection attempt failed."},
    };
    for (const auto& [state, text] : cases) {
        info.clear();
        emit b.dialUp.stateChanged(1, QString::fromLatin1(state));
        ASSERT_EQ(info.size(), 1) << state;
        EXPECT_EQ(info[0][0].toString(), QString::fromLatin1(text)) << state;
    }
    info.clear();
    b.link.RasAttempt = 3;
    emit b.dialUp.stateChanged(2, QStringLiteral("RASCS_AllDevicesConnected"));
    emit b.dialUp.stateChanged(8192, QStringLiteral("RASCS_Connected"));
    EXPECT_EQ(info.size(), 0);
    EXPECT_TRUE(b.link.RasConnected);
    EXPECT_EQ(b.link.RasAttempt, 0);
}

TEST(DialUpLink, RasLogIsWrittenOnlyWhenTheSettingIsOne)
{
    for (const char* setting : {"1", "0", ""}) {
        LinkBed b;
        b.t->settings.RasLog = QString::fromLatin1(setting);
        emit b.dialUp.stateChanged(0, QStringLiteral("RASCS_OpenPort"));
        emit b.dialUp.errorOccurred(678, QStringLiteral("There was no answer."));
        const QStringList lines = fileLines(b.link.logPath());
        if (QByteArrayView(setting) != "1") {
            EXPECT_FALSE(QFile::exists(b.link.logPath())) << setting;
            continue;
        }
        ASSERT_EQ(lines.size(), 2);
        const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d");
        EXPECT_TRUE(QRegularExpression(stamp + ": RAS_State 0: RASCS_OpenPort$").match(lines[0]).hasMatch())
            << lines[0].toStdString();
        EXPECT_TRUE(QRegularExpression(stamp + ": Error 678: There was no answer.$").match(lines[1]).hasMatch())
            << lines[1].toStdString();
    }
}
