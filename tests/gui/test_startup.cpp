#include "gui/support/MainFormFixture.h"
#include "support/TestProgram.h"
#include "ui/Application.h"
#include "ui/HelpViewer.h"
#include "ui/MainForm.h"
#include "ui/QtPrompter.h"
#include "ui/SplashForm.h"
#include "ui/UserForm.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

const QList<QByteArray> AllFormats{"bmp", "jpeg", "pcx", "png", "tiff"};
const QString TutorialQuestion =
    QStringLiteral("Would you like to go through a Step-by-step Tutorial on using Tolvane?");

// A run of the program in a temporary home.
struct Run {
    explicit Run(QList<QByteArray> formats = AllFormats) : app(*t, t.noDialUp, std::move(formats)) {}

    void start(std::initializer_list<Prompter::Answer> answers = {})
    {
        t.prompter.answers = answers;
        app.start();
    }
    QPushButton* splashButton() { return app.splash().findChild<QPushButton*>(QStringLiteral("Load")); }
    QString splashText(const char* label)
    {
        return app.splash().findChild<QLabel*>(QLatin1String(label))->text();
    }
    QLineEdit* preference(const char* box) { return app.preferences()->findChild<QLineEdit*>(QLatin1String(box)); }
    void clickPreference(const char* button)
    {
        app.preferences()->findChild<QPushButton*>(QLatin1String(button))->click();
    }
    bool exists(const QString& name) { return QFileInfo::exists(t->paths.programFolder + u'/' + name); }
    bool anyDatabaseExists()
    {
        return exists("GROUPS.MDB") || exists("ARTICLES.MDB") || exists("BINARIES.MDB");
    }
    QString helpPage() { return app.help()->browser().source().toString(); }

    TestProgram t;
    Application app;
    QSignalSpy quit{&app, &Application::quitRequested};
};

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tolvane::testing::quietOffscreenNotes(); }
    void aMissingImageFormatStopsTheStartUntouched();
    void theTutorialIsOfferedOnce();
    void anUnwritableSettingsFileStillOffersTheTutorial();
    void yesToTheTutorialStartsAndOpensIt();
    void firstStartEndToEnd();
    void cancelOnTheFirstStartStartsWithoutPreferences();
    void aLaterStartGoesStraightToTheMainWindow();
    void preferencesFromTheMenuKeepCancelledEdits();
    void aboutBoxAndHelpFromTheMenu();
    void promptsHaveTheirTitleAndDefaults();
};

void TestStartup::aMissingImageFormatStopsTheStartUntouched()
{
    Run run({"bmp", "jpeg", "pcx", "png"});
    run.start();
    QVERIFY(run.app.splash().isVisible());
    QCOMPARE(run.splashText("Label1"), QStringLiteral("Error starting Tolvane!"));
    QVERIFY(run.splashText("Label4").contains("qt6-image-formats-plugins"));
    QCOMPARE(run.splashButton()->text(), QStringLiteral("Exit Tolvane"));
    QVERIFY(run.t.prompter.shown.isEmpty());
    QVERIFY(!run.app.mainWindow());

    run.splashButton()->click();
    QCOMPARE(run.quit.size(), 1);
    QVERIFY(!run.app.mainWindow());
    QVERIFY(!QFileInfo::exists(run.t->paths.settingsFile));
    QVERIFY(!run.anyDatabaseExists());
}

void TestStartup::theTutorialIsOfferedOnce()
{
    Run run;
    run.start({Prompter::Answer::No});
    QCOMPARE(run.t.prompter.shown.size(), 1);
    QCOMPARE(run.t.prompter.lastText(), TutorialQuestion);
    QCOMPARE(run.t.prompter.shown.last().title, QStringLiteral("Tolvane Tutorial"));
    QCOMPARE(run.t->settings.value("TutorialOffered"), QStringLiteral("1"));
    // No: the start-up window waits for its button.
    QVERIFY(run.app.splash().isVisible());
    QCOMPARE(run.splashButton()->text(), QStringLiteral("Start Tolvane..."));
    QVERIFY(!run.app.mainWindow());
    QVERIFY(!run.app.help());

    Application again(*run.t, run.t.noDialUp, AllFormats);
    again.start();
    QCOMPARE(run.t.prompter.shown.size(), 1);
    QCOMPARE(again.splash().findChild<QPushButton*>("Load")->text(), QStringLiteral("Starting..."));
    QVERIFY(again.mainWindow());
}

