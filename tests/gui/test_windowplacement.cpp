/*
 * Checks where the program's windows open, first by calling the placement functions with plain
 * rectangles, then by driving real windows. The window tests run on two simulated screens, which
 * main() describes in a file before the QApplication is made, since the platform reads its screens
 * at that point. Window tests build their own form or program with its own settings, so a new run
 * is imitated by copying stored values from one to the next. Stored positions and sizes are in
 * layout units, 15 to the pixel, while the widgets report pixels.
 */
#include "support/MainFormFixture.h"
#include "support/TestProgram.h"
#include "ui/Application.h"
#include "ui/BatchForm.h"
#include "ui/HelpViewer.h"
#include "ui/ImageForm.h"
#include "ui/MainForm.h"
#include "ui/NewsgroupsTab.h"
#include "ui/Reader.h"
#include "ui/UserForm.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

using namespace tolvane;
using tolvane::testing::MainFormFixture;
using tolvane::testing::TestProgram;

namespace {

// Two screens side by side, as the offscreen platform is told in main().
const QRect SmallScreen(0, 0, 1280, 800);
// Starts at x 1280, one past SmallScreen's last column 1279, so the screens touch without
// overlapping and no rect can lie inside both.
const QRect LargeScreen(1280, 0, 1920, 1080);

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Measures with the window frame, so a title bar or border past the edge counts as outside.
// Touching the edge from within is still inside.
bool inside(const QWidget& window, const QRect& area)
{
    return area.contains(window.frameGeometry());
}

}  // namespace

// Qt Test calls initTestCase first and pairs each slot with the one of the same name ending in
// _data, running it once for every row.
class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fittingKeepsTheRectInTheArea_data();
    void fittingKeepsTheRectInTheArea();
    void firstStartTakesAShareOfTheScreen();
    void besideKeepsClearOrRefuses_data();
    void besideKeepsClearOrRefuses();
    void everyWindowOpensInsideTheMainWindowsScreen();
    void aWindowComesBackWhereItWasLeftWithinTheScreen();
    void theMainWindowOpensOnTheScreenAndBack();
    void theTutorialOpensBesideThePreferences();
    void theGroupPaneWidensAndKeepsItsWidth();
};

void TestWindowPlacement::initTestCase()
{
    tolvane::testing::quietOffscreenNotes();
    // Catches a screen file that was not taken up; the window tests below rely on LargeScreen
    // existing.
    QCOMPARE(QGuiApplication::screens().size(), 2);
}

// The column names and types must match the QFETCH lines of the test that reads them.
void TestWindowPlacement::fittingKeepsTheRectInTheArea_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("fitted");
    const QRect area(100, 50, 1000, 700);
    QTest::newRow("inside stays") << QRect(200, 100, 300, 200) << area << QRect(200, 100, 300, 200);
    // The area ends at y 750. A top of 650 plus the height 200 gives 850, so the top goes back to
    // 750 - 200 = 550.
    QTest::newRow("below the bottom moves up") << QRect(200, 650, 300, 200) << area << QRect(200, 550, 300, 200);
    QTest::newRow("past the right moves left") << QRect(1000, 100, 300, 200) << area << QRect(800, 100, 300, 200);
    QTest::newRow("above and left moves in") << QRect(-500, -40, 300, 200) << area << QRect(100, 50, 300, 200);
    // Only the side that doesn't fit changes: 900 is cut to the area's 700 and starts at its top,
    // while x and width stay.
    QTest::newRow("too tall shrinks to the area") << QRect(200, 0, 300, 900) << area << QRect(200, 50, 300, 700);
    QTest::newRow("too large takes the area") << QRect(0, 0, 4000, 3000) << area << area;
    QTest::newRow("on another screen comes over") << QRect(2500, 400, 300, 200) << area << QRect(800, 400, 300, 200);
}

void TestWindowPlacement::fittingKeepsTheRectInTheArea()
{
    QFETCH(QRect, wanted);
    QFETCH(QRect, area);
    QFETCH(QRect, fitted);
    QCOMPARE(placement::fitted(wanted, area), fitted);
}

