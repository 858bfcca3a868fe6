#include "gui/support/MainFormFixture.h"
#include "program/MainWindowHooks.h"
#include "support/TestProgram.h"
#include "ui/LayoutUnits.h"
#include "ui/TipBox.h"
#include "nntp/CertificateTrust.h"
#include "nntp/ServerSession.h"
#include "ui/QtPrompter.h"
#include "ui/UserForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QProcess>
#include <QMessageBox>
#include <QSpinBox>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>

#include <memory>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

// Stands in for the main window: records what start-up asks of it.
struct FakeMainWindow : QWidget, MainWindowHooks {
    QStringList calls;
    void placeMainWindow(const QRect&) override { calls << "place"; }
    void LoadToolbar() override { calls << "toolbar"; }
    void InitArticlesTab() override
    {
        calls << "articles";
        show();
    }
    void showImageWindow() override { calls << "images"; }
    void showFirstStartPreferences() override { calls << "preferences"; }
};

// A machine with dial-up entries.
struct ListedDialUp : DialUp {
    QStringList entries;
    explicit ListedDialUp(QStringList names) : entries(std::move(names)) {}
    int entryCount() const override { return int(entries.size()); }
    QString entryName(int index) const override { return entries.value(index); }
    int dial(const QString&) override { return 1; }
    void hangUp() override {}
    QString errorText() const override { return {}; }
};

// One program in a temporary home with its preferences dialog.
struct Session {
    explicit Session(const QStringList& dialUpEntries = {}) : dialUp(dialUpEntries), t(dialUp)
    {
        t->startup.DialUpAvailable = !dialUpEntries.isEmpty();
    }
    ~Session() { delete form.data(); }

    UserForm& open(bool firstStart)
    {
        t->startup.FirstRun = firstStart ? 1 : 0;
        form = new UserForm(*t, dialUp, mainWindow);
        form->show();
        return *form;
    }
    template <class W>
    W* child(const char* name) const
    {
        W* widget = form->findChild<W*>(QLatin1String(name));
        if (!widget)
            qFatal("no %s in the preferences dialog", name);
        return widget;
    }
    QLineEdit* box(const char* name) const { return child<QLineEdit>(name); }
    void click(const char* button) const { child<QPushButton>(button)->click(); }

    // Settings as a user who saved the dialog before has them.
    void storeSavedSettings()
    {
        t.storeSetting("DataFileLoc", t.home.path());
        t.storeSetting("BinaryFileLoc", t.home.path());
        t.storeSetting("LastHost", "news.example.com");
    }

    QString stored(const QString& key) { return t->settings.value(key, QStringLiteral("<absent>")); }
    QByteArray settingsFile()
    {
        QFile file(t->paths.settingsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // What the keyring holds, read as a later run would.
    QString storedPassword()
    {
        Settings later(t->paths.settingsFile, t->paths.programFolder, t.credentials, t.prompter);
        return later.readPassword();
    }

    ListedDialUp dialUp;
    TestProgram t;
    FakeMainWindow mainWindow;
    QPointer<UserForm> form;
};

}  // namespace

class TestUserForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tolvane::testing::quietOffscreenNotes(); }
    void firstStartWritesDefaultsAndProposesFolders();
    void menuStartShowsTheStoredSettings();
    void okSavesEverythingAndReturnsToMain();
    void eachFailedCheckShowsItsMessageAndSavesNothing_data();
    void eachFailedCheckShowsItsMessageAndSavesNothing();
    void oneTrailingSeparatorIsRemovedOnSave_data();
    void oneTrailingSeparatorIsRemovedOnSave();
    void authorizationOffKeepsTheStoredCredentials();
    void emptiedNumbersAreSavedAsZero();
    void cancelHidesAndKeepsTheEdits();
    void cancelOnAFirstStartStartsWithoutPreferences();
    void withoutDialUpEntriesTheListIsDisabledAndNotSaved();
    void dialUpEntriesAreSortedAndTheStoredOneChosen();
    void changesEnableApply_data();
    void changesEnableApply();
    void authorizationEnablesTheCredentialFields();
    void tipsAppearAfterHalfASecondAndGoOverTheFrame_data();
    void tipsAppearAfterHalfASecondAndGoOverTheFrame();
    void portAndEncryptionAreShownAndSaved();
    void encryptionProposesItsUsualPort_data();
    void encryptionProposesItsUsualPort();
    void connectionCountIsShownAndSaved_data();
    void connectionCountIsShownAndSaved();
    void fillServerIsShownAndSaved();
    void fillConnectionCountIsKeptInItsRange();
    void everyControlGetsTheRoomItNeeds();
    void screenshots();
    void trustQuestionScreenshot();
};

