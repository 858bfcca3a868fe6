/*
 * Drives the Newsgroups tab of a started main form with real Qt events and checks the outcome in
 * three places: the groups in the store, the rows and selection in the two grids, and the status
 * line. Each test function, and each data row, builds its own fixture, so nothing carries over
 * between them. A typical test picks rows or drops a name, triggers a button, menu action or click
 * handler, then compares the stored groups with what the grid lists. The grids fetch rows lazily,
 * so a full comparison first reads the model to its end, while the last three tests depend on a
 * read that is still unfinished.
 */
#include "db/Sql.h"
#include "gui/support/MainFormFixture.h"
#include "ui/GroupDropRegion.h"
#include "ui/LayoutUnits.h"
#include "ui/NewsgroupsTab.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

// The flag is the subscribed state: six groups start unsubscribed and two subscribed. Tests
// address rows by number in the grid's name order, so the unsubscribed rows run from
// alt.binaries.boneless at 0 to alt.binaries.test at 4 and comp.lang.c at 5. Adding or renaming a
// group here shifts those numbers and the expected sizes.
const std::vector<MainFormFixture::Group> SomeGroups{
    {"alt.binaries.boneless", false},
    {"alt.binaries.pictures", false},
    {"alt.binaries.pictures.nature", false},
    {"alt.binaries.pictures.wallpaper", false},
    {"alt.binaries.test", false},
    {"comp.lang.c", false},
    {"alt.binaries.pictures.astronomy", true},
    {"rec.photo.digital", true},
};

// The Newsgroups tab of a started program with the groups above, entered.
struct GroupsFixture : MainFormFixture {
    explicit GroupsFixture(const std::vector<Group>& groups = SomeGroups) : MainFormFixture(groups)
    {
        // Switching the outer tab is what enters the page and binds the grids; a plain
        // MainFormFixture leaves them unbound.
        child<QTabWidget>("SSTab1")->setCurrentIndex(1);
    }
    QTableView* unsubscribed() const { return child<QTableView>("UnSubList"); }
    QTableView* subscribed() const { return child<QTableView>("SubList"); }
    NewsgroupsTab& tab() { return form.newsgroupsTab(); }
};

// Returns the first column of every row. It drains the lazy model first, because rowCount() counts
// just the rows fetched so far. The model stays fully read afterwards, so don't call this in a
// test that needs the query still open.
QStringList listed(QTableView* grid)
{
    QAbstractItemModel* rows = grid->model();
    while (rows->canFetchMore({}))
        rows->fetchMore({});
    QStringList names;
    for (int row = 0; row < rows->rowCount(); ++row)
        names.append(rows->index(row, 0).data().toString());
    return names;
}

