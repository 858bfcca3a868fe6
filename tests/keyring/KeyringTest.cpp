// The password in a real desktop keyring. Run through run.sh, which gives the
// program a private session bus with an unlocked gnome-keyring.
#include "base/CredentialStore.h"
#include "base/Settings.h"
#include "support/ScriptedPrompter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::ScriptedPrompter;

namespace {

// Settings in a temporary folder, with the password in the keyring.
struct Store {
    QTemporaryDir home;
    QString iniPath = home.filePath(QStringLiteral("Tolv32.conf"));
    KeychainCredentialStore keyring{QStringLiteral("Tolv32")};
    ScriptedPrompter prompter;

    std::unique_ptr<Settings> open()
    {
        return std::make_unique<Settings>(iniPath, home.path(), keyring, prompter);
    }
    QByteArray file() const
    {
        QFile ini(iniPath);
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }
};

}  // namespace

TEST(Keyring, StoresReadsAndReplacesASecret)
{
    KeychainCredentialStore keyring(QStringLiteral("Tolv32-test"));
    QString value;
    EXPECT_EQ(keyring.read(QStringLiteral("UserSettings/Nothing"), value), CredentialStore::Result::NotFound);
    ASSERT_EQ(keyring.write(QStringLiteral("UserSettings/Password"), QStringLiteral("first")),
              CredentialStore::Result::Ok);
    ASSERT_EQ(keyring.write(QStringLiteral("UserSettings/Password"), QStringLiteral("sécond secret")),
              CredentialStore::Result::Ok);
    ASSERT_EQ(keyring.read(QStringLiteral("UserSettings/Password"), value), CredentialStore::Result::Ok);
    EXPECT_EQ(value, QStringLiteral("sécond secret"));
}

TEST(Keyring, TheSavedPasswordIsReadBackAndNeverWrittenToTheSettingsFile)
{
    Store store;
    auto settings = store.open();
    settings->setValue(QStringLiteral("UserName"), QStringLiteral("reader"));
    settings->savePassword(QStringLiteral("pa55word-in-keyring"));
    EXPECT_TRUE(store.prompter.shown.isEmpty()) << "the keyring was there: no notice";

    auto later = store.open();  // a later run knows only what was stored
    EXPECT_EQ(later->readPassword(), QStringLiteral("pa55word-in-keyring"));
    EXPECT_FALSE(store.file().contains("pa55word-in-keyring"));
    EXPECT_FALSE(later->contains(QStringLiteral("Password")));
}

TEST(Keyring, APlainPasswordFromAnEarlierVersionMovesIntoTheKeyring)
{
    Store store;
    {
        QSettings earlier(store.iniPath, QSettings::IniFormat);
        earlier.setValue(QStringLiteral("UserSettings/Password"), QStringLiteral("left-in-clear"));
    }
    ASSERT_TRUE(store.file().contains("left-in-clear"));

    EXPECT_EQ(store.open()->readPassword(), QStringLiteral("left-in-clear"));
    EXPECT_FALSE(store.file().contains("left-in-clear"));
    QString inKeyring;
    ASSERT_EQ(store.keyring.read(QStringLiteral("UserSettings/Password"), inKeyring), CredentialStore::Result::Ok);
    EXPECT_EQ(inKeyring, QStringLiteral("left-in-clear"));
    EXPECT_EQ(store.open()->readPassword(), QStringLiteral("left-in-clear"));
}

// A keyring that answers late, as one does while its unlock prompt waits for
// the user, is waited for: nothing is told before its answer.
TEST(Keyring, AnAnswerLongInComingIsWaitedForAndNothingIsToldMeanwhile)
{
    const char* daemon = std::getenv("TOLVANE_TEST_KEYRING_PID");
    ASSERT_NE(daemon, nullptr) << "run through run.sh";
    const pid_t pid = std::atoi(daemon);
    Store store;
    auto settings = store.open();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    QTimer::singleShot(7000, [pid] { ::kill(pid, SIGCONT); });
    QElapsedTimer waited;
    waited.start();
    settings->savePassword(QStringLiteral("answered-late"));
    EXPECT_GE(waited.elapsed(), 6000);  // past the five seconds a keyring once had
    EXPECT_TRUE(store.prompter.shown.isEmpty()) << store.prompter.lastText().toStdString();
    EXPECT_EQ(store.open()->readPassword(), QStringLiteral("answered-late"));
    EXPECT_FALSE(store.file().contains("answered-late"));
}