void TestUserForm::firstStartWritesDefaultsAndProposesFolders()
{
    Session s;
    s.open(true);
    const QString folder = s.t->paths.programFolder;
    for (const char* name : {"Filters", "Binaries", "Data", "Articles"})
        QVERIFY2(QFileInfo(folder + u'/' + QLatin1String(name)).isDir(), name);
    for (const char* key : {"MultiSense", "CompareBin", "DecodeDelete", "AggressiveFlush", "AutoDecode"})
        QCOMPARE(s.stored(QLatin1String(key)), QStringLiteral("1"));
    QCOMPARE(s.stored("ShowThumbs"), QStringLiteral("0"));
    const QDateTime listRetrieved = Settings::toDateTime(s.stored("ListRetrieved"));
    QVERIFY(qAbs(listRetrieved.secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(s.stored("DataFileLoc"), QStringLiteral("<absent>"));  // still a first start until saved

    QCOMPARE(s.box("DataDir")->text(), folder + "/Data");
    QCOMPARE(s.box("BinaryDir")->text(), folder + "/Binaries");
    QCOMPARE(s.box("ArticleExpire")->text(), QStringLiteral("7"));
    QCOMPARE(s.box("LineMin")->text(), QStringLiteral("20"));
    QCOMPARE(s.box("DefaultNews")->text(), QString());
    for (const char* check : {"BinarySubFolder", "LogFile", "EnableSecurity"})
        QVERIFY2(!s.child<QCheckBox>(check)->isChecked(), check);
    QVERIFY(!s.child<QPushButton>("Apply")->isEnabled());
    QCOMPARE(s.form->windowTitle(), QStringLiteral("User Options"));
    QCOMPARE(s.box("Password")->echoMode(), QLineEdit::Password);
}

void TestUserForm::menuStartShowsTheStoredSettings()
{
    Session s;
    s.t.storeSetting("DataFileLoc", "/data");
    s.t.storeSetting("BinaryFileLoc", "/binaries");
    s.t.storeSetting("LastHost", "news.example.com");
    s.t.storeSetting("LineMinimum", "5");
    s.t.storeSetting("Authorization", "1");
    s.t.storeSetting("UserName", "reader");
    s.t->settings.savePassword("secret");
    s.t->settings.Password.clear();
    s.t.storeSetting("BinarySubFolder", "1");
    s.t.storeSetting("TraceLog", "0");
    s.open(false);

    QCOMPARE(s.box("DataDir")->text(), QStringLiteral("/data"));
    QCOMPARE(s.box("BinaryDir")->text(), QStringLiteral("/binaries"));
    QCOMPARE(s.box("DefaultNews")->text(), QStringLiteral("news.example.com"));
    QCOMPARE(s.box("LineMin")->text(), QStringLiteral("5"));
    QCOMPARE(s.box("ArticleExpire")->text(), QString());  // absent: the proposed "7" goes too
    QCOMPARE(s.box("UserName")->text(), QStringLiteral("reader"));
    QCOMPARE(s.box("Password")->text(), QStringLiteral("secret"));
    QVERIFY(s.child<QCheckBox>("EnableSecurity")->isChecked());
    QVERIFY(s.box("UserName")->isEnabled() && s.box("Password")->isEnabled());
    QVERIFY(s.child<QCheckBox>("BinarySubFolder")->isChecked());
    QVERIFY(!s.child<QCheckBox>("LogFile")->isChecked());
    QVERIFY(!s.child<QPushButton>("Apply")->isEnabled());
    // The in-memory copies are refreshed from the store.
    QCOMPARE(s.t->settings.DataFileLoc, QStringLiteral("/data"));
    QCOMPARE(s.t->settings.Password, QStringLiteral("secret"));
    QCOMPARE(s.t->settings.BinarySubFolder, QStringLiteral("1"));
}

void TestUserForm::okSavesEverythingAndReturnsToMain()
{
    Session s({"Office", "Home"});
    s.open(true);
    s.box("DefaultNews")->setText("news.example.com");
    s.child<QComboBox>("RASPhone")->setCurrentText("Home");
    s.child<QCheckBox>("EnableSecurity")->setChecked(true);
    s.box("UserName")->setText("reader");
    s.box("Password")->setText("pa55word");
    s.child<QCheckBox>("LogFile")->setChecked(true);
    s.child<QCheckBox>("BinarySubFolder")->setChecked(true);
    s.click("UpdateRegistry");

    const QString folder = s.t->paths.programFolder;
    const QList<std::pair<QString, QString>> expected{
        {"DataFileLoc", folder + "/Data"}, {"BinaryFileLoc", folder + "/Binaries"},
        {"LastHost", "news.example.com"},  {"Authorization", "1"},
        {"UserName", "reader"},            {"TraceLog", "1"},
        {"BinarySubFolder", "1"},          {"DialUpEntry", "Home"},
        {"LineMinimum", "20"},             {"ArticleExpire", "7"},
        {"Version", "1.0"}};
    for (const auto& [key, value] : expected)
        QCOMPARE(s.stored(key), value);
    QCOMPARE(s.storedPassword(), QStringLiteral("pa55word"));
    QVERIFY(!s.settingsFile().contains("pa55word"));
    QVERIFY(s.t.prompter.shown.isEmpty());

    // The saved settings are the program's now, and the start completed.
    QCOMPARE(s.t->settings.LastHost, QStringLiteral("news.example.com"));
    QCOMPARE(s.t->dialUp.DialUpEntry, QStringLiteral("Home"));
    QCOMPARE(s.t->startup.FirstRun, 0);
    QVERIFY(s.t->startup.StartupComplete);
    QVERIFY(s.mainWindow.calls.contains("articles"));
    QCOMPARE(s.mainWindow.calls.count("place"), 1);  // by the start-up, not by the save
    QVERIFY(s.mainWindow.isVisible());
    QVERIFY(!s.form->isVisible());
    QTRY_VERIFY(s.form.isNull());  // unloaded
}

// Each row starts from a valid first-start form and spoils one entry.
void TestUserForm::eachFailedCheckShowsItsMessageAndSavesNothing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("focusOnFilePaths");
    const QString noFolder = QStringLiteral(
        "The present version does not create new folders.  Either create the folder you specified as your %1, or "
        "enter the path to an existing directory.");
    QTest::newRow("no server") << "DefaultNews" << "" << "You must specify a default news server." << false;
    QTest::newRow("blank server") << "DefaultNews" << "   " << "You must specify a default news server." << false;
    QTest::newRow("no dial-up entry") << "RASPhone" << "" << "You must specify a default dial-up entry." << false;
    QTest::newRow("no data folder") << "DataDir" << "" << "You must specify a default data directory." << false;
    QTest::newRow("no binary folder") << "BinaryDir" << "" << "You must specify a default binary directory."
                                      << false;
    QTest::newRow("data folder missing") << "DataDir" << "<home>/missing"
                                         << noFolder.arg("Data Storage Directory") << true;
    QTest::newRow("data folder is a file") << "DataDir" << "<home>/a-file"
                                           << noFolder.arg("Data Storage Directory") << true;
    QTest::newRow("binary folder missing") << "BinaryDir" << "<home>/missing"
                                           << noFolder.arg("Binary Storage Directory") << true;
    QTest::newRow("no user name") << "UserName" << "" << "You must specify a User Name when security is enabled."
                                  << false;
    QTest::newRow("no password") << "Password" << "" << "You must specify a Password when security is enabled."
                                 << false;
}

void TestUserForm::eachFailedCheckShowsItsMessageAndSavesNothing()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(bool, focusOnFilePaths);

    Session s({"Office"});
    s.open(true);
    QFile aFile(s.t.home.filePath("a-file"));
    QVERIFY(aFile.open(QIODevice::WriteOnly));
    s.box("DefaultNews")->setText("news.example.com");
    s.child<QComboBox>("RASPhone")->setCurrentIndex(0);
    s.child<QCheckBox>("EnableSecurity")->setChecked(true);
    s.box("UserName")->setText("reader");
    s.box("Password")->setText("pa55word");
    if (box == "RASPhone")
        s.child<QComboBox>("RASPhone")->setCurrentIndex(-1);
    else
        s.box(box.toLatin1())->setText(QString(text).replace("<home>", s.t.home.path()));
    auto* tabs = s.child<QTabWidget>("SSTab1");
    tabs->setCurrentIndex(3);
    const QByteArray before = s.settingsFile();

    s.click("UpdateRegistry");

    QCOMPARE(s.t.prompter.shown.size(), 1);
    QCOMPARE(s.t.prompter.lastText(), message);
    QCOMPARE(s.t.prompter.shown.last().title, QStringLiteral("Tolvane"));
    QCOMPARE(s.settingsFile(), before);
    QCOMPARE(s.storedPassword(), QString());
    QVERIFY(s.form->isVisible());
    QVERIFY(s.mainWindow.calls.isEmpty());
    if (focusOnFilePaths) {
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("File Paths"));
        QCOMPARE(s.form->focusWidget(), s.box(box.toLatin1()));
    } else {
        QCOMPARE(tabs->currentIndex(), 3);
    }
}

