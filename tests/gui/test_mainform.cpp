#include "gui/support/MainFormFixture.h"
#include "support/ArticleRows.h"
#include "support/OnlineBed.h"
#include "support/ScriptedNntpServer.h"
#include "ui/ArticlesTab.h"
#include "ui/LayoutUnits.h"
#include "ui/StatusPanel.h"
#include "ui/TipBox.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

// The menu tree as lines: a dash per level, the name, then the caption or "sep".
void describe(const QMenu& menu, int depth, QStringList& lines)
{
    const QString indent(depth, u'-');
    lines.append(indent + menu.objectName() + u' ' + menu.title());
    for (const QAction* item : menu.actions()) {
        if (item->menu())
            describe(*item->menu(), depth + 1, lines);
        else
            lines.append(indent + u'-' + item->objectName() + u' '
                         + (item->isSeparator() ? QStringLiteral("sep") : item->text()));
    }
}

QStringList visibleToolbarKeys(const MainForm& form)
{
    QStringList keys;
    for (const QAction* entry : form.findChild<QToolBar*>(QStringLiteral("Toolbar1"))->actions())
        if (entry->isVisible())
            keys.append(entry->objectName());
    return keys;
}

// Hidden actions count as disabled in Qt; only the shown ones say something.
QStringList disabledCommands(const MainForm& form)
{
    QStringList names;
    for (const QAction* item : form.findChildren<QAction*>())
        if (!item->objectName().isEmpty() && item->isVisible() && !item->isEnabled())
            names.append(item->objectName());
    names.sort();
    return names;
}

QColor centreColour(QWidget* widget)
{
    const QImage picture = widget->grab().toImage();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// Runs `act` inside the application's event loop and gives the code the
// program ended with, or StillRunning when it went on.
constexpr int StillRunning = 99;
int exitCodeAfter(const std::function<void()>& act)
{
    QTimer keepGoing;
    keepGoing.setSingleShot(true);
    QObject::connect(&keepGoing, &QTimer::timeout, [] { QCoreApplication::exit(StillRunning); });
    keepGoing.start(300);
    QTimer::singleShot(0, act);
    return QCoreApplication::exec();
}

}  // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void menuTree();
    void toolbar();
    void tabsSwitchMenusAndToolbar();
    void onlineCommandsFollowTheStatusModel();
    void stopRunsOnlyOnceEnabled();
    void everyMenuItemAndToolbarKeyRunsAProcedure();
    void commandWithoutProcedureIsAFailure();
    void articlesTabContextMenus();
    void geometryIsRestoredAndSavedInLayoutUnits();
    void minimisedOrMovedSavesNothing();
    void resizeOnNewsgroupsTabEntersNoTab();
    void tipBoxSizes_data();
    void tipBoxSizes();
    void tipBoxPlaceAndTimer();
    void animation();
    void statusBarShowsTheModel();
    void statusLineIsTheLatestTextOnEitherTab();
    void headerRetrievalFromTheNewsgroupsTabEndsWithItsOutcome();
    void clearInfoAndArticleCount();
    void optionsToggleAndStore();
    void optionSwitchesRunTheirCleanUps();
    void helpAndAboutCommands();
    void anAddressNoProgramOpensIsShownToCopy();
    void firstStartAsksForPreferences();
    void selectiveRetrievalDialogIsModeless();
    void closingAndExit();
    void nzbFilesOpenFromTheMenuAndByADropAndSave();

public:
    // Addresses handed to the desktop, recorded instead of opened.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

void TestMainForm::initTestCase()
{
    quietOffscreenNotes();
    MainFormFixture f;
    QCOMPARE(f.form.logicalDpiX(), 96);  // 15 layout units to the pixel below
}