// Replaces the selection without moving the current index, since QItemSelectionModel::select()
// leaves that alone. The Rows flag matters: selectedRows() reports a row when all its columns are
// selected.
void select(QTableView* grid, const QList<int>& rows)
{
    grid->clearSelection();
    for (int row : rows)
        grid->selectionModel()->select(grid->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Looks up column 0 of the current row whatever column is current, and gives an empty string when
// there is no current index.
QString currentGroup(QTableView* grid)
{
    return grid->currentIndex().isValid() ? grid->model()->index(grid->currentIndex().row(), 0).data().toString()
                                          : QString();
}

// The names come in the selection's order, which need not be row order; the callers here expect
// one name or none.
QStringList selectedGroups(QTableView* grid)
{
    QStringList names;
    for (const QModelIndex& index : grid->selectionModel()->selectedRows())
        names.append(index.data().toString());
    return names;
}

// As the window system sends it: the second press comes with the double-click.
void doubleClickRow(QTableView* grid, int row)
{
    // The click point comes from the row's on-screen rectangle, so the row has to be inside the
    // viewport, and the grid's page should be in front before this is called.
    const QPoint at = grid->visualRect(grid->model()->index(row, 0)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers at once, so whatever the double-click triggers has already run, and the
    // rows may have moved, when the release arrives below.
    QApplication::sendEvent(grid->viewport(), &twice);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Drops text (or a link) on a drop region of the Newsgroups tab, as a browser does.
void dropOn(GroupDropRegion* target, const QString& dropped, bool asLink)
{
    // The events hold a pointer to this data and don't own it, so it has to outlive both
    // sendEvent() calls.
    QMimeData data;
    if (asLink)
        data.setUrls({QUrl(dropped)});
    else
        data.setText(dropped);
    // A failing QVERIFY here returns from this helper alone. The test function carries on, though
    // the failure is still recorded.
    QVERIFY(target->acceptDrops());
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Events sent by hand skip Qt's own drag handling, which would withhold the drop after a
    // refused enter. This check stands in for that step.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

}  // namespace

class TestNewsgroupsTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quietOffscreenNotes(); }
    void enteringBindsTheGrids();
    void changedGroupsAreBoundByNotification();
    void subscribeSelectedKeepsTheCursorOnTheFollower();
    void subscribingTheLastRowSelectsNothing();
    void doubleClicksAndTheCurrentRow();
    void subscribeAndUnsubscribeAll();
    void deleteSelectedGroups();
    // Qt Test pairs a slot with the one of the same name ending in _data: that one fills the
    // table, then the test runs once for each row of it.
    void drops_data();
    void drops();
    void dropRefusedByTheDatabase();
    void contextMenus_data();
    void contextMenus();
    void buttonTips_data();
    void buttonTips();
    void largeListStaysLazy();
    void boundGridsLetTransactionsCommit();
    void subscribingWhileTheListIsStored();
};

void TestNewsgroupsTab::enteringBindsTheGrids()
{
    GroupsFixture f;
    QCOMPARE(listed(f.unsubscribed()), f.storedGroups(false));
    QCOMPARE(listed(f.subscribed()), (QStringList{"alt.binaries.pictures.astronomy", "rec.photo.digital"}));
    QStringList captions;
    for (int column = 0; column < f.subscribed()->model()->columnCount(); ++column)
        captions.append(f.subscribed()->model()->headerData(column, Qt::Horizontal).toString());
    // The column order matters beyond the captions: the helpers take the name from column 0, and
    // the checks below read the subscribed state from column 2, where it appears as the text True
    // or False.
    QCOMPARE(captions, (QStringList{"NewsGroup", "DateAdded", "Subscribed", "FirstArticle", "LastArticle",
                                    "LastRetrieved"}));
    QCOMPARE(f.subscribed()->model()->index(0, 2).data().toString(), QStringLiteral("True"));
    QCOMPARE(f.unsubscribed()->model()->index(0, 2).data().toString(), QStringLiteral("False"));
    // Integer division, so the expected width is 253 pixels.
    QCOMPARE(f.unsubscribed()->columnWidth(0), 3800 / 15);
    QCOMPARE(f.subscribed()->columnWidth(0), 3800 / 15);
    QCOMPARE(f.unsubscribed()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(f.unsubscribed()->selectionBehavior(), QAbstractItemView::SelectRows);
    // Merely entering the tab must not write a group status.
    QCOMPARE(f.program->status.groupStatus(), QString());

    auto* inner = f.child<QTabWidget>("tabNews");
    QCOMPARE(inner->tabText(0), QStringLiteral("Unsubscribed Groups"));
    QCOMPARE(inner->tabText(1), QStringLiteral("Subscribed Groups"));
    QCOMPARE(f.child<QGroupBox>("Frame3D2")->title(), QStringLiteral("Available NewsGroups"));
    QVERIFY(f.child<QLabel>("Tip1")->text().startsWith("Drag and drop newsgroup links from your web browser"));
    QVERIFY(f.child<QLabel>("Tip2")->text().endsWith("flag it for header retrieval and monitoring."));

    // Each entry sets the first column again; other columns keep the user's width.
    f.unsubscribed()->setColumnWidth(0, 30);
    f.unsubscribed()->setColumnWidth(1, 77);
    f.child<QTabWidget>("SSTab1")->setCurrentIndex(0);
    f.child<QTabWidget>("SSTab1")->setCurrentIndex(1);
    QCOMPARE(f.unsubscribed()->columnWidth(0), 3800 / 15);
    QCOMPARE(f.unsubscribed()->columnWidth(1), 77);
}

void TestNewsgroupsTab::changedGroupsAreBoundByNotification()
{
    // The plain fixture is used on purpose, because GroupsFixture would enter the tab and bind the
    // grids before the signal is sent.
    MainFormFixture f(SomeGroups);
    QVERIFY(!f.form.newsgroupsTab().isBound());
    emit f.program->notifications.newsGroupsChanged();  // a list retrieval before the tab was ever entered
    QVERIFY(f.form.newsgroupsTab().isBound());
    QCOMPARE(listed(f.child<QTableView>("UnSubList")).size(), 6);

    // The second signal meets a tab that is already bound, so it has to make the grid read its
    // rows again rather than just bind once.
    f.addGroups({{"alt.new.group", false}});
    emit f.program->notifications.newsGroupsChanged();
    QVERIFY(listed(f.child<QTableView>("UnSubList")).contains("alt.new.group"));
}

void TestNewsgroupsTab::subscribeSelectedKeepsTheCursorOnTheFollower()
{
    GroupsFixture f;
    f.unsubscribed()->setColumnWidth(1, 77);
    // Rows 1 to 3 are the three alt.binaries.pictures groups, picked out of order to show that the
    // order of selection doesn't matter. The follower is alt.binaries.test, which moves from row 4
    // to row 1 once they are gone.
    select(f.unsubscribed(), {3, 1, 2});
    f.child<QToolButton>("Subscribe")->click();

    QCOMPARE(f.storedGroups(false), (QStringList{"alt.binaries.boneless", "alt.binaries.test", "comp.lang.c"}));
    QCOMPARE(listed(f.unsubscribed()), f.storedGroups(false));
    QCOMPARE(listed(f.subscribed()), f.storedGroups(true));
    // The two groups subscribed at the start plus the three just moved.
    QCOMPARE(f.storedGroups(true).size(), 5);
    QCOMPARE(currentGroup(f.unsubscribed()), QStringLiteral("alt.binaries.test"));
    QCOMPARE(selectedGroups(f.unsubscribed()), QStringList{"alt.binaries.test"});
    QCOMPARE(f.unsubscribed()->columnWidth(1), 77);  // reading the rows again keeps the widths

    // The same through the context menu, on the other grid.
    f.child<QTabWidget>("tabNews")->setCurrentIndex(1);
    // The subscribed list now starts with alt.binaries.pictures and
    // alt.binaries.pictures.astronomy. Both leave, so the cursor belongs on
    // alt.binaries.pictures.nature, the row that followed them.
    select(f.subscribed(), {0, 1});
    f.child<QAction>("mnuPopUnsubscribe")->trigger();
    QCOMPARE(f.storedGroups(true),
             (QStringList{"alt.binaries.pictures.nature", "alt.binaries.pictures.wallpaper", "rec.photo.digital"}));
    QCOMPARE(currentGroup(f.subscribed()), QStringLiteral("alt.binaries.pictures.nature"));
    QVERIFY(f.program.prompter.shown.isEmpty());
}

void TestNewsgroupsTab::subscribingTheLastRowSelectsNothing()
{
    GroupsFixture f;
    // Row 5 is comp.lang.c, the end of the list. With no row after it, the cursor must not fall
    // back to the row before.
    select(f.unsubscribed(), {5});
    f.tab().Subscribe_Click();
    QVERIFY(f.storedGroups(true).contains("comp.lang.c"));
    QVERIFY(!f.unsubscribed()->currentIndex().isValid());
    QVERIFY(selectedGroups(f.unsubscribed()).isEmpty());

    // An empty list: nothing to change and no message.
    f.child<QAction>("mnuPopSubscribeAll")->trigger();
    // By now the unsubscribed list is empty, so the handler runs with neither a selection nor a
    // current row.
    f.tab().Subscribe_Click();
    QCOMPARE(f.storedGroups(false), QStringList());
    QVERIFY(f.program.prompter.shown.isEmpty());
}

void TestNewsgroupsTab::doubleClicksAndTheCurrentRow()
{
    GroupsFixture f;
    // These two rows must not be subscribed. The plain click that opens the double-click replaces
    // the selection with row 0, so the subscribed count goes from 2 to 3 and not to 5.
    select(f.unsubscribed(), {1, 2});
    doubleClickRow(f.unsubscribed(), 0);  // the click chooses its own row
    QCOMPARE(f.storedGroups(true).size(), 3);
    QVERIFY(f.storedGroups(true).contains("alt.binaries.boneless"));
    QCOMPARE(currentGroup(f.unsubscribed()), QStringLiteral("alt.binaries.pictures"));

    // No selection at all: the current row is the one.
    f.unsubscribed()->clearSelection();
    // NoUpdate moves the current index and selects nothing. With alt.binaries.boneless gone, row 3
    // is alt.binaries.test, and the follower is comp.lang.c.
    f.unsubscribed()->selectionModel()->setCurrentIndex(f.unsubscribed()->model()->index(3, 0),
                                                        QItemSelectionModel::NoUpdate);
    f.tab().Subscribe_Click();
    QVERIFY(f.storedGroups(true).contains("alt.binaries.test"));
    QCOMPARE(f.storedGroups(true).size(), 4);
    QCOMPARE(currentGroup(f.unsubscribed()), QStringLiteral("comp.lang.c"));

    // The subscribed grid sits on the second inner page, which has to be in front before its rows
    // can be clicked. Its order is now boneless, pictures.astronomy, test, rec.photo.digital,
    // hence row 1 below.
    f.child<QTabWidget>("tabNews")->setCurrentIndex(1);
    doubleClickRow(f.subscribed(), 1);  // alt.binaries.pictures.astronomy
    QVERIFY(f.storedGroups(false).contains("alt.binaries.pictures.astronomy"));
    QCOMPARE(f.storedGroups(true).size(), 3);
}

void TestNewsgroupsTab::subscribeAndUnsubscribeAll()
{
    GroupsFixture f;
    f.child<QToolButton>("SubscribeAll")->click();
    QCOMPARE(f.storedGroups(false), QStringList());
    // All eight groups of the fixture, the six moved and the two that were there already.
    QCOMPARE(listed(f.subscribed()).size(), 8);
    QCOMPARE(listed(f.unsubscribed()), QStringList());
    f.child<QToolButton>("UnsubscribeAll")->click();
    QCOMPARE(f.storedGroups(true), QStringList());
    QCOMPARE(listed(f.unsubscribed()).size(), 8);
}

void TestNewsgroupsTab::deleteSelectedGroups()
{
    GroupsFixture f;
    QAction* deleteUnsubscribed = f.child<QAction>("mnuPopDeleteUnsubGroups");
    f.unsubscribed()->clearSelection();
    deleteUnsubscribed->trigger();  // nothing selected: nothing goes
    QCOMPARE(f.storedGroups(false).size(), 6);

    // Removes alt.binaries.pictures and its nature group. The cursor goes to the wallpaper group,
    // by the same follower rule as for subscribing.
    select(f.unsubscribed(), {1, 2});
    deleteUnsubscribed->trigger();
    QCOMPARE(f.storedGroups(false), (QStringList{"alt.binaries.boneless", "alt.binaries.pictures.wallpaper",
                                                 "alt.binaries.test", "comp.lang.c"}));
    QCOMPARE(currentGroup(f.unsubscribed()), QStringLiteral("alt.binaries.pictures.wallpaper"));

    select(f.subscribed(), {1});  // the last one of its list
    f.child<QAction>("mnuPopDeleteSubGroups")->trigger();
    QCOMPARE(f.storedGroups(true), QStringList{"alt.binaries.pictures.astronomy"});
    QCOMPARE(listed(f.subscribed()), QStringList{"alt.binaries.pictures.astronomy"});
    QVERIFY(!f.subscribed()->currentIndex().isValid());
    QVERIFY(selectedGroups(f.subscribed()).isEmpty());
    // Deleting goes ahead without asking for confirmation, so the prompter has shown nothing.
    QVERIFY(f.program.prompter.shown.isEmpty());
}

// Each row names the region, the kind of payload, the dropped string, the expected status and the
// group that should appear. drops() fetches the columns by these names, so the two must change
// together.
void TestNewsgroupsTab::drops_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("asLink");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("added");  // empty: nothing is added
    const QString sub = QStringLiteral("DragSubGroup");
    const QString unsub = QStringLiteral("DragUnsubGroup");
    const QString already = QStringLiteral(" is already in the NewsGroups database.");

    QTest::newRow("news: text, subscribed") << sub << false << "news:alt.test" << "Added alt.test" << "alt.test";
    QTest::newRow("NEWS: in capitals") << sub << false << "NEWS:alt.test" << "Added alt.test" << "alt.test";
    QTest::newRow("a browser link") << sub << true << "news:alt.test" << "Added alt.test" << "alt.test";
    QTest::newRow("a link naming its server") << unsub << true << "news://news.example.com/alt.test"
                                              << "Added alt.test" << "alt.test";
    QTest::newRow("a bare name, unsubscribed") << unsub << false << "alt.test" << "Added alt.test" << "alt.test";
    // A name without a dot is refused in both regions, but each words it differently, and both
    // messages quote the dropped text with its prefix.
    QTest::newRow("no dot, unsubscribed region")
        << unsub << false << "news:alttest" << "news:alttest is not a properly formatted newsgroup." << "";
    QTest::newRow("no dot, subscribed region") << sub << false << "news:alttest" << "Could not add news:alttest" << "";
    // Such a short drop is ignored without a message, so the status that drops() set beforehand is
    // still there.
    QTest::newRow("a single character") << unsub << false << "x" << "before the drop" << "";
    QTest::newRow("known group, unsubscribed region")
        << unsub << false << "alt.binaries.test" << QString("alt.binaries.test" + already) << "";
    // Known names are matched without regard to letter case, while the message repeats the name as
    // it was dropped.
    QTest::newRow("known group in other letters, subscribed region")
        << sub << false << "news:ALT.BINARIES.TEST" << QString("ALT.BINARIES.TEST" + already) << "";
}

void TestNewsgroupsTab::drops()
{
    QFETCH(QString, region);
    QFETCH(bool, asLink);
    QFETCH(QString, dropped);
    QFETCH(QString, status);
    QFETCH(QString, added);
    GroupsFixture f;
    const bool subscribed = region == QLatin1String("DragSubGroup");
    f.child<QTabWidget>("tabNews")->setCurrentIndex(subscribed ? 1 : 0);
    // A marker text, so that a drop which leaves the status alone can be told from one which
    // clears it.
    f.program->status.setGroupStatus(QStringLiteral("before the drop"));
    const QStringList before = f.storedGroups(false) + f.storedGroups(true);

    dropOn(f.child<GroupDropRegion>(region), dropped, asLink);

    QCOMPARE(f.program->status.groupStatus(), status);
    // Compares two truth values: the stored groups must be unchanged exactly when no added group
    // is expected.
    QCOMPARE(f.storedGroups(false) + f.storedGroups(true) == before, added.isEmpty());
    if (added.isEmpty()) {
        QVERIFY(f.storedGroups(false).contains("alt.binaries.test"));  // a known group keeps its state
        return;
    }
    // The region decides the state of the new group: DragSubGroup stores it as subscribed,
    // DragUnsubGroup as unsubscribed.
    QVERIFY(f.storedGroups(subscribed).contains(added));
    QVERIFY(listed(subscribed ? f.subscribed() : f.unsubscribed()).contains(added));
    QCOMPARE(f.storedGroups(false).size() + f.storedGroups(true).size(), before.size() + 1);
}

// A failed insert is not an added group: the status says so and why, in either region.
void TestNewsgroupsTab::dropRefusedByTheDatabase()
{
    for (const char* region : {"DragSubGroup", "DragUnsubGroup"}) {
        // A fresh program for each region, so the trigger and the status of the first pass don't
        // reach the second.
        GroupsFixture f;
        const bool subscribed = region == QLatin1String("DragSubGroup");
        f.child<QTabWidget>("tabNews")->setCurrentIndex(subscribed ? 1 : 0);
        // A TEMP trigger belongs to the connection that creates it, so it has to be made on the
        // program's own groups connection to affect the drop. RAISE(ABORT) fails the insert with
        // the given text, which the status must then contain.
        sql::exec(f.program->databases.GroupsDb(), QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON "
                                                                  "NewsGroups BEGIN SELECT RAISE(ABORT, 'disk "
                                                                  "refused the row'); END"));
        const QStringList before = f.storedGroups(subscribed);

        dropOn(f.child<GroupDropRegion>(QString::fromLatin1(region)), QStringLiteral("news:alt.test"), false);

        const QString status = f.program->status.groupStatus();
        QVERIFY2(status.startsWith("Could not add alt.test to the NewsGroups database: "), qPrintable(status));
        QVERIFY2(status.contains("disk refused the row"), qPrintable(status));
        QCOMPARE(f.storedGroups(subscribed), before);
        QVERIFY(!listed(subscribed ? f.subscribed() : f.unsubscribed()).contains("alt.test"));
    }
}

void TestNewsgroupsTab::contextMenus_data()
{
    QTest::addColumn<QString>("over");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("defaultItem");
    QTest::newRow("unsubscribed grid") << "UnSubList" << "mnuPopUnsub" << "mnuPopSubscribe";
    // A right click on the frame around the grid has to open the same menu as one on the
    // unsubscribed grid.
    QTest::newRow("the frame") << "Frame3D2" << "mnuPopUnsub" << "mnuPopSubscribe";
    QTest::newRow("subscribed grid") << "SubList" << "mnuPopSub" << "mnuPopUnsubscribe";
}

void TestNewsgroupsTab::contextMenus()
{
    QFETCH(QString, over);
    QFETCH(QString, menu);
    QFETCH(QString, defaultItem);
    GroupsFixture f;
    if (over == QLatin1String("SubList"))
        f.child<QTabWidget>("tabNews")->setCurrentIndex(1);
    QMenu* shown = rightClick(*f.child<QWidget>(over));
    QVERIFY(shown);
    QCOMPARE(shown->objectName(), menu);
    QCOMPARE(shown->defaultAction()->objectName(), defaultItem);
    shown->close();
    // The popup menus must not also show up as entries of the form's menu bar.
    QVERIFY(!f.form.menuBar()->actions().contains(shown->menuAction()));
}

void TestNewsgroupsTab::buttonTips_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tip");
    // The top edge is in layout units, not pixels; buttonTips() converts it before comparing.
    QTest::addColumn<int>("top");
    QTest::newRow("Subscribe") << "Subscribe" << "Subscribe to Selected Group(s)" << 1500;
    QTest::newRow("SubscribeAll") << "SubscribeAll" << "Subscribe to All Groups" << 1900;
    QTest::newRow("Unsubscribe") << "Unsubscribe" << "Unsubscribe from Selected Group(s)" << 1500;
    QTest::newRow("UnsubscribeAll") << "UnsubscribeAll" << "Unsubscribe from All Groups" << 1900;
}