void TestUserForm::oneTrailingSeparatorIsRemovedOnSave_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("slash") << "<data>/" << "<data>";
    QTest::newRow("none") << "<data>" << "<data>";
    QTest::newRow("only one of two") << "<data>//" << "<data>/";
    QTest::newRow("root stays root") << "/" << "/";
}

void TestUserForm::oneTrailingSeparatorIsRemovedOnSave()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    Session s;
    s.open(true);
    const QString data = s.t->paths.programFolder + "/Data";
    s.box("DefaultNews")->setText("news.example.com");
    s.box("DataDir")->setText(QString(typed).replace("<data>", data));
    s.box("BinaryDir")->setText(QString(typed).replace("<data>", data));
    s.click("Apply");
    QCOMPARE(s.stored("DataFileLoc"), QString(saved).replace("<data>", data));
    QCOMPARE(s.stored("BinaryFileLoc"), QString(saved).replace("<data>", data));
    QCOMPARE(s.box("DataDir")->text(), QString(typed).replace("<data>", data));  // the box keeps what was typed
}

void TestUserForm::authorizationOffKeepsTheStoredCredentials()
{
    Session s;
    s.storeSavedSettings();
    s.t.storeSetting("Authorization", "1");
    s.t.storeSetting("UserName", "reader");
    s.t->settings.savePassword("secret");
    s.open(false);
    s.child<QCheckBox>("EnableSecurity")->setChecked(false);
    s.box("UserName")->setText("someone else");
    s.box("Password")->setText("other");
    s.click("Apply");
    QCOMPARE(s.stored("Authorization"), QStringLiteral("0"));
    QCOMPARE(s.stored("UserName"), QStringLiteral("reader"));
    QCOMPARE(s.storedPassword(), QStringLiteral("secret"));
}