void TestStartup::anUnwritableSettingsFileStillOffersTheTutorial()
{
    Run run;
    QVERIFY(QDir().mkpath(run.t->paths.settingsFile));  // a folder where the file should be
    run.start({Prompter::Answer::No});
    QCOMPARE(run.t.prompter.lastText(), TutorialQuestion);
    QVERIFY(run.app.splash().isVisible());
    QCOMPARE(run.splashButton()->text(), QStringLiteral("Start Tolvane..."));
}

void TestStartup::yesToTheTutorialStartsAndOpensIt()
{
    Run run;
    run.start({Prompter::Answer::Yes});
    QVERIFY(run.app.preferences() && run.app.preferences()->isVisible());  // a first start: preferences first
    QVERIFY(!run.app.splash().isVisible());
    // The test screen has no room beside the preferences: the tutorial waits for them, never covers them.
    QVERIFY(run.app.help() && !run.app.help()->isVisible());
    run.app.preferences()->hide();
    emit run.app.preferences()->finished(QDialog::Accepted);
    QVERIFY(run.app.help()->isVisible());
    QCOMPARE(run.helpPage(), QStringLiteral("qrc:/help/tutorial.html"));
    QVERIFY(!run.app.help()->browser().toPlainText().isEmpty());
}

void TestStartup::firstStartEndToEnd()
{
    Run run;
    run.start({Prompter::Answer::No});
    QCOMPARE(run.t.prompter.lastText(), TutorialQuestion);
    run.splashButton()->click();

    QVERIFY(!run.app.splash().isVisible());
    QVERIFY(run.app.mainWindow() && !run.app.mainWindow()->isVisible());
    QVERIFY(run.app.preferences() && run.app.preferences()->isVisible());
    QCOMPARE(run.t->startup.FirstRun, 1);
    QVERIFY(!run.anyDatabaseExists());

    run.clickPreference("UpdateRegistry");
    QCOMPARE(run.t.prompter.lastText(), QStringLiteral("You must specify a default news server."));
    QVERIFY(!run.t->settings.contains("DataFileLoc"));
    QVERIFY(!run.t->settings.contains("LastHost"));
    QVERIFY(!run.anyDatabaseExists());
    QVERIFY(run.app.preferences()->isVisible());

    run.preference("DefaultNews")->setText("news.example.com");
    run.clickPreference("UpdateRegistry");
    for (const char* file : {"GROUPS.MDB", "ARTICLES.MDB", "BINARIES.MDB", "Filters", "Binaries", "Data", "Articles"})
        QVERIFY2(run.exists(QLatin1String(file)), file);
    MainForm* window = run.app.mainWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(window->findChild<QTabWidget*>("SSTab1")->currentIndex(), 0);  // the Articles tab
    QVERIFY(run.t->startup.StartupComplete);
    QCOMPARE(run.t->startup.FirstRun, 0);
    QCOMPARE(run.t->settings.value("LastHost"), QStringLiteral("news.example.com"));
    QTRY_VERIFY(!run.app.preferences());  // unloaded after OK
    QCOMPARE(run.quit.size(), 0);
}

void TestStartup::cancelOnTheFirstStartStartsWithoutPreferences()
{
    Run run;
    run.start({Prompter::Answer::No});
    run.splashButton()->click();
    const qsizetype asked = run.t.prompter.shown.size();
    run.clickPreference("Cancel");
    QCOMPARE(run.t.prompter.shown.size(), asked);  // no question to quit
    QCOMPARE(run.quit.size(), 0);
    QVERIFY(run.app.mainWindow() && run.app.mainWindow()->isVisible());
    QVERIFY(run.t->startup.StartupComplete);
    QVERIFY(run.exists("GROUPS.MDB"));
    QVERIFY(run.t->status.currentStatus().contains("news server"));
    QVERIFY(!run.t->settings.contains("DataFileLoc"));  // asked for again at the next start
}

void TestStartup::aLaterStartGoesStraightToTheMainWindow()
{
    Run run;
    run.t.storeSetting("TutorialOffered", "1");
    run.t.storeSetting("DataFileLoc", run.t.home.path());
    run.t.storeSetting("ShowThumbs", "0");
    run.start();
    QVERIFY(run.t.prompter.shown.isEmpty());
    QVERIFY(run.app.mainWindow() && run.app.mainWindow()->isVisible());
    QVERIFY(!run.app.splash().isVisible());
    QVERIFY(!run.app.preferences());
    QVERIFY(run.t->startup.StartupComplete);
    QVERIFY(run.exists("GROUPS.MDB"));
}