void TestMainForm::menuTree()
{
    MainFormFixture f;
    QStringList lines;
    for (const QAction* top : f.form.menuBar()->actions())
        describe(*top->menu(), 0, lines);
    for (const char* popup : {"mnuPopFilter", "mnuPopFlags", "mnuPopUnsub", "mnuPopSub"})
        describe(*f.child<QMenu>(QString::fromLatin1(popup)), 0, lines);

    const QStringList expected{
        "FileMenu &File", "-mnuOpenFilter &Open Filter...", "-SepBar5 sep", "-mnuSaveFilter &Save Filter...",
        "-SepBarNzb sep", "-mnuOpenNzb Open &NZB...", "-SepBar22 sep", "-mnuExit E&xit",
        "OnlineMenu &Online", "-mnuNewHeaders Retrieve All New &Headers",
        "-mnuSelHdrRetrieve Retrieve &Some New Headers", "-sepbar101 sep",
        "-mnuBinary &Binary Retrieval Processes", "--mnuRetrieveArticles Retrieve All &Flagged Articles",
        "--mnuRetrieveSelArticles Retrieve Only &Selected Articles", "-mnuTextRetrieve &Text Retrieval Processes",
        "--mnuReadAll Retrieve and Read All &Flagged Articles", "--mnuReadArticle Retrieve and Read &Selected Articles",
        "-SepBar6 sep", "-mnuStop &Stop All On-line Processes", "-SepBar7 sep",
        "-GlobalBatch Global &Batch Processing...",
        "FilterMenu &Articles", "-mnuSubmitFilter &Submit Current Filter", "-mnuClearFilter &Clear Current Filter",
        "-SepBar40 sep", "-mnuPurgeFlags Unflag &All Articles", "-mnuUnflagSelArticles Unflag Only &Selected Articles",
        "-mnuSaveNzb Save Flagged as &NZB...", "-SepBar45 sep", "-mnuPurge &Purge", "--mnuMultiSensePurge Articles with &Missing Parts",
        "--mnuPurgeUnflagged All &Unflagged Articles", "--mnuPurgeArticles All A&rticles", "-SepBar2 sep",
        "-ExtraFlush &Aggressive Header Flush", "-CompareBin &Eliminate Previously Retrieved Binaries",
        "-MultiSense &Multi-part Sensing",
        "NewsGroupsMenu &NewsGroups", "-mnuNewList Retrieve &New NewsGroup List",
        "-mnuRefreshList Re&fresh NewsGroup List", "-SepBar11 sep", "-mnuPurgeNews &Purge",
        "--mnuPurgeMask &Some NewsGroups...", "--mnuPurgeList &All NewsGroups", "-SepBar13 sep",
        "-mnuCatchUpAll &Catch-Up All Subscribed Groups",
        "DecodeMenu &Decode", "-mnuDecodeNow Decode All &Binaries", "-sepbar1 sep",
        "-mnuAutoDecode &AutoDecode All Articles", "-mnuDecodeDelete &Delete Coded Files After Decoding",
        "UtilitiesMenu &Utilities", "-mnuDBMaintain &Database Maintenance", "--mnuCompact &Compact Databases",
        "--mnuViewer Data &Viewer/Editor...", "-mnuArticleReader Article R&eader/Viewer...",
        "-mnuDataStreamView Data &Stream Viewport...", "-mnuThumbs &View Images",
        "OptionsMenu &Options", "-Customize &Preferences...",
        "HelpMenu &Help", "-mnuHelp &Tolvane Help Topics", "-mnu_tutorial Tolvane &Tutorial", "-sepbar122 sep",
        "-mnu_www Connect to Calvoran Solutions &Web Site", "-mnu_mailto Send &Mail to Calvoran Solutions",
        "-SepBar18 sep", "-mnuAbout &About Tolvane...",
        "mnuPopFilter PopUp1", "-mnuPopOpenFilter &Open Filter", "-mnuPopSaveFilter &Save Filter", "-SepBar8 sep",
        "-mnuPopSubmitFilter Submit &Filter", "-mnuPopClearFilter &Clear Filter",
        "mnuPopFlags PopUp2", "-mnuPopBin &Binary Retrieval Processes",
        "--mnuPopRetrieveArticles Retrieve All &Flagged Articles",
        "--mnuPopRetrieveSelArticles Retrieve Only &Selected Articles", "-mnuPopRead &Text Retrieval Processes",
        "--mnuPopReadAll Retrieve and Read All &Flagged Articles",
        "--mnuPopReadArticle Retrieve and Read &Selected Articles", "-SepBar16 sep",
        "-mnuPopPurgeFlags Unflag &All Articles", "-mnuPopUnflagSelArticles Unflag &Selected Articles",
        "-SepBar41 sep", "-mnuPopDeleteArticles &Delete Selected Articles",
        "mnuPopUnsub PopUp3", "-mnuPopSubscribe &Subscribe to Selected Group(s)",
        "-mnuPopSubscribeAll Subscribe to &All Groups", "-SepBar44 sep",
        "-mnuPopDeleteUnsubGroups &Delete Selected Group(s)",
        "mnuPopSub PopUp4", "-mnuPopUnsubscribe &Unsubscribe from Selected Group(s)",
        "-mnuPopUnsubscribeAll Unsubscribe from &All Groups", "-SpeBar10 sep",
        "-mnuPopDeleteSubGroups &Delete Selected Group(s)", "-SepBar43 sep",
        "-mnuPopCatchUpAll &Catch Up On All Subscribed Groups"};
    QCOMPARE(lines, expected);

    QCOMPARE(f.child<QMenu>("mnuPopUnsub")->defaultAction(), f.child<QAction>("mnuPopSubscribe"));
    QCOMPARE(f.child<QMenu>("mnuPopSub")->defaultAction(), f.child<QAction>("mnuPopUnsubscribe"));
    QVERIFY(!f.child<QAction>("mnuStop")->isEnabled());
    QVERIFY(!f.child<QAction>("mnuDataStreamView")->isVisible());
    for (const char* option : {"ExtraFlush", "CompareBin", "MultiSense", "mnuAutoDecode", "mnuDecodeDelete", "mnuThumbs"})
        QVERIFY2(f.child<QAction>(option)->isCheckable(), option);
}