void TestNewsgroupsTab::buttonTips()
{
    QFETCH(QString, button);
    QFETCH(QString, tip);
    QFETCH(int, top);
    GroupsFixture f;
    // The two buttons whose names start with Un are on the second inner page, which must be in
    // front for them to be hovered.
    f.child<QTabWidget>("tabNews")->setCurrentIndex(button.startsWith("Un") ? 1 : 0);
    auto* control = f.child<QToolButton>(button);
    auto* box = f.child<QLabel>("txtToolTip");

    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), control->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(control, &enter);
    QVERIFY(!box->isVisible());  // half a second later
    // QTRY_VERIFY keeps the event loop running while it waits, which lets the tip timer fire. A
    // plain QVERIFY would fail here.
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), tip);
    const LayoutUnits units = LayoutUnits::of(&f.form);
    QCOMPARE(box->pos(), units.pixelPoint(1100, top));
    // The width grows with the text, 80 units for each character: "Subscribe to All Groups" has 23
    // characters, so its box is 1840 units wide before conversion.
    QCOMPARE(box->size(), units.pixels(80 * int(tip.size()), 285));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(control, &leave);
    QVERIFY(!box->isVisible());
    // Hiding the box isn't enough. A timer left running could bring the tip back after the pointer
    // has gone.
    QVERIFY(!f.form.findChild<QTimer*>("ToolTipTimer")->isActive());
}

