#include "base/Settings.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

// A keyring that refuses everything, like a locked or missing one.
struct DeadKeyring : CredentialStore {
    Result read(const QString&, QString&) override { return Result::Unavailable; }
    Result write(const QString&, const QString&) override { return Result::Unavailable; }
};

// A keyring that answers once the user has started one.
struct LateKeyring : CredentialStore {
    bool running = false;
    MemoryCredentialStore secrets;
    Result read(const QString& key, QString& value) override
    {
        return running ? secrets.read(key, value) : Result::Unavailable;
    }
    Result write(const QString& key, const QString& value) override
    {
        return running ? secrets.write(key, value) : Result::Unavailable;
    }
};

QRect initRegVars(Program& p)
{
    QRect placed(-1, -1, -1, -1);
    p.settings.loadSettings(p.errors, p.options, [&](const QRect& r) { placed = r; });
    return placed;
}

QString storedInFile(const TestProgram& t, const QString& key)
{
    QSettings file(t.program->paths.settingsFile, QSettings::IniFormat);
    return file.value(QStringLiteral("UserSettings/") + key, QStringLiteral("<absent>")).toString();
}

}  // namespace

TEST(Settings, NumbersAreTheRoundedLeadingNumberWithinSixteenBits)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"12", 12},    {"  7px", 7},   {"12.4", 12},     {"12.5", 12}, {"13.5", 14}, {"-3", -3},
                 {"abc", 0},    {"", 0},        {".", 0},         {"+8", 8},    {"32767", 32767},
                 {"-32768", -32768}, {"1e3", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Settings::toInt16(QString::fromLatin1(c.text)), c.expected) << c.text;
    for (const char* tooBig : {"32768", "-32769", "70000"})
        EXPECT_THROW(Settings::toInt16(QString::fromLatin1(tooBig)), Failure) << tooBig;
}

TEST(Settings, ConnectionCountIsKeptWithinOneToFiftyAndDefaultsToFour)
{
    const struct {
        const char* stored;  // nullptr: the key is absent
        int expected;
    } cases[] = {{nullptr, 4}, {"0", 4},   {"-3", 4}, {"1", 1},     {"4", 4},
                 {"50", 50},   {"51", 50}, {"999", 50}, {"abc", 4}, {" 7 ", 7}};
    for (const auto& c : cases) {
        TestProgram t;
        t.storeSetting("DataFileLoc", t.home.path());
        if (c.stored)
            t.storeSetting("Connections", c.stored);
        const QString stored = t->settings.value(QStringLiteral("Connections"));
        EXPECT_EQ(Settings::connectionsFrom(stored), c.expected) << (c.stored ? c.stored : "absent");
        initRegVars(*t);
        EXPECT_EQ(t->settings.Connections, c.expected) << (c.stored ? c.stored : "absent");
    }
}