void TestWindowPlacement::firstStartTakesAShareOfTheScreen()
{
    // 70 % of the area, centred.
    QCOMPARE(placement::firstStart(QRect(0, 0, 1600, 1000), QSize(639, 447)), QRect(240, 150, 1120, 700));
    // 70 % of 1920x1080 is 1344x756. The left edge is 1280 + (1920 - 1344) / 2 = 1568, so the
    // screen's own offset has to be added.
    QCOMPARE(placement::firstStart(LargeScreen, QSize(639, 447)), QRect(1568, 162, 1344, 756));
    // Never below the minimum, never beyond the screen.
    QCOMPARE(placement::firstStart(QRect(0, 0, 800, 600), QSize(639, 447)), QRect(80, 76, 639, 447));
    // Here the minimum itself exceeds the screen, and the screen wins. In the case before, 70 %
    // gives 560x420, which is raised to 639x447 and centred with the halves rounded down.
    QCOMPARE(placement::firstStart(QRect(0, 0, 600, 400), QSize(639, 447)), QRect(0, 0, 600, 400));
}

void TestWindowPlacement::besideKeepsClearOrRefuses_data()
{
    QTest::addColumn<QRect>("other");
    QTest::addColumn<std::optional<QRect>>("place");
    const QSize size(400, 300);  // in the area 0,0 1000x700
    QTest::newRow("right when there is room") << QRect(100, 100, 300, 200) << std::optional(QRect(400, 100, 400, 300));
    QTest::newRow("left when the right is full")
        << QRect(600, 100, 300, 200) << std::optional(QRect(200, 100, 400, 300));
    // Beside the other window at y 500 the place would end at 800, so it moves up to 700 - 300 =
    // 400.
    QTest::newRow("moved up to stay on the screen")
        << QRect(100, 500, 300, 200) << std::optional(QRect(400, 400, 400, 300));
    // Both sides leave 250 pixels, less than the 400 wanted, but 500 remain underneath.
    QTest::newRow("below when neither side has room")
        << QRect(250, 0, 500, 200) << std::optional(QRect(250, 200, 400, 300));
    QTest::newRow("below a wide dialog") << QRect(0, 0, 1000, 300) << std::optional(QRect(0, 300, 400, 300));
    // The other window takes the full height, leaving 300 pixels on the left and 250 on the right.
    // The wider side is used and the width cut from 400 to 300.
    QTest::newRow("narrowed beside it") << QRect(300, 0, 450, 700) << std::optional(QRect(0, 0, 300, 300));
    // Strips of 100 pixels remain on all four sides, and the expected answer is an empty optional
    // rather than an overlapping place.
    QTest::newRow("no room on any side") << QRect(100, 100, 800, 500) << std::optional<QRect>();
}

void TestWindowPlacement::besideKeepsClearOrRefuses()
{
    QFETCH(QRect, other);
    QFETCH(std::optional<QRect>, place);
    const QRect area(0, 0, 1000, 700);
    const std::optional<QRect> got = placement::beside(QSize(400, 300), other, area);
    // A mismatch leaves the test here, so further down either both hold a rect or neither does.
    QCOMPARE(got.has_value(), place.has_value());
    if (!got)
        return;
    QCOMPARE(*got, *place);
    // Tested apart from the expected rect, so a wrongly written row can't let an overlap or an
    // overhang pass.
    QVERIFY(area.contains(*got));
    QVERIFY(!got->intersects(other));
}