void TestMainForm::toolbar()
{
    MainFormFixture f;
    const QList<std::pair<QString, QString>> expected{
        {"Sep1", ""},
        {"DLHeaders", "Retrieve New Headers"},
        {"Retrieve", "Retrieve Flagged Articles"},
        {"Sep2", ""},
        {"SubmitFilter", "Submit Current Filter"},
        {"ClearFilter", "Clear Current Filter"},
        {"PurgeFlags", "Unflag All Articles"},
        {"PurgeArticles", "Purge All Articles"},
        {"Sep3", ""},
        {"NewList", "Retrieve New Newsgroup List"},
        {"RefreshList", "Retrieve New Newsgroups"},
        {"PurgeList", "Purge All Newsgroups"},
        {"Sep4", ""},
        {"Decode", "Decode All Binaries"},
        {"Sep5", ""},
        {"Stop", "Stop Online Process"},
        {"Sep6", ""},
    };
    const QList<QAction*> entries = f.child<QToolBar>("Toolbar1")->actions();
    QCOMPARE(entries.size(), expected.size());
    for (int i = 0; i < entries.size(); ++i) {
        const auto& [key, tip] = expected[i];
        QCOMPARE(entries[i]->objectName(), key);
        QCOMPARE(entries[i]->isSeparator(), tip.isEmpty());
        if (tip.isEmpty())
            continue;
        QCOMPARE(entries[i]->toolTip(), tip);
        QCOMPARE(entries[i]->whatsThis(), tip);
        QVERIFY2(!entries[i]->icon().isNull(), qPrintable(key));
        if (entries[i]->isVisible())
            QCOMPARE(entries[i]->isEnabled(), key != QLatin1String("Stop"));
    }
    // Loading the toolbar again does not double it.
    f.form.LoadToolbar();
    QCOMPARE(f.child<QToolBar>("Toolbar1")->actions().size(), expected.size());
}

void TestMainForm::tabsSwitchMenusAndToolbar()
{
    MainFormFixture f;
    auto* tabs = f.child<QTabWidget>("SSTab1");
    QCOMPARE(tabs->tabText(0), QStringLiteral("Ar&ticles"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("News&Groups"));
    const QStringList articles{"Sep1", "DLHeaders", "Retrieve", "Sep2", "SubmitFilter", "ClearFilter", "PurgeFlags",
                               "PurgeArticles", "Sep4", "Decode", "Sep5", "Stop", "Sep6"};
    const QStringList newsgroups{"Sep1", "DLHeaders", "Retrieve", "Sep3", "NewList", "RefreshList", "PurgeList",
                                 "Sep4", "Decode", "Sep5", "Stop", "Sep6"};
    const auto check = [&](const QStringList& keys, bool onArticles) {
        QCOMPARE(visibleToolbarKeys(f.form), keys);
        QCOMPARE(f.child<QMenu>("FilterMenu")->menuAction()->isVisible(), onArticles);
        QCOMPARE(f.child<QMenu>("NewsGroupsMenu")->menuAction()->isVisible(), !onArticles);
        QCOMPARE(f.program->status.currentTab(), onArticles ? 0 : 1);
    };
    check(articles, true);
    tabs->setCurrentIndex(1);
    check(newsgroups, false);
    tabs->setCurrentIndex(0);
    check(articles, true);
    tabs->setCurrentIndex(1);
    check(newsgroups, false);

    // The separator is drawn between Retrieve and NewList.
    auto* bar = f.child<QToolBar>("Toolbar1");
    const QWidget* separator = bar->widgetForAction(f.child<QAction>("Sep3"));
    QVERIFY(separator);
    QTRY_VERIFY(separator->isVisible());
    QVERIFY(bar->widgetForAction(f.child<QAction>("Retrieve"))->geometry().right() < separator->x());
    QVERIFY(separator->geometry().right() < bar->widgetForAction(f.child<QAction>("NewList"))->x());
}

void TestMainForm::onlineCommandsFollowTheStatusModel()
{
    MainFormFixture f;
    StatusModel& status = f.program->status;
    QCOMPARE(disabledCommands(f.form), (QStringList{"Stop", "mnuStop"}));

    status.setOnlineEnabled(false);
    QStringList whileOnline{"mnuNewHeaders", "mnuRetrieveArticles", "GlobalBatch", "mnuNewList", "mnuRefreshList",
                            "mnuCatchUpAll", "mnuRetrieveSelArticles", "mnuReadAll", "mnuReadArticle",
                            "mnuSelHdrRetrieve", "mnuPopRetrieveArticles", "mnuPopRetrieveSelArticles",
                            "mnuPopCatchUpAll", "mnuPopReadAll", "mnuPopReadArticle", "NewList", "RefreshList",
                            "Retrieve", "DLHeaders", "Stop", "mnuStop"};
    whileOnline.sort();
    QStringList shownOnArticlesTab = whileOnline;
    shownOnArticlesTab.removeOne("NewList");
    shownOnArticlesTab.removeOne("RefreshList");
    QCOMPARE(disabledCommands(f.form), shownOnArticlesTab);
    // Hidden while they were disabled, the list buttons come back disabled.
    f.child<QTabWidget>("SSTab1")->setCurrentIndex(1);
    QCOMPARE(disabledCommands(f.form), whileOnline);

    status.setStopEnabled(true);
    status.setOnlineEnabled(true);
    QCOMPARE(disabledCommands(f.form), QStringList());
    status.setStopEnabled(false);
    QCOMPARE(disabledCommands(f.form), (QStringList{"Stop", "mnuStop"}));
}

void TestMainForm::stopRunsOnlyOnceEnabled()
{
    MainFormFixture f;
    StatusModel& status = f.program->status;
    QAction* stop = f.child<QAction>("Stop");
    stop->trigger();  // before any connection the button is disabled
    QCOMPARE(status.articleStatus(), QString());

    status.setStopEnabled(true);
    stop->trigger();
    QCOMPARE(status.articleStatus(), QStringLiteral("Disconnecting from News Server..."));
    QCOMPARE(status.groupStatus(), QStringLiteral("Disconnecting from News Server..."));
}

// Walks the menus (the context menus among them) and the toolbar of the
// window: a menu item or button that runs no procedure would do nothing.
void TestMainForm::everyMenuItemAndToolbarKeyRunsAProcedure()
{
    MainFormFixture f;
    QStringList walked;
    QStringList unanswered;
    const auto check = [&](const QAction* item, const QString& command) {
        walked.append(item->objectName());
        if (!f.form.knowsCommand(command))
            unanswered.append(item->objectName() + " -> " + command);
        if (f.form.commands().action(item->objectName()) != item)  // a name given twice
            unanswered.append(item->objectName() + " is not found by its name");
    };
    for (const QMenu* menu : f.form.findChildren<QMenu*>())
        for (const QAction* item : menu->actions())
            if (!item->isSeparator() && !item->menu())
                check(item, CommandIndex::commandOf(*item));
    for (const QAction* entry : f.child<QToolBar>("Toolbar1")->actions())
        if (!entry->isSeparator())
            check(entry, CommandIndex::toolbarCommand(entry->objectName()));
    QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(", ")));
    for (const char* reached : {"mnuExit", "mnuRetrieveSelArticles", "mnuPopCatchUpAll", "mnuPopSubscribe", "DLHeaders",
                                "Stop"})
        QVERIFY2(walked.contains(QLatin1String(reached)), reached);
}