void TestUserForm::emptiedNumbersAreSavedAsZero()
{
    Session s;
    s.storeSavedSettings();
    s.t.storeSetting("ArticleExpire", "7");
    s.t.storeSetting("LineMinimum", "20");
    s.open(false);
    s.box("ArticleExpire")->clear();
    s.box("LineMin")->clear();
    s.click("Apply");
    QCOMPARE(s.stored("ArticleExpire"), QStringLiteral("0"));
    QCOMPARE(s.stored("LineMinimum"), QStringLiteral("0"));
    QCOMPARE(s.box("ArticleExpire")->text(), QStringLiteral("0"));
    QCOMPARE(s.box("LineMin")->text(), QStringLiteral("0"));
    QVERIFY(!s.child<QPushButton>("Apply")->isEnabled());
    QVERIFY(s.form->isVisible());  // Apply keeps the dialog open
    QVERIFY(!s.mainWindow.calls.contains("place"));  // the main window stays where the user put it
}

void TestUserForm::cancelHidesAndKeepsTheEdits()
{
    Session s;
    s.t.storeSetting("DataFileLoc", s.t.home.path());
    s.t.storeSetting("LastHost", "news.example.com");
    s.open(false);
    s.box("DefaultNews")->setText("news.elsewhere.org");
    const QByteArray before = s.settingsFile();
    s.click("Cancel");
    QVERIFY(!s.form->isVisible());
    QVERIFY(s.t.prompter.shown.isEmpty());
    QCOMPARE(s.settingsFile(), before);
    s.form->show();
    QCOMPARE(s.box("DefaultNews")->text(), QStringLiteral("news.elsewhere.org"));
}

void TestUserForm::cancelOnAFirstStartStartsWithoutPreferences()
{
    Session s;
    s.open(true);
    s.box("DefaultNews")->setText("news.example.com");
    QTest::keyClick(s.form.data(), Qt::Key_Escape);  // Escape is Cancel
    QVERIFY(s.t.prompter.shown.isEmpty());  // no question to quit
    QVERIFY(!s.form || !s.form->isVisible());
    QVERIFY(s.mainWindow.isVisible());
    QVERIFY(s.mainWindow.calls.contains("articles"));  // the program started
    QCOMPARE(s.t->startup.FirstRun, 0);
    QVERIFY2(s.t->status.currentStatus().contains("news server"), qPrintable(s.t->status.currentStatus()));
    // What was cancelled is not saved: the next start asks again.
    QCOMPARE(s.stored("LastHost"), QStringLiteral("<absent>"));
    QCOMPARE(s.stored("DataFileLoc"), QStringLiteral("<absent>"));

    // Preferences opened later propose the folders the program runs on, so that OK needs only the server.
    s.open(false);
    QCOMPARE(s.box("DataDir")->text(), s.t->settings.programFolder() + "/Data");
    QCOMPARE(s.box("BinaryDir")->text(), s.t->settings.programFolder() + "/Binaries");
    s.box("DefaultNews")->setText("news.example.com");
    s.click("UpdateRegistry");
    QCOMPARE(s.stored("DataFileLoc"), s.t->settings.programFolder() + "/Data");
    QCOMPARE(s.stored("LastHost"), QStringLiteral("news.example.com"));
    QCOMPARE(s.t->status.currentStatus(), QStringLiteral("Preferences saved."));
}