TEST(Settings, OnlyADataFolderGivesTheDefaults)
{
    TestProgram t;
    t.storeSetting("DataFileLoc", t.home.path());
    const QRect placed = initRegVars(*t);
    EXPECT_EQ(placed, QRect(0, 0, 0, 0));  // top left; the window's minimum size then applies
    for (int o = 0; o < Options::Count; ++o)
        EXPECT_TRUE(t->options.isChecked(Options::Option(o))) << Options::menuName(Options::Option(o)).toStdString();
    EXPECT_EQ(t->settings.NNTPPort, 119);
    EXPECT_EQ(t->settings.Authorization, "");
    EXPECT_EQ(t->settings.TraceLog, "");
    EXPECT_EQ(t->settings.RasLog, "");
    EXPECT_FALSE(t->settings.ListRetrieved.isValid());
    for (const char* folder : {"Filters", "Binaries", "Data", "Articles"})
        EXPECT_TRUE(QFileInfo(t->paths.programFolder + "/" + folder).isDir()) << folder;
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

TEST(Settings, StoredValuesReachMemory)
{
    TestProgram t;
    t.storeSetting("MainLeft", "1500.6");
    t.storeSetting("MainTop", "300");
    t.storeSetting("MainWidth", "9705");
    t.storeSetting("MainHeight", "7395");
    t.storeSetting("NNTPPort", "11919");
    t.storeSetting("LastHost", "news.example.net");
    t.storeSetting("ListRetrieved", "2026-03-07T09:05:00");
    const QRect placed = initRegVars(*t);
    EXPECT_EQ(placed, QRect(1501, 300, 9705, 7395));
    EXPECT_EQ(t->settings.NNTPPort, 11919);
    EXPECT_EQ(t->settings.LastHost, "news.example.net");
    EXPECT_EQ(t->settings.ListRetrieved, QDateTime(QDate(2026, 3, 7), QTime(9, 5)));
}

TEST(Settings, UnconvertibleValuesLeaveTheOldValueAndAreLogged)
{
    TestProgram t;
    t.storeSetting("MainWidth", "40000");
    t.storeSetting("ListRetrieved", "not a date");
    const QRect placed = initRegVars(*t);
    EXPECT_EQ(placed.width(), 0);
    EXPECT_FALSE(t->settings.ListRetrieved.isValid());
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    QFile log(t->errors.logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.contains("Overflow: 40000")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("Not a date: not a date")) << logged.toStdString();
}

TEST(Settings, PortOutOfRangeIsToldOnceAndTheOldPortKept)
{
    for (const char* stored : {"65536", "70000", "0", "-25", "none"}) {
        TestProgram t;
        t.storeSetting("NNTPPort", stored);
        initRegVars(*t);
        EXPECT_EQ(t->settings.NNTPPort, 0) << stored;  // nothing read yet
        ASSERT_EQ(t.prompter.shown.size(), 1) << stored;
        const QString text = t.prompter.shown[0].text;
        EXPECT_TRUE(text.contains("NNTPPort")) << stored;
        EXPECT_TRUE(text.contains(QStringLiteral("\"%1\"").arg(stored))) << text.toStdString();
        EXPECT_TRUE(text.contains(t->paths.settingsFile)) << text.toStdString();
        EXPECT_TRUE(text.contains("The old value is kept: none yet, so Tolvane cannot connect")) << text.toStdString();
        EXPECT_FALSE(QFile::exists(t->errors.logPath())) << stored;  // told in words instead
    }

    TestProgram t;
    t.storeSetting("NNTPPort", "563");
    initRegVars(*t);
    t.storeSetting("NNTPPort", "99999");
    initRegVars(*t);
    EXPECT_EQ(t->settings.NNTPPort, 563);
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_TRUE(t.prompter.shown[0].text.contains("The old value is kept: port 563."));
    initRegVars(*t);  // after a save of the preferences: not told again
    EXPECT_EQ(t.prompter.shown.size(), 1);
    for (const quint16 port : {32768, 65535}) {  // ports beyond the 16-bit signed range are ports too
        t.storeSetting("NNTPPort", QString::number(port));
        initRegVars(*t);
        EXPECT_EQ(t->settings.NNTPPort, port);
    }
}

TEST(Settings, EncryptionIsReadAsTextAndAnUnknownOneIsTold)
{
    const struct {
        const char* stored;  // nullptr: absent
        Encryption read;
    } cases[] = {{nullptr, Encryption::None}, {"none", Encryption::None}, {"tls", Encryption::Tls},
                 {"STARTTLS", Encryption::StartTls}, {" starttls ", Encryption::StartTls}};
    for (const auto& c : cases) {
        TestProgram t;
        if (c.stored)
            t.storeSetting("NNTPEncryption", c.stored);
        initRegVars(*t);
        EXPECT_EQ(t->settings.NNTPEncryption, c.read) << (c.stored ? c.stored : "absent");
        EXPECT_TRUE(t.prompter.shown.isEmpty());
    }

    TestProgram t;
    t.storeSetting("NNTPEncryption", "tls");
    initRegVars(*t);
    t.storeSetting("NNTPEncryption", "ssl");
    initRegVars(*t);
    EXPECT_EQ(t->settings.NNTPEncryption, Encryption::Tls);  // kept, not dropped to plain text
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_TRUE(t.prompter.shown[0].text.contains("\"ssl\"")) << t.prompter.shown[0].text.toStdString();
    EXPECT_TRUE(t.prompter.shown[0].text.contains("encrypted as before"));
    initRegVars(*t);
    EXPECT_EQ(t.prompter.shown.size(), 1);
}

TEST(Settings, TrustedCertificatesAreKeptPerServerBesideTheUserSettings)
{
    TestProgram t;
    t->settings.trustCertificate("news.example.com:563", "AB:CD");
    t->settings.trustCertificate("news.example.com:11921", "EF:01");
    EXPECT_EQ(t->settings.trustedCertificate("news.example.com:563"), "AB:CD");
    EXPECT_EQ(t->settings.trustedCertificate("news.example.com:119"), "");
    EXPECT_EQ(t->settings.value("LastHost", "<absent>"), "<absent>");  // still reading UserSettings
    t->settings.setValue("LastHost", "news.example.com");
    QSettings file(t->paths.settingsFile, QSettings::IniFormat);
    EXPECT_EQ(file.value("TrustedCertificates/news.example.com:11921").toString(), "EF:01");
    EXPECT_EQ(file.value("UserSettings/LastHost").toString(), "news.example.com");
}

TEST(Settings, OnlyZeroClearsAnOption)
{
    const struct {
        const char* stored;
        bool checked;
    } cases[] = {{"1", true}, {"yes", true}, {"", true}, {"0", false}};
    for (const auto& c : cases) {
        TestProgram t;
        t.storeSetting("CompareBin", c.stored);
        initRegVars(*t);
        EXPECT_EQ(t->options.isChecked(Options::CompareBin), c.checked) << c.stored;
    }
    TestProgram absent;
    initRegVars(*absent);
    EXPECT_TRUE(absent->options.isChecked(Options::CompareBin));
}

TEST(Settings, OptionCommandStoresAtOnce)
{
    TestProgram t;
    initRegVars(*t);
    EXPECT_FALSE(t->settings.toggleOption(t->errors, t->options, Options::AggressiveFlush));
    EXPECT_EQ(storedInFile(t, "AggressiveFlush"), "0");
    EXPECT_TRUE(t->settings.toggleOption(t->errors, t->options, Options::AggressiveFlush));
    EXPECT_EQ(storedInFile(t, "AggressiveFlush"), "1");
    EXPECT_TRUE(t->options.isChecked(Options::AggressiveFlush));
}

TEST(Settings, PlainPasswordMovesIntoTheKeyring)
{
    TestProgram t;
    t.storeSetting("Password", "s3cret");
    initRegVars(*t);
    EXPECT_EQ(t->settings.Password, "s3cret");
    EXPECT_EQ(storedInFile(t, "Password"), "<absent>");
    QString kept;
    EXPECT_EQ(t.credentials.read("UserSettings/Password", kept), CredentialStore::Result::Ok);
    EXPECT_EQ(kept, "s3cret");

    initRegVars(*t);  // later runs read it from the keyring
    EXPECT_EQ(t->settings.Password, "s3cret");
}

TEST(Settings, WithoutAKeyringThePlainPasswordStaysAndNothingNewIsWrittenInClear)
{
    TestProgram t;
    DeadKeyring keyring;
    Settings settings(t->paths.settingsFile, t->paths.programFolder, keyring, t.prompter);
    settings.setValue("Password", "old");
    EXPECT_EQ(settings.readPassword(), "old");
    EXPECT_EQ(storedInFile(t, "Password"), "old");  // not lost
    ASSERT_EQ(t.prompter.shown.size(), 1);          // where it is, below

    settings.setValue("Password", QString());
    QSettings(t->paths.settingsFile, QSettings::IniFormat).remove("UserSettings/Password");
    settings.savePassword("new-secret");
    settings.savePassword("newer-secret");
    EXPECT_EQ(settings.Password, "newer-secret");
    EXPECT_EQ(storedInFile(t, "Password"), "<absent>");
    ASSERT_EQ(t.prompter.shown.size(), 2);  // told once that it is kept in memory only
    EXPECT_TRUE(t.prompter.shown[1].text.startsWith("No desktop keyring answered"));
    QFile file(t->paths.settingsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("secret"));
}

TEST(Settings, APlainPasswordLeftUnprotectedIsToldOnceWithTheWayOut)
{
    TestProgram t;
    LateKeyring keyring;
    Settings settings(t->paths.settingsFile, t->paths.programFolder, keyring, t.prompter);
    settings.setValue("Password", "hunter2-plain");
    EXPECT_EQ(settings.readPassword(), "hunter2-plain");
    EXPECT_EQ(settings.readPassword(), "hunter2-plain");  // the preferences read it again
    ASSERT_EQ(t.prompter.shown.size(), 1);
    const QString text = t.prompter.shown[0].text;
    for (const QString& part : {QStringLiteral("unprotected"), t->paths.settingsFile, QStringLiteral("GNOME Keyring"),
                                QStringLiteral("KWallet"), QStringLiteral("Options > Preferences")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in: " << text.toStdString();
    EXPECT_FALSE(text.contains("hunter2")) << text.toStdString();
    EXPECT_FALSE(t.prompter.shown[0].title.contains("hunter2"));

    // The way out: with a keyring running, the password entered again replaces the plain copy.
    keyring.running = true;
    settings.savePassword("entered-again");
    EXPECT_EQ(storedInFile(t, "Password"), "<absent>");
    EXPECT_EQ(settings.readPassword(), "entered-again");
    EXPECT_EQ(t.prompter.shown.size(), 1);
}

// A keyring that answers with one result, as a locked or a missing one does.
struct AnsweringKeyring : CredentialStore {
    Result answer;
    explicit AnsweringKeyring(Result r) : answer(r) {}
    Result read(const QString&, QString&) override { return answer; }
    Result write(const QString&, const QString&) override { return answer; }
};

TEST(Settings, APasswordTheKeyringDidNotTakeIsToldWithTheReasonWhereItIsAndTheWayOut)
{
    const struct {
        CredentialStore::Result answer;
        const char* reason;
        const char* notSaid;
    } cases[] = {{CredentialStore::Result::Refused, "keyring was not unlocked", "No desktop keyring"},
                 {CredentialStore::Result::Unavailable, "No desktop keyring answered", "not unlocked"}};
    for (const auto& c : cases) {
        TestProgram t;
        AnsweringKeyring keyring(c.answer);
        Settings settings(t->paths.settingsFile, t->paths.programFolder, keyring, t.prompter);
        settings.savePassword("typed-in");
        EXPECT_EQ(settings.Password, "typed-in");
        ASSERT_EQ(t.prompter.shown.size(), 1) << c.reason;
        const QString text = t.prompter.shown[0].text;
        for (const char* part : {c.reason, "in memory only", "written to no file", "Options > Preferences"})
            EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " in: " << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String(c.notSaid))) << text.toStdString();

        settings.setValue("Password", "left-plain");  // from an earlier version
        settings.readPassword();
        ASSERT_EQ(t.prompter.shown.size(), 2) << c.reason;
        EXPECT_TRUE(t.prompter.shown[1].text.contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive))
            << t.prompter.shown[1].text.toStdString();
    }
}

TEST(Settings, NoPasswordNothingToTell)
{
    TestProgram t;
    DeadKeyring keyring;
    Settings settings(t->paths.settingsFile, t->paths.programFolder, keyring, t.prompter);
    EXPECT_EQ(settings.readPassword(), "");
    settings.setValue("Password", "");
    EXPECT_EQ(settings.readPassword(), "");
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}