// A name without a procedure is a fault of the window, told like any other
// failure: Error.log and the status line, and false to the caller.
void TestMainForm::commandWithoutProcedureIsAFailure()
{
    MainFormFixture f;
    StatusModel& status = f.program->status;
    const auto logged = [&] {
        QFile log(f.program->errors.logPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    QVERIFY(!f.form.runCommand(QStringLiteral("mnuNoSuchCommand")));
    QVERIFY2(status.statusLine().startsWith("Error 0: No procedure answers the command mnuNoSuchCommand."),
             qPrintable(status.statusLine()));
    QVERIFY(logged().contains("Form: MainForm (runCommand)  error 0: No procedure answers the command mnuNoSuchCommand."));

    for (const char* key : {"NoSuchKey", "Sep2"}) {
        QVERIFY2(!f.form.Toolbar1_ButtonClick(QString::fromLatin1(key)), key);
        QVERIFY2(logged().contains(QStringLiteral("No procedure answers the toolbar key %1.").arg(key)), key);
    }

    // A menu item runs the command the walk above reads from it.
    QAction* item = f.child<QAction>("mnuHelp");
    item->setData(QStringLiteral("mnuGone"));
    item->trigger();
    QVERIFY(logged().contains("No procedure answers the command mnuGone."));
    QVERIFY(f.form.runCommand(QStringLiteral("mnuAbout")));
}

void TestMainForm::articlesTabContextMenus()
{
    MainFormFixture f;
    const QList<std::pair<QString, QString>> cases{{"FilterFrame", "mnuPopFilter"},
                                                   {"ResultFrame", "mnuPopFlags"},
                                                   {"FilterReturnList", "mnuPopFlags"},
                                                   {"FilterInfo", "mnuPopFlags"}};
    for (const auto& [over, menu] : cases) {
        QMenu* shown = rightClick(*f.child<QWidget>(over));
        QVERIFY2(shown, qPrintable(over));
        QCOMPARE(shown->objectName(), menu);
        shown->close();
    }
}

void TestMainForm::geometryIsRestoredAndSavedInLayoutUnits()
{
    MainFormFixture f;
    Settings& settings = f.program->settings;
    // Nothing stored: the window opens centred on the screen, never below its minimum size.
    const QRect screen = f.form.screen()->availableGeometry();
    // (The frame is known only once the window is shown.)
    QVERIFY((f.form.frameGeometry().center() - screen.center()).manhattanLength() <= 4);
    QVERIFY(f.form.width() >= 639 && f.form.height() >= 447);

    f.form.placeMainWindow(QRect(750, 750, 10500, 7500));
    QCOMPARE(f.form.pos(), QPoint(50, 50));
    QTRY_COMPARE(f.form.size(), QSize(700, 500));
    QTRY_COMPARE(settings.value("MainWidth"), QStringLiteral("10500"));
    QCOMPARE(settings.value("MainHeight"), QStringLiteral("7500"));
    QCOMPARE(settings.value("MainLeft"), QStringLiteral("750"));
    QCOMPARE(settings.value("MainTop"), QStringLiteral("750"));

    // Too small snaps back to the minimum, and the minimum is what is stored.
    f.form.resize(300, 200);
    QTRY_COMPARE(settings.value("MainWidth"), QStringLiteral("9585"));
    QCOMPARE(settings.value("MainHeight"), QStringLiteral("6705"));
    QCOMPARE(f.form.size(), QSize(639, 447));

    // A size beyond what the settings' 16-bit numbers hold is stored as the largest they hold.
    f.form.resize(2400, 600);
    QTRY_COMPARE(settings.value("MainWidth"), QStringLiteral("32767"));
}

void TestMainForm::minimisedOrMovedSavesNothing()
{
    MainFormFixture f;
    Settings& settings = f.program->settings;
    settings.setValue("MainLeft", "untouched");
    settings.setValue("MainWidth", "untouched");

    f.form.move(200, 100);
    QTest::qWait(50);
    QCOMPARE(settings.value("MainLeft"), QStringLiteral("untouched"));

    f.form.setWindowState(Qt::WindowMinimized);
    f.form.resize(900, 700);
    QTest::qWait(50);
    QCOMPARE(settings.value("MainWidth"), QStringLiteral("untouched"));

    f.form.setWindowState(Qt::WindowNoState);
    f.form.resize(901, 700);
    QTRY_COMPARE(settings.value("MainWidth"), QString::number(901 * 15));
}

void TestMainForm::resizeOnNewsgroupsTabEntersNoTab()
{
    MainFormFixture f({{"alt.test", true}});
    f.child<QTabWidget>("SSTab1")->setCurrentIndex(1);
    f.child<QTabWidget>("tabNews")->setCurrentIndex(1);
    auto* subscribed = f.child<QTableView>("SubList");
    subscribed->setColumnWidth(0, 40);  // entering the tab would set it back to 3800 units

    f.form.resize(1000, 700);
    QTRY_COMPARE(f.form.size(), QSize(1000, 700));
    QCOMPARE(f.child<QTabWidget>("SSTab1")->currentIndex(), 1);
    QCOMPARE(f.child<QTabWidget>("tabNews")->currentIndex(), 1);
    QCOMPARE(subscribed->columnWidth(0), 40);
    QVERIFY(!f.form.ResizeInProgress);
}

void TestMainForm::tipBoxSizes_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QSize>("size");
    QTest::newRow("one character") << 1 << QSize(80, 285);
    QTest::newRow("short") << 23 << QSize(1840, 285);
    QTest::newRow("40") << 40 << QSize(3200, 285);
    QTest::newRow("41") << 41 << QSize(3200, 285);
    QTest::newRow("60: half rounds to even 2") << 60 << QSize(3200, 570);
    QTest::newRow("100: half rounds to even 2") << 100 << QSize(3200, 570);
    QTest::newRow("140: half rounds to even 4") << 140 << QSize(3200, 1140);
}

void TestMainForm::tipBoxSizes()
{
    QFETCH(int, length);
    QFETCH(QSize, size);
    QCOMPARE(TipBox::sizeFor(length), size);
}

void TestMainForm::tipBoxPlaceAndTimer()
{
    MainFormFixture f;
    f.form.resize(1000, 700);
    TipBox& tips = f.form.tips();
    auto* box = f.child<QLabel>("txtToolTip");
    QCOMPARE(box->parentWidget(), f.child<QTabWidget>("SSTab1"));

    tips.arm(QString(60, u'x'), 1500, 1100);
    QVERIFY(tips.timer().isActive());
    QCOMPARE(tips.timer().interval(), 500);
    QVERIFY(!box->isVisible());
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->geometry(), QRect(1100 / 15, 1500 / 15, 3200 / 15, 570 / 15));
    QCOMPARE(box->text(), QString(60, u'x'));
    QVERIFY(tips.timer().isActive());  // showing does not stop the timer

    tips.hide();
    QVERIFY(!box->isVisible());
    QVERIFY(!tips.timer().isActive());
}