void TestUserForm::withoutDialUpEntriesTheListIsDisabledAndNotSaved()
{
    Session s;
    s.open(true);
    QVERIFY(!s.child<QComboBox>("RASPhone")->isEnabled());
    // Nothing about dial-up where none is set up, nor another system's path names.
    s.child<QTabWidget>("SSTab1")->setCurrentIndex(0);
    QVERIFY(!s.child<QComboBox>("RASPhone")->isVisible());
    QVERIFY(!s.child<QLabel>("Label6")->isVisible());
    for (const QLabel* label : s.form->findChildren<QLabel*>())
        QVERIFY2(!label->text().contains("UNC"), qPrintable(label->text()));
    s.box("DefaultNews")->setText("news.example.com");
    s.click("UpdateRegistry");
    QVERIFY(s.t.prompter.shown.isEmpty());
    QCOMPARE(s.stored("LastHost"), QStringLiteral("news.example.com"));
    QCOMPARE(s.stored("DialUpEntry"), QStringLiteral("<absent>"));
}

void TestUserForm::dialUpEntriesAreSortedAndTheStoredOneChosen()
{
    Session s({"Office", "home", "Cabin"});
    s.t.storeSetting("DataFileLoc", s.t.home.path());
    s.t.storeSetting("DialUpEntry", "Office");
    s.open(false);
    auto* list = s.child<QComboBox>("RASPhone");
    QVERIFY(list->isEnabled());
    s.child<QTabWidget>("SSTab1")->setCurrentIndex(0);
    QVERIFY(list->isVisible());
    QVERIFY(s.child<QLabel>("Label6")->isVisible());
    QVERIFY(!list->isEditable());
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    QCOMPARE(items, (QStringList{"Cabin", "home", "Office"}));
    QCOMPARE(list->currentText(), QStringLiteral("Office"));

    Session unknown({"Office"});
    unknown.t.storeSetting("DataFileLoc", unknown.t.home.path());
    unknown.t.storeSetting("DialUpEntry", "office");  // names must match exactly
    unknown.open(false);
    QCOMPARE(unknown.child<QComboBox>("RASPhone")->currentIndex(), -1);
}

void TestUserForm::changesEnableApply_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("enables");
    for (const char* box : {"DefaultNews", "DataDir", "BinaryDir", "ArticleExpire", "LineMin", "UserName", "Password"})
        QTest::newRow(box) << box << true;
    QTest::newRow("RASPhone") << "RASPhone" << true;
    QTest::newRow("LogFile") << "LogFile" << true;
    QTest::newRow("EnableSecurity") << "EnableSecurity" << true;
    QTest::newRow("BinarySubFolder") << "BinarySubFolder" << false;
    QTest::newRow("ServerPort") << "ServerPort" << true;
    QTest::newRow("Connections") << "Connections" << true;
    QTest::newRow("Encryption") << "Encryption" << true;
}

void TestUserForm::changesEnableApply()
{
    QFETCH(QString, control);
    QFETCH(bool, enables);
    Session s({"Office", "Home"});
    s.open(true);
    QObject* widget = s.form->findChild<QObject*>(control);
    QVERIFY(widget);
    if (auto* box = qobject_cast<QLineEdit*>(widget))
        box->setText("1");
    else if (auto* port = qobject_cast<QSpinBox*>(widget))
        port->setValue(8119);
    else if (auto* list = qobject_cast<QComboBox*>(widget))
        list->setCurrentIndex(1);
    else
        qobject_cast<QCheckBox*>(widget)->click();
    QCOMPARE(s.child<QPushButton>("Apply")->isEnabled(), enables);
}

void TestUserForm::authorizationEnablesTheCredentialFields()
{
    Session s;
    s.open(true);
    auto* security = s.child<QCheckBox>("EnableSecurity");
    const QList<QWidget*> fields{s.child<QLabel>("lblUser"), s.child<QLabel>("lblPassword"), s.box("UserName"),
                                 s.box("Password")};
    for (bool on : {false, true, false}) {
        security->setChecked(on);
        for (QWidget* field : fields)
            QVERIFY2(field->isEnabled() == on, qPrintable(field->objectName()));
    }
}