void TestWindowPlacement::everyWindowOpensInsideTheMainWindowsScreen()
{
    MainFormFixture f;
    MainForm& main = f.form;
    const QList<std::pair<const char*, std::function<QWidget*()>>> windows{
        {"batch", [&] { main.GlobalBatch_Click(); return main.batchWindow(); }},
        {"database viewer", [&] { main.runCommand("mnuViewer"); return main.dataViewer(); }},
        {"reader", [&] { main.showReader(); return main.reader(); }},
        {"image viewer", [&] { main.showImageWindow(); return main.imageWindow(); }},
        {"header retrieval", [&] { main.runCommand("mnuSelHdrRetrieve"); return main.selHdrRetrieve(); }},
    };
    for (const QRect& screen : {SmallScreen, LargeScreen}) {
        const QSize mainSize = main.frameGeometry().size();
        // QRect's right and bottom are the last pixel inside, hence the - 1. With a frame 800 wide
        // on the small screen, x is 1279 - 799 = 480 and the frame ends on column 1279.
        const QList<QPoint> corners{screen.topLeft(), screen.topRight() - QPoint(mainSize.width() - 1, 0),
                                    screen.bottomLeft() - QPoint(0, mainSize.height() - 1),
                                    screen.bottomRight() - QPoint(mainSize.width() - 1, mainSize.height() - 1)};
        for (const QPoint& corner : corners) {
            main.move(corner);
            // The main window is checked first, so that a failure further down is about the opened
            // window and not its starting point.
            QVERIFY2(inside(main, screen), qPrintable(describe(main.frameGeometry())));
            for (const auto& [name, open] : windows) {
                QWidget* window = open();
                QVERIFY2(window && window->isVisible(), name);
                QVERIFY2(inside(*window, screen), qPrintable(QStringLiteral("%1 at %2 on the screen %3")
                                                                 .arg(QLatin1String(name), describe(window->frameGeometry()),
                                                                      describe(screen))));
                // Closed so that the next corner tests a fresh opening, not a window still showing
                // from this one.
                window->close();
            }
        }
    }
}

void TestWindowPlacement::aWindowComesBackWhereItWasLeftWithinTheScreen()
{
    MainFormFixture f;
    f.form.move(LargeScreen.topLeft() + QPoint(50, 50));
    f.form.showReader();
    Reader& reader = *f.form.reader();
    reader.move(LargeScreen.topLeft() + QPoint(900, 300));
    reader.resize(700, 500);
    reader.close();
    // Stored in layout units (15 to the pixel), the place with the frame, the size without.
    const Settings& settings = f.program->settings;
    QCOMPARE(settings.value("ReaderLeft"), QString::number(reader.pos().x() * 15));
    QCOMPARE(settings.value("ReaderWidth"), QStringLiteral("10500"));
    const QPoint left = reader.pos();

    // The new fixture has settings of its own, so the four values must be copied before
    // showReader() opens the window.
    MainFormFixture again;  // a new run, the main window on the same screen
    again.program->settings.setValue("ReaderLeft", settings.value("ReaderLeft"));
    for (const char* key : {"ReaderTop", "ReaderWidth", "ReaderHeight"})
        again.program->settings.setValue(key, settings.value(key));
    again.form.move(LargeScreen.topLeft() + QPoint(50, 50));
    again.form.showReader();
    QCOMPARE(again.form.reader()->pos(), left);
    QCOMPARE(again.form.reader()->size(), QSize(700, 500));
    // Closed before ReaderTop is changed below, so that nothing stored on closing can replace the
    // changed value.
    again.form.reader()->close();

    // Left half off the screen's bottom, or with the main window now on the small screen: it comes back inside.
    again.program->settings.setValue("ReaderTop", QString::number(1000 * 15));
    // A top of 1000 with a height of 500 ends at 1500, past the large screen's 1080. For the small
    // screen the stored left, about 1280 + 900, is out of range as well.
    for (const QRect& screen : {LargeScreen, SmallScreen}) {
        MainFormFixture later;
        for (const char* key : {"ReaderLeft", "ReaderTop", "ReaderWidth", "ReaderHeight"})
            later.program->settings.setValue(key, again.program->settings.value(key));
        later.form.move(screen.topLeft() + QPoint(50, 50));
        later.form.showReader();
        QVERIFY2(inside(*later.form.reader(), screen), qPrintable(describe(later.form.reader()->frameGeometry())));
        // 700x500 fits either screen, so the window may only be moved, not shrunk.
        QCOMPARE(later.form.reader()->size(), QSize(700, 500));
    }
}