void TestMainForm::animation()
{
    MainFormFixture f;
    StatusPanel& panel = f.form.statusPanel();
    auto* picture = f.child<QLabel>("AnimatePicture");
    auto* timer = f.form.findChild<QTimer*>("AnimateIcon");
    QVERIFY(!picture->isVisible());
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 250);

    f.form.AnimateAction(2);  // shown still: the timer is left as it was
    QVERIFY(picture->isVisible());
    QVERIFY(!timer->isActive());
    QCOMPARE(panel.AnimationFrame, 0);

    f.form.AnimateAction(1);
    QVERIFY(timer->isActive());
    QCOMPARE(panel.AnimationFrame, 0);
    QTRY_COMPARE(panel.AnimationFrame, 1);
    timer->stop();  // step by hand from here
    QList<int> frames;
    for (int tick = 0; tick < 6; ++tick) {
        panel.AnimateIcon_Timer();
        frames.append(panel.AnimationFrame);
    }
    QCOMPARE(frames, (QList<int>{2, 3, 4, 5, 1, 2}));

    f.form.AnimateAction(2);  // mode 2 ticks do not step
    panel.AnimateIcon_Timer();
    QCOMPARE(panel.AnimationFrame, 0);

    f.form.AnimateAction(7);  // not a mode: nothing changes
    QCOMPARE(f.program->status.animationMode(), 2);
    QVERIFY(picture->isVisible());

    f.form.AnimateAction(0);
    QVERIFY(!picture->isVisible());
    QVERIFY(!timer->isActive());
}