void TestUserForm::tipsAppearAfterHalfASecondAndGoOverTheFrame_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("opening");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::newRow("DefaultNews") << "DefaultNews" << 0 << "Enter the network address" << 2200 << 2200;
    QTest::newRow("Label3") << "Label3" << 0 << "Enter the network address" << 2200 << 2200;
    QTest::newRow("Label6") << "Label6" << 0 << "If you use Dial-up Networking" << 2600 << 2200;
    QTest::newRow("Label4") << "Label4" << 1 << "Tolvane will use this folder to store binary" << 3000 << 2200;
    QTest::newRow("LineMin") << "LineMin" << 2 << "Any articles that are less" << 2500 << 2200;
    QTest::newRow("LogFile") << "LogFile" << 2 << "If you select this option, Tolvane will generate" << 3600 << 2200;
    QTest::newRow("ServerPort") << "ServerPort" << 0 << "Enter the port your news server" << 2400 << 2200;
    QTest::newRow("ServerPort text") << "ServerPort/text" << 0 << "Enter the port your news server" << 2400 << 2200;
    QTest::newRow("Label8") << "Label8" << 0 << "Choose how Tolvane protects" << 2500 << 2200;
    QTest::newRow("Connections text") << "Connections/text" << 0 << "How many connections" << 2400 << 2200;
    QTest::newRow("Label9") << "Label9" << 0 << "How many connections" << 2400 << 2200;
}

void TestUserForm::tipsAppearAfterHalfASecondAndGoOverTheFrame()
{
    QFETCH(QString, control);
    QFETCH(int, tab);
    QFETCH(QString, opening);
    QFETCH(int, top);
    QFETCH(int, left);
    Session s;
    s.open(true);
    s.child<QTabWidget>("SSTab1")->setCurrentIndex(tab);
    auto* tip = s.child<QLabel>("txtToolTip");
    auto* tipBox = s.form->findChild<TipBox*>();
    QVERIFY(tipBox);
    QTimer* timer = &tipBox->timer();
    const auto moveOver = [](QWidget* widget) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    };

    QWidget* over = s.form->findChild<QWidget*>(control.section(u'/', 0, 0));
    QVERIFY(over);
    if (control.endsWith("/text"))  // the text part of a spin box, where the pointer really is
        over = over->findChild<QLineEdit*>();
    moveOver(over);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 500);
    QVERIFY(!tip->isVisible());
    QTRY_VERIFY(tip->isVisible());
    QVERIFY(tip->text().startsWith(opening));
    QCOMPARE(tip->pos(), LayoutUnits::of(s.form.data()).pixelPoint(left, top));

    moveOver(s.child<QWidget>("BinarySubFolder"));  // a control without a tip leaves it alone
    QVERIFY(tip->isVisible());
    auto* frame = s.child<QTabWidget>("SSTab1")->currentWidget()->findChild<QGroupBox*>();
    moveOver(frame);
    QVERIFY(!tip->isVisible());
    QVERIFY(!timer->isActive());
}

void TestUserForm::portAndEncryptionAreShownAndSaved()
{
    {
        Session s;
        s.open(true);  // a first start proposes the plain port
        QCOMPARE(s.child<QSpinBox>("ServerPort")->value(), 119);
        QCOMPARE(s.child<QComboBox>("Encryption")->currentIndex(), 0);
        s.box("DefaultNews")->setText("news.example.com");
        s.click("Apply");
        QCOMPARE(s.stored("NNTPPort"), QStringLiteral("119"));
        QCOMPARE(s.stored("NNTPEncryption"), QStringLiteral("none"));
    }
    Session s;
    s.storeSavedSettings();
    s.t.storeSetting("NNTPPort", "40000");  // beyond the 16-bit signed range, a port all the same
    s.t.storeSetting("NNTPEncryption", "starttls");
    s.open(false);
    auto* port = s.child<QSpinBox>("ServerPort");
    auto* encryption = s.child<QComboBox>("Encryption");
    QCOMPARE(port->value(), 40000);
    QCOMPARE(encryption->currentText(), QStringLiteral("STARTTLS"));
    QVERIFY(!s.child<QPushButton>("Apply")->isEnabled());
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(port->maximum(), 65535);

    encryption->setCurrentIndex(1);
    QCOMPARE(port->value(), 40000);  // a port of the user's own stays
    s.click("Apply");
    QCOMPARE(s.stored("NNTPPort"), QStringLiteral("40000"));
    QCOMPARE(s.stored("NNTPEncryption"), QStringLiteral("tls"));
    QCOMPARE(s.t->settings.NNTPPort, quint16(40000));  // the program's now
    QCOMPARE(s.t->settings.NNTPEncryption, Encryption::Tls);
}