void TestWindowPlacement::theMainWindowOpensOnTheScreenAndBack()
{
    MainFormFixture f;
    MainForm& main = f.form;
    // Nothing stored: 70 % of the primary screen, centred.
    main.placeMainWindow(QRect());
    QVERIFY2(inside(main, SmallScreen), qPrintable(describe(main.frameGeometry())));
    QCOMPARE(main.frameGeometry().center(), SmallScreen.center());
    // 70 % of 1280 is 896; up to 4 pixels of difference pass.
    QVERIFY(qAbs(main.frameGeometry().width() - 896) <= 4);

    // A stored place half off the large screen's bottom right is brought in whole, its size kept.
    main.placeMainWindow(QRect((1280 + 1500) * 15, 900 * 15, 800 * 15, 600 * 15));
    // The stored rect runs from x 2780 to 3580 and from y 900 to 1500, while the screen ends at
    // 3200 and 1080.
    QVERIFY2(inside(main, LargeScreen), qPrintable(describe(main.frameGeometry())));
    QCOMPARE(main.size(), QSize(800, 600));
    // Too large for the small screen: as large as it is.
    main.placeMainWindow(QRect(0, 0, 2000 * 15, 1200 * 15));
    QVERIFY2(inside(main, SmallScreen), qPrintable(describe(main.frameGeometry())));
}

void TestWindowPlacement::theTutorialOpensBesideThePreferences()
{
    TestProgram t;
    Application app(*t, t.noDialUp, {"bmp", "jpeg", "pcx", "png", "tiff"});
    // The answer must be in place before start(), which brings up both windows.
    t.prompter.answers = {Prompter::Answer::Yes};
    app.start();  // a first start: the preferences and the tutorial
    QVERIFY(app.preferences() && app.preferences()->isVisible());
    QVERIFY(app.help() && app.help()->isVisible());
    const QRect preferences = app.preferences()->frameGeometry();
    const QRect help = app.help()->frameGeometry();
    QVERIFY2(!help.intersects(preferences), qPrintable(describe(help) + " over " + describe(preferences)));
    // Without these two checks, a tutorial on the other screen would also pass as not overlapping.
    QVERIFY(SmallScreen.contains(preferences));
    QVERIFY(SmallScreen.contains(help));
}

void TestWindowPlacement::theGroupPaneWidensAndKeepsItsWidth()
{
    MainFormFixture f;
    f.form.resize(1100, 700);
    f.child<QTabWidget>("SSTab1")->setCurrentWidget(&f.form.newsgroupsTab());
    auto* panes = f.child<QSplitter>("NewsGroupsSplitter");
    QVERIFY(panes);
    QGroupBox* groups = f.form.newsgroupsTab().Frame3D2;
    QCOMPARE(panes->widget(0), groups);
    const int total = panes->sizes()[0] + panes->sizes()[1];
    // The second width is the remainder, so integer division loses no pixel: a total of 1001 gives
    // 750 and 251.
    panes->setSizes({total * 3 / 4, total - total * 3 / 4});
    // QSplitter sends this signal when a handle is dragged, not from setSizes(), so the test sends
    // it to have the widths stored.
    emit panes->splitterMoved(total, 1);
    QTRY_VERIFY(!f.program->settings.value("NewsGroupsSplitter").isEmpty());
    const QStringList stored = f.program->settings.value("NewsGroupsSplitter").split(u',');
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored[0].toInt(), panes->sizes()[0] * 15);
    // 5415 / 15 is 361 pixels.
    QVERIFY(panes->sizes()[0] > 5415 / 15);  // wider than it could be made before

    // The stored widths are read when the tab is made: a new run's window shows them.
    TestProgram run;
    run->settings.setValue("NewsGroupsSplitter", stored.join(u','));
    MainForm reopened(*run);
    // Given the same size as the first window, so that the splitter has about the same total to
    // share out.
    reopened.resize(f.form.size());
    reopened.findChild<QTabWidget*>("SSTab1")->setCurrentWidget(&reopened.newsgroupsTab());
    reopened.show();
    auto* restored = reopened.findChild<QSplitter*>("NewsGroupsSplitter");
    // Retried because the layout can settle after show(); 2 pixels of rounding are allowed.
    QTRY_VERIFY(qAbs(restored->sizes()[0] - stored[0].toInt() / 15) <= 2);
}

// The offscreen platform reads its screens from a file named before the application is made.
int main(int argc, char** argv)
{
    // Lives until main() returns, so the screen file outlasts the application that reads it.
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // These numbers must agree with SmallScreen and LargeScreen. The small one comes first, and
    // the tests take it for the primary screen.
    file.write(R"({"screens": [
        {"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1},
        {"name": "large", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]})");
    // Closing writes out the buffered text before QApplication reads the file.
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_windowplacement.moc"