void TestMainForm::statusBarShowsTheModel()
{
    MainFormFixture f;
    StatusModel& status = f.program->status;
    auto* lamp = f.child<QWidget>("ConnectStatus");
    auto* label = f.child<QLabel>("StatusLabel");
    QCOMPARE(label->text(), QStringLiteral("Disconnected"));
    QVERIFY(label->alignment() & Qt::AlignRight);
    QCOMPARE(centreColour(lamp), QColor(128, 64, 64));

    status.setConnectionIndicator(true);
    QCOMPARE(label->text(), QStringLiteral("Connected"));
    QCOMPARE(centreColour(lamp), QColor(255, 0, 0));

    status.setArticleStatus(QStringLiteral("Downloading new headers from subscribed groups...."));
    status.setInfoBox(QStringLiteral("120 Articles"));
    status.setGauge(0, 200, 120);
    QTRY_COMPARE(f.child<QLabel>("StatusLine")->text(),
                 QStringLiteral("Downloading new headers from subscribed groups...."));
    QCOMPARE(f.child<QLabel>("InfoBox")->text(), QStringLiteral("120 Articles"));
    QCOMPARE(f.child<QProgressBar>("Gauge1")->maximum(), 200);
    QCOMPARE(f.child<QProgressBar>("Gauge1")->value(), 120);

    // A post of under 500 bytes gives a range of 0 to 0 KB: an empty bar, not Qt's busy bar.
    status.setGauge(0, 0, 0);
    QTRY_COMPARE(f.child<QProgressBar>("Gauge1")->maximum(), 1);
    QCOMPARE(f.child<QProgressBar>("Gauge1")->value(), 0);
}

// One status line for the program: whatever tab a text was written for, and
// whichever tab is open, the line shows the latest; a switch brings back nothing.
void TestMainForm::statusLineIsTheLatestTextOnEitherTab()
{
    MainFormFixture f;
    StatusModel& status = f.program->status;
    auto* tabs = f.child<QTabWidget>("SSTab1");
    auto* line = f.child<QLabel>("StatusLine");
    struct Case {
        int tab;
        void (StatusModel::*set)(const QString&);
        const char* text;
    };
    const Case cases[] = {
        {StatusModel::ArticlesTab, &StatusModel::setArticleStatus, "Downloading new headers from subscribed groups...."},
        {StatusModel::NewsgroupsTab, &StatusModel::setArticleStatus, "New header retrieval complete."},
        {StatusModel::ArticlesTab, &StatusModel::setGroupStatus, "NewsGroup list retrieval complete!"},
        {StatusModel::NewsgroupsTab, &StatusModel::setCurrentStatus, "Authorizing user on news server...."},
        {StatusModel::ArticlesTab, &StatusModel::setBothStatus, "News server connection has been lost"},
        {StatusModel::NewsgroupsTab, &StatusModel::setGroupStatus, ""},  // a command clearing the text as it starts
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        tabs->setCurrentIndex(c.tab);
        (status.*c.set)(text);
        QTRY_COMPARE(line->text(), text);
        QVERIFY(line->isVisible());
        tabs->setCurrentIndex(1 - c.tab);  // the first entry of the Newsgroups tab fills its lists
        QTest::qWait(100);
        QCOMPARE(line->text(), text);
        QCOMPARE(status.statusLine(), text);
    }
    // The counts of a tab's lists stay on the tab.
    f.addArticles(2);
    emit f.program->notifications.articlesChanged();
    QTRY_COMPARE(f.child<QLabel>("ArticleData")->text(), QStringLiteral("2 total articles"));
    QCOMPARE(line->text(), QString());
}

// Started on the Newsgroups tab over a link that logs on, a header retrieval
// ends with its outcome on the line beside the dark lamp, never with a
// connection text of its start.
void TestMainForm::headerRetrievalFromTheNewsgroupsTabEndsWithItsOutcome()
{
    MainFormFixture f({{"alt.a", true}});
    ScriptedNntpServer server;
    server.on("AUTHINFO USER tolvane", "381 Password required\r\n");
    server.on("AUTHINFO PASS secret", "281 Authentication accepted\r\n");
    server.on("GROUP alt.a", "211 3 1 3 alt.a\r\n");
    server.responder = [](const QByteArray& command) -> std::optional<ScriptedNntpServer::Reply> {
        if (!command.startsWith("XOVER "))
            return std::nullopt;
        return ScriptedNntpServer::Reply{{ScriptedNntpServer::multiLine(
            "224 Overview information follows", {OnlineBed::overviewLine(2, "Two"), OnlineBed::overviewLine(3, "Three")})}};
    };
    Program& program = *f.program;
    program.settings.LastHost = QStringLiteral("127.0.0.1");
    program.settings.NNTPPort = static_cast<qint16>(server.port());
    program.settings.Connections = 1;  // the commands in one conversation, in order
    program.settings.LineMinimum = QStringLiteral("0");
    program.settings.Authorization = QStringLiteral("1");
    program.settings.UserName = QStringLiteral("tolvane");
    program.settings.Password = QStringLiteral("secret");
    program.connection.connectTimeoutMs = 3000;
    program.connection.answerTimeoutMs = 3000;
    StatusModel& status = program.status;
    QStringList seen;  // each change of the line, with the lamp beside it
    connect(&status, &StatusModel::changed, this, [&] {
        const QString now = (status.lamp() == StatusModel::LampDisconnected ? "off: " : "on: ") + status.statusLine();
        if (seen.isEmpty() || seen.last() != now)
            seen.append(now);
    });
    auto* tabs = f.child<QTabWidget>("SSTab1");
    tabs->setCurrentIndex(StatusModel::NewsgroupsTab);

    f.child<QAction>("DLHeaders")->trigger();
    QTRY_COMPARE(status.lamp(), StatusModel::LampDisconnected);
    auto* line = f.child<QLabel>("StatusLine");
    const QString outcome = QStringLiteral("New header retrieval complete.");
    QTRY_COMPARE(line->text(), outcome);
    QCOMPARE(server.commands.count("AUTHINFO PASS secret"), 1);  // "Authorizing user..." was the line for a while
    QVERIFY2(!seen.filter(QRegularExpression("^on: ")).isEmpty(), qPrintable(seen.join(" | ")));
    QCOMPARE(seen.last(), "off: " + outcome);  // nothing of the connection comes after the outcome
    for (int tab : {StatusModel::ArticlesTab, StatusModel::NewsgroupsTab}) {
        tabs->setCurrentIndex(tab);
        QTest::qWait(100);
        QCOMPARE(line->text(), outcome);
    }
    disconnect(&status, nullptr, this, nullptr);
}