void TestStartup::preferencesFromTheMenuKeepCancelledEdits()
{
    Run run;
    run.t.storeSetting("TutorialOffered", "1");
    run.t.storeSetting("DataFileLoc", run.t.home.path());
    run.t.storeSetting("BinaryFileLoc", run.t.home.path());
    run.t.storeSetting("LastHost", "news.example.com");
    run.start();
    run.app.mainWindow()->runCommand("Customize");
    UserForm* dialog = run.app.preferences();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(run.preference("DefaultNews")->text(), QStringLiteral("news.example.com"));
    run.preference("DefaultNews")->setText("news.elsewhere.org");
    run.clickPreference("Cancel");
    QVERIFY(!dialog->isVisible());
    QCOMPARE(run.quit.size(), 0);

    run.app.mainWindow()->runCommand("Customize");
    QCOMPARE(run.app.preferences(), dialog);
    QCOMPARE(run.preference("DefaultNews")->text(), QStringLiteral("news.elsewhere.org"));
    QCOMPARE(run.t->settings.value("LastHost"), QStringLiteral("news.example.com"));

    run.clickPreference("UpdateRegistry");  // OK: the next opening reads the settings anew
    QCOMPARE(run.t->settings.value("LastHost"), QStringLiteral("news.elsewhere.org"));
    QTRY_VERIFY(!run.app.preferences());
    QVERIFY(run.app.mainWindow()->isVisible());
    run.t.storeSetting("LastHost", "news.third.net");
    run.app.mainWindow()->runCommand("Customize");
    QVERIFY(run.app.preferences() != nullptr);
    QCOMPARE(run.preference("DefaultNews")->text(), QStringLiteral("news.third.net"));
}

void TestStartup::aboutBoxAndHelpFromTheMenu()
{
    Run run;
    run.t.storeSetting("TutorialOffered", "1");
    run.t.storeSetting("DataFileLoc", run.t.home.path());
    run.start();
    MainForm& window = *run.app.mainWindow();

    window.runCommand("mnuAbout");
    QVERIFY(run.app.splash().isVisible());
    QCOMPARE(run.splashButton()->text(), QStringLiteral("OK"));
    QVERIFY(!run.app.splash().findChild<QLabel*>("Loading")->isVisible());
    run.splashButton()->click();
    QVERIFY(!run.app.splash().isVisible());
    QCOMPARE(run.quit.size(), 0);

    window.runCommand("mnuHelp");
    QVERIFY(run.app.help()->isVisible());
    QCOMPARE(run.helpPage(), QStringLiteral("qrc:/help/index.html"));
    window.runCommand("mnu_tutorial");
    QCOMPARE(run.helpPage(), QStringLiteral("qrc:/help/tutorial.html"));
    run.app.help()->browser().backward();
    QCOMPARE(run.helpPage(), QStringLiteral("qrc:/help/index.html"));
}

// Answers whichever message box opens next, once it is up.
void answerNextBox(std::function<void(QMessageBox&)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        answer(*box);
    });
}

void TestStartup::promptsHaveTheirTitleAndDefaults()
{
    QtPrompter prompter;
    QString title;
    QMessageBox::Icon icon{};
    answerNextBox([&](QMessageBox& box) {
        title = box.windowTitle();
        icon = box.icon();
        box.defaultButton()->click();
    });
    prompter.message("Something happened.", QString(), Prompter::Icon::Exclamation);
    QCOMPARE(title, QStringLiteral("Tolvane"));
    QCOMPARE(icon, QMessageBox::Warning);

    QString defaultText;
    answerNextBox([&](QMessageBox& box) {
        title = box.windowTitle();
        defaultText = box.defaultButton()->text();
        QTest::keyClick(&box, Qt::Key_Return);
    });
    auto answer = prompter.question("Go on?", "Connection Still Active", Prompter::Buttons::YesNo,
                                    Prompter::Icon::Question, Prompter::Answer::No);
    QCOMPARE(title, QStringLiteral("Connection Still Active"));
    QCOMPARE(defaultText.remove(u'&'), QStringLiteral("No"));
    QCOMPARE(answer, Prompter::Answer::No);

    answerNextBox([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    answer = prompter.question("Go on?", QString(), Prompter::Buttons::OkCancel, Prompter::Icon::None,
                               Prompter::Answer::Ok);
    QCOMPARE(answer, Prompter::Answer::Cancel);
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