void TestUserForm::encryptionProposesItsUsualPort_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("proposed");
    // Choices: 0 none, 1 NNTPS, 2 STARTTLS.
    QTest::newRow("none to NNTPS") << 119 << 0 << 1 << 563;
    QTest::newRow("NNTPS to none") << 563 << 1 << 0 << 119;
    QTest::newRow("NNTPS to STARTTLS") << 563 << 1 << 2 << 119;
    QTest::newRow("STARTTLS to NNTPS") << 119 << 2 << 1 << 563;
    QTest::newRow("none to STARTTLS") << 119 << 0 << 2 << 119;
    QTest::newRow("own port kept") << 8119 << 0 << 1 << 8119;
    QTest::newRow("own port kept back") << 8563 << 1 << 0 << 8563;
}

void TestUserForm::encryptionProposesItsUsualPort()
{
    QFETCH(int, shown);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, proposed);
    Session s;
    s.open(true);
    auto* port = s.child<QSpinBox>("ServerPort");
    auto* encryption = s.child<QComboBox>("Encryption");
    encryption->setCurrentIndex(from);
    port->setValue(shown);
    encryption->setCurrentIndex(to);
    QCOMPARE(port->value(), proposed);
}

void TestUserForm::connectionCountIsShownAndSaved_data()
{
    QTest::addColumn<QString>("stored");  // empty: the key is absent
    QTest::addColumn<int>("shown");
    QTest::newRow("absent") << "" << 4;
    QTest::newRow("stored") << "12" << 12;
    QTest::newRow("too many") << "999" << 50;
    QTest::newRow("none") << "0" << 4;
}

void TestUserForm::connectionCountIsShownAndSaved()
{
    QFETCH(QString, stored);
    QFETCH(int, shown);
    Session s;
    s.storeSavedSettings();
    if (!stored.isEmpty())
        s.t.storeSetting("Connections", stored);
    s.open(false);
    auto* connections = s.child<QSpinBox>("Connections");
    QCOMPARE(connections->value(), shown);
    QCOMPARE(connections->minimum(), 1);
    QCOMPARE(connections->maximum(), 50);
    QVERIFY(!s.child<QPushButton>("Apply")->isEnabled());

    connections->setValue(7);
    s.click("Apply");
    QCOMPARE(s.stored("Connections"), QStringLiteral("7"));
    QCOMPARE(s.t->settings.Connections, 7);  // the program's now
}

// The fill server's group on the Network tab: none at first; what is entered
// is stored, its password in the keyring alone, and the program uses it.
void TestUserForm::fillServerIsShownAndSaved()
{
    Session s;
    s.storeSavedSettings();
    s.open(false);
    QVERIFY(s.box("FillHost")->text().isEmpty());
    QCOMPARE(s.child<QSpinBox>("FillPort")->value(), 119);
    QCOMPARE(s.child<QSpinBox>("FillConnections")->value(), 2);
    QCOMPARE(s.child<QComboBox>("FillEncryption")->currentIndex(), 0);
    QVERIFY(!ServerLogin::fillFrom(s.t->settings));

    s.box("FillHost")->setText(" fill.example.net ");
    s.child<QComboBox>("FillEncryption")->setCurrentIndex(1);  // NNTPS: its usual port follows
    QCOMPARE(s.child<QSpinBox>("FillPort")->value(), 563);
    s.child<QSpinBox>("FillConnections")->setValue(7);
    s.box("FillUser")->setText("filler");
    s.box("FillPassword")->setText("fill-secret");
    QVERIFY(s.child<QPushButton>("Apply")->isEnabled());
    s.click("Apply");
    QCOMPARE(s.stored("FillHost"), QStringLiteral("fill.example.net"));
    QCOMPARE(s.stored("FillPort"), QStringLiteral("563"));
    QCOMPARE(s.stored("FillEncryption"), QStringLiteral("tls"));
    QCOMPARE(s.stored("FillConnections"), QStringLiteral("7"));
    QCOMPARE(s.stored("FillUser"), QStringLiteral("filler"));
    QVERIFY(!s.settingsFile().contains("fill-secret"));
    Settings later(s.t->paths.settingsFile, s.t->paths.programFolder, s.t.credentials, s.t.prompter);
    QCOMPARE(later.readFillPassword(), QStringLiteral("fill-secret"));
    QCOMPARE(s.storedPassword(), QString());  // the news server's own is another

    const std::optional<ServerLogin> fill = ServerLogin::fillFrom(s.t->settings);  // the program's now
    QVERIFY(fill);
    QCOMPARE(fill->host, QStringLiteral("fill.example.net"));
    QCOMPARE(fill->port, quint16(563));
    QCOMPARE(fill->encryption, Encryption::Tls);
    QVERIFY(fill->authorize);
    QCOMPARE(fill->userName, QStringLiteral("filler"));
    QCOMPARE(fill->password, QStringLiteral("fill-secret"));
    QCOMPARE(s.t->settings.FillConnections, 7);

    delete s.form.data();
    s.open(false);  // shown again as stored
    QCOMPARE(s.box("FillHost")->text(), QStringLiteral("fill.example.net"));
    QCOMPARE(s.child<QSpinBox>("FillPort")->value(), 563);
    QCOMPARE(s.child<QComboBox>("FillEncryption")->currentIndex(), 1);
    QCOMPARE(s.box("FillPassword")->text(), QStringLiteral("fill-secret"));
    QVERIFY(!s.child<QPushButton>("Apply")->isEnabled());

    // Without a user name the password is not kept in the keyring either.
    s.box("FillUser")->clear();
    s.click("Apply");
    QCOMPARE(later.readFillPassword(), QString());
}