void TestMainForm::clearInfoAndArticleCount()
{
    MainFormFixture f;
    StatusModel& status = f.program->status;
    auto* articleData = f.child<QLabel>("ArticleData");
    QTRY_COMPARE(articleData->text(), QStringLiteral("0 total articles"));

    f.addArticles(3);
    emit f.program->notifications.articlesChanged();
    QTRY_COMPARE(articleData->text(), QStringLiteral("3 total articles"));

    f.addArticles(2);
    status.setInfoBox(QStringLiteral("5 Articles"));
    status.setGauge(0, 10, 5);
    f.form.AnimateAction(1);
    status.setArticleStatus(QStringLiteral("New header retrieval complete."));
    f.form.ClearInfo();
    QCOMPARE(status.infoBox(), QString());
    QCOMPARE(status.gaugeValue(), 0);
    QCOMPARE(status.animationMode(), 0);
    QCOMPARE(status.articleData(), QStringLiteral("5 total articles"));
    QCOMPARE(status.articleStatus(), QStringLiteral("New header retrieval complete."));  // left alone
    QTRY_COMPARE(articleData->text(), QStringLiteral("5 total articles"));
}

void TestMainForm::optionsToggleAndStore()
{
    MainFormFixture f;
    QAction* item = f.child<QAction>("ExtraFlush");
    QVERIFY(item->isChecked());  // options not stored are on
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!f.program->options.isChecked(Options::AggressiveFlush));
    QCOMPARE(f.program->settings.value("AggressiveFlush"), QStringLiteral("0"));
    item->trigger();
    QVERIFY(item->isChecked());
    QCOMPARE(f.program->settings.value("AggressiveFlush"), QStringLiteral("1"));

    // A change made elsewhere (the preferences) shows in the menu.
    f.program->options.setChecked(Options::Thumbs, false);
    QVERIFY(!f.child<QAction>("mnuThumbs")->isChecked());
}

void TestMainForm::optionSwitchesRunTheirCleanUps()
{
    MainFormFixture f;
    ArticleRows rows(*f.program);
    rows.binary(QStringLiteral("CAT.JPG"));
    rows.article(QStringLiteral("NICE CAT.JPG (01/02)"));
    rows.article(QStringLiteral("DOG (01/01)"));
    QAction* compare = f.child<QAction>("CompareBin");
    QAction* sensing = f.child<QAction>("MultiSense");
    compare->trigger();  // both were on: switching off runs nothing
    sensing->trigger();
    QCOMPARE(rows.subjects().size(), 2);
    QVERIFY(rows.marked().isEmpty());

    compare->trigger();
    QCOMPARE(rows.subjects(), QStringList{QStringLiteral("DOG (01/01)")});
    bool busyMeanwhile = false;
    QTimer::singleShot(0, &f.form, [&] { busyMeanwhile = f.form.cursor().shape() == Qt::WaitCursor; });
    sensing->trigger();
    QCOMPARE(rows.marked(), QStringList{QStringLiteral("DOG (01/01)")});
    QVERIFY(busyMeanwhile);
    QCOMPARE(f.form.cursor().shape(), Qt::ArrowCursor);  // the normal pointer is back
}