void TestNewsgroupsTab::largeListStaysLazy()
{
    std::vector<MainFormFixture::Group> many;
    // Zero-padding to five digits makes name order equal number order, so row 40000 is
    // alt.binaries.group40000.
    for (int i = 0; i < 50000; ++i)
        many.push_back({QStringLiteral("alt.binaries.group%1").arg(i, 5, 10, QLatin1Char('0')), false});
    GroupsFixture f(many);
    QAbstractItemModel* rows = f.unsubscribed()->model();
    QVERIFY(rows->rowCount() < 50000);  // rows are read as the grid scrolls to them
    // Fetches just until row 40000 exists, because a row that hasn't been read can't be selected.
    while (rows->rowCount() <= 40000)
        rows->fetchMore({});
    select(f.unsubscribed(), {40000});
    f.tab().Subscribe_Click();
    // Group 40001 moves up into the row of the group that left, so the follower is again at row
    // 40000. The grid must have read that far again to put the cursor there.
    QCOMPARE(currentGroup(f.unsubscribed()), QStringLiteral("alt.binaries.group40001"));
    QCOMPARE(f.unsubscribed()->currentIndex().row(), 40000);
    QVERIFY(f.unsubscribed()->model()->rowCount() < 50000);
}

// The grids read lazily, so their query stays open on the groups database;
// header retrieval still commits its transactions on that database.
void TestNewsgroupsTab::boundGridsLetTransactionsCommit()
{
    std::vector<MainFormFixture::Group> many;
    // Even numbers are subscribed, so each grid gets 1000 rows, and alt.group0001, updated below,
    // is an unsubscribed one.
    for (int i = 0; i < 2000; ++i)
        many.push_back({QStringLiteral("alt.group%1").arg(i, 4, 10, QLatin1Char('0')), i % 2 == 0});
    GroupsFixture f(many);
    // Makes sure the read is really unfinished; with everything fetched, the commit below would
    // prove nothing.
    QVERIFY(f.unsubscribed()->model()->canFetchMore({}));
    QSqlDatabase& db = f.program->databases.GroupsDb();
    // The call operator is invoked inside the macro, so an exception from any of the three
    // database calls becomes a test failure instead of ending the run.
    QVERIFY_THROWS_NO_EXCEPTION([&] {
        sql::beginTransaction(db);
        sql::exec(db, QStringLiteral("UPDATE NewsGroups SET LastRetrieved = 77 WHERE NewsGroup = ?"), {"alt.group0001"});
        sql::commit(db);
    }());
    QCOMPARE(sql::scalar(db, QStringLiteral("SELECT LastRetrieved FROM NewsGroups WHERE NewsGroup = 'alt.group0001'"))
                 .toInt(),
             77);
}