void TestUserForm::fillConnectionCountIsKeptInItsRange()
{
    const std::pair<const char*, int> cases[] = {{nullptr, 2}, {"12", 12}, {"999", 50}, {"0", 2}, {"x", 2}};
    for (const auto& [stored, shown] : cases) {
        Session s;
        s.storeSavedSettings();
        if (stored)
            s.t.storeSetting("FillConnections", stored);
        s.open(false);
        auto* connections = s.child<QSpinBox>("FillConnections");
        QCOMPARE(connections->value(), shown);
        QCOMPARE(connections->minimum(), 1);
        QCOMPARE(connections->maximum(), 50);
        s.t->settings.loadSettings(s.t->errors, s.t->options, [](const QRect&) {});
        QCOMPARE(s.t->settings.FillConnections, shown);
    }
}

void TestUserForm::everyControlGetsTheRoomItNeeds()
{
    Session s;
    s.open(true);
    auto* tabs = s.child<QTabWidget>("SSTab1");
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        for (QGroupBox* frame : tabs->currentWidget()->findChildren<QGroupBox*>())
            for (QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                QVERIFY2(control->width() >= control->minimumSizeHint().width(),
                         qPrintable(QStringLiteral("%1 is %2 wide, needs %3")
                                        .arg(control->objectName())
                                        .arg(control->width())
                                        .arg(control->minimumSizeHint().width())));
    }
}

// Pictures of the four tabs for the documentation, when the test run collects them.
void TestUserForm::screenshots()
{
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("TOLVANE_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));
    Session s({"Home", "Office"});
    s.open(true);
    s.box("DefaultNews")->setText("news.example.com");
    s.child<QComboBox>("RASPhone")->setCurrentText("Home");
    s.child<QCheckBox>("EnableSecurity")->setChecked(true);
    s.box("UserName")->setText("reader");
    s.box("Password")->setText("password");
    s.child<QComboBox>("Encryption")->setCurrentIndex(1);  // NNTPS, on its port 563
    s.box("FillHost")->setText("fill.example.net");
    s.box("FillUser")->setText("filler");
    s.box("FillPassword")->setText("password");
    auto* tabs = s.child<QTabWidget>("SSTab1");
    const QStringList names{"network", "paths", "advanced", "security"};
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        const QImage picture = s.form->grab().toImage();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(folder + "/preferences-" + names[tab] + ".png"));
    }
}

// The question the connection asks about a certificate that fails, as the
// user sees it, for the documentation.
void TestUserForm::trustQuestionScreenshot()
{
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("TOLVANE_SCREENSHOTS names no folder");
    QTemporaryDir made;
    QProcess openssl;
    openssl.setWorkingDirectory(made.path());
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                              "-keyout", "key.pem", "-out", "cert.pem", "-days", "365", "-subj",
                              "/CN=news.example.com/O=Example News", "-addext", "subjectAltName=DNS:news.example.com"});
    QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    const QSslCertificate certificate = QSslCertificate::fromPath(made.filePath("cert.pem")).value(0);
    QVERIFY(!certificate.isNull());
    const QList<QSslError> errors{QSslError(QSslError::SelfSignedCertificate, certificate),
                                  QSslError(QSslError::HostNameMismatch, certificate)};
    const QString server = CertificateTrust::server("news.provider.net", 563);

    QImage picture;
    QTimer::singleShot(300, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        picture = box->grab().toImage();
        box->button(QMessageBox::No)->click();
    });
    QtPrompter prompter;
    const auto answer = prompter.question(CertificateTrust::question(server, certificate, errors, {}),
                                          CertificateTrust::title(false), Prompter::Buttons::YesNo,
                                          Prompter::Icon::Exclamation, Prompter::Answer::No);
    QCOMPARE(answer, Prompter::Answer::No);
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(folder + "/trust-question.png"));
}

QTEST_MAIN(TestUserForm)
#include "test_userform.moc"