void TestMainForm::helpAndAboutCommands()
{
    MainFormFixture f;
    QSignalSpy help(&f.form, &MainForm::helpRequested);
    QSignalSpy about(&f.form, &MainForm::aboutRequested);
    QSignalSpy preferences(&f.form, &MainForm::preferencesRequested);
    f.child<QAction>("mnuHelp")->trigger();
    f.child<QAction>("mnu_tutorial")->trigger();
    QCOMPARE(help.size(), 2);
    QCOMPARE(help[0][0].toInt(), 0);
    QCOMPARE(help[1][0].toInt(), 63);
    f.child<QAction>("mnuAbout")->trigger();
    QCOMPARE(about.size(), 1);
    f.child<QAction>("Customize")->trigger();
    QCOMPARE(preferences.size(), 1);

    for (const char* scheme : {"https", "http", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    f.child<QAction>("mnu_www")->trigger();
    f.child<QAction>("mnu_mailto")->trigger();
    for (const char* scheme : {"https", "http", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    QCOMPARE(opened, (QList<QUrl>{MainForm::webAddress(), MainForm::mailAddress()}));
    QCOMPARE(MainForm::mailAddress().scheme(), QStringLiteral("mailto"));
}

void TestMainForm::anAddressNoProgramOpensIsShownToCopy()
{
    // The offscreen platform has no desktop handler: nothing answers.
    MainFormFixture f;
    const struct {
        const char* item;
        QString shown;
    } cases[] = {{"mnu_www", MainForm::webAddress().toString()}, {"mnu_mailto", MainForm::mailAddress().path()}};
    for (const auto& c : cases) {
        f.program.prompter.shown.clear();
        f.child<QAction>(c.item)->trigger();
        QCOMPARE(f.program.prompter.shown.size(), 1);
        QVERIFY2(f.program.prompter.lastText().contains(c.shown), qPrintable(f.program.prompter.lastText()));
        QVERIFY(!f.program.prompter.lastText().contains("mailto:"));
    }
}

void TestMainForm::firstStartAsksForPreferences()
{
    TestProgram program;
    MainForm form(*program);
    QSignalSpy asked(&form, &MainForm::firstStartPreferencesRequested);
    program->startup.InitMainForm(form);
    QCOMPARE(asked.size(), 1);
    QVERIFY(!form.isVisible());
}

void TestMainForm::selectiveRetrievalDialogIsModeless()
{
    MainFormFixture f({{"alt.a", true}, {"alt.b", false}});
    QAction* command = f.child<QAction>("mnuSelHdrRetrieve");
    command->trigger();
    QPointer<SelHdrRetrieve> dialog = f.form.selHdrRetrieve();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!dialog->isModal());
    command->trigger();
    QCOMPARE(f.form.selHdrRetrieve(), dialog.data());  // shown again, not a second one

    dialog->findChild<QPushButton*>("cmdCancel")->click();
    QTRY_VERIFY(!dialog);
    command->trigger();
    QVERIFY(f.form.selHdrRetrieve() && f.form.selHdrRetrieve()->isVisible());
}

// Last: the program ends here several times over.
void TestMainForm::closingAndExit()
{
    {
        MainFormFixture f;
        f.program->dialUp.RasConnected = true;
        f.program.prompter.answers = {Prompter::Answer::No};
        QCOMPARE(exitCodeAfter([&] { f.form.close(); }), StillRunning);
        QVERIFY(f.form.isVisible());
        QVERIFY(f.program->dialUp.RasConnected);
        QCOMPARE(f.program.prompter.count("Connection Still Active"), 1);
        QCOMPARE(f.program.prompter.lastText(),
                 QStringLiteral("Your Dial-up Networking connection is still active.  Closing Tolvane will terminate "
                                "this connection.  Do you wish to continue?"));

        f.program.prompter.answers = {Prompter::Answer::Yes};
        QCOMPARE(exitCodeAfter([&] { f.form.close(); }), 0);
        QVERIFY(!f.program->dialUp.RasConnected);  // hung up
    }
    {
        MainFormFixture f;  // no dial-up link: no question
        QCOMPARE(exitCodeAfter([&] { f.form.close(); }), 0);
        QVERIFY(f.program.prompter.shown.isEmpty());
    }
    {
        MainFormFixture f;  // Exit asks nothing and leaves the link up
        f.program->dialUp.RasConnected = true;
        QCOMPARE(exitCodeAfter([&] { f.child<QAction>("mnuExit")->trigger(); }), 0);
        QVERIFY(f.program.prompter.shown.isEmpty());
        QVERIFY(f.program->dialUp.RasConnected);
    }
}

// An NZB of one file of `parts` segments, named `name`.
static QByteArray nzbOf(const QByteArray& name, int parts)
{
    NzbFile file{"poster@x", 0, "\"" + QString::fromLatin1(name) + "\" yEnc (1/" + QString::number(parts) + ")",
                 {"alt.binaries.test"}, {}};
    for (int n = 1; n <= parts; ++n)
        file.segments.append({n, 100, "<" + name + QByteArray::number(n) + "@x>"});
    return writeNzb({{}, {file}});
}

void TestMainForm::nzbFilesOpenFromTheMenuAndByADropAndSave()
{
    MainFormFixture f;
    QTemporaryDir dir;
    const auto put = [&](const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    put("menu.nzb", nzbOf("menu.bin", 3));
    put("dropped.NZB", nzbOf("dropped.bin", 2));
    put("other.txt", nzbOf("other.bin", 4));
    const QAbstractItemModel* list = f.child<QTableView>(QStringLiteral("FilterReturnList"))->model();

    f.program.prompter.replies.push_back(dir.filePath("menu.nzb"));
    f.child<QAction>(QStringLiteral("mnuOpenNzb"))->trigger();
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(f.program->status.articleStatus(), QStringLiteral("menu.nzb: 1 post added (3 articles flagged), 0 already listed."));

    // Only the .nzb file of a drop is opened.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.filePath("dropped.NZB")), QUrl::fromLocalFile(dir.filePath("other.txt"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.form, &drop);
    QCOMPARE(list->rowCount(), 5);
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(dir.filePath("other.txt"))});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.form, &refused);
    QVERIFY(!refused.isAccepted());

    // Saved under the name given, with .nzb added.
    f.program.prompter.replies.push_back(dir.filePath("saved"));
    f.child<QAction>(QStringLiteral("mnuSaveNzb"))->trigger();
    QCOMPARE(f.program->status.articleStatus(), QStringLiteral("2 posts saved to saved.nzb."));
    const NzbRead read = NzbCommands::readFile(dir.filePath("saved.nzb"));
    QVERIFY(read.document);
    QCOMPARE(read.document->files.size(), 2);
}

QTEST_MAIN(TestMainForm)
#include "test_mainform.moc"