// A list retrieval stores its groups through a connection of its own; a
// subscription made meanwhile must not be refused because a grid still reads.
void TestNewsgroupsTab::subscribingWhileTheListIsStored()
{
    std::vector<MainFormFixture::Group> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back({QStringLiteral("alt.group%1").arg(i, 4, 10, QLatin1Char('0')), false});
    GroupsFixture f(many);
    QVERIFY(f.unsubscribed()->model()->canFetchMore({}));
    {
        // The inner scope destroys this handle before removeDatabase() is called. Qt warns that
        // the connection is still in use if a QSqlDatabase copy is alive at that point.
        QSqlDatabase list = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("list-writer"));
        list.setDatabaseName(f.program->databases.path(Databases::Groups));
        QVERIFY(list.open());
        // This commit comes from another connection while the grid's read is open. In SQLite's WAL
        // mode, a connection whose open read is older than such a commit can't begin a write, so
        // that read has to end before the subscription is stored.
        sql::exec(list, QStringLiteral("INSERT INTO NewsGroups (NewsGroup, Subscribed) VALUES ('zz.listed', 0)"));
        list.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("list-writer"));
    select(f.unsubscribed(), {3});
    f.tab().Subscribe_Click();
    QCOMPARE(f.storedGroups(true), QStringList{QStringLiteral("alt.group0003")});
    // Both grids show the file as it is now, not as the unfinished read began.
    QCOMPARE(f.subscribed()->model()->rowCount(), 1);
    // The row after alt.group0003 in the reread list, which now stands at row 3.
    QCOMPARE(currentGroup(f.unsubscribed()), QStringLiteral("alt.group0004"));
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestNewsgroupsTab)
#include "test_newsgroupstab.moc"
