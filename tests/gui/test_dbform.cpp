// The data viewer: three editable grids over the three tables, and the
// maintenance commands of the main window's menus.

#include "db/Compaction.h"
#include "db/EditableTable.h"
#include "db/Sql.h"
#include "gui/support/CaptionFit.h"
#include "gui/support/MainFormFixture.h"
#include "ui/DBForm.h"
#include "ui/LayoutUnits.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

// A started program with the viewer opened from its menu entry.
struct Viewer : MainFormFixture {
    Viewer() = default;
    explicit Viewer(const std::vector<Group>& groups) : MainFormFixture(groups) {}

    DBForm& open()
    {
        form.commands().action(QStringLiteral("mnuViewer"))->trigger();
        DBForm* viewer = form.dataViewer();
        Q_ASSERT(viewer);
        QCoreApplication::processEvents();
        return *viewer;
    }
    DBForm& viewer() { return *form.dataViewer(); }
    EditableTable& table(int tab) { return viewer().table(tab); }
    QSqlDatabase& db(Databases::File file) { return program->databases.handle(file); }
    QVariant stored(Databases::File file, const QString& select, std::initializer_list<QVariant> values = {})
    {
        return sql::scalar(db(file), select, values);
    }
    void addBinaries(int count)
    {
        for (int i = 0; i < count; ++i)
            sql::exec(db(Databases::Binaries), "INSERT INTO Binaries (FileName, FileSize) VALUES (?, ?)",
                      {QString("picture%1.jpg").arg(i), 1000 + i});
    }
    // Types into a cell as an editor does, then lets the queued work run.
    bool type(int tab, int row, const QString& field, const QString& text)
    {
        EditableTable& t = table(tab);
        const bool stored = t.setData(t.index(row, t.column(field)), text, Qt::EditRole);
        QCoreApplication::processEvents();
        return stored;
    }
    QStringList messages()
    {
        QStringList texts;
        for (const auto& shown : program.prompter.shown)
            texts << shown.text;
        program.prompter.shown.clear();
        return texts;
    }
};

QStringList headers(QTableView* grid, bool visibleOnly)
{
    QStringList captions;
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        if (!visibleOnly || !grid->isColumnHidden(column))
            captions << grid->model()->headerData(column, Qt::Horizontal).toString();
    return captions;
}

QStringList column(QAbstractItemModel& rows, int col)
{
    while (rows.canFetchMore({}))
        rows.fetchMore({});
    QStringList values;
    for (int row = 0; row < rows.rowCount(); ++row)
        values << rows.index(row, col).data().toString();
    return values;
}

int width(QTableView* grid, const char* field)
{
    return grid->columnWidth(static_cast<const EditableTable*>(grid->model())->column(QString::fromLatin1(field)));
}

}  // namespace

class TestDBForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quietOffscreenNotes(); }
    void opensWithEmptyTables();
    void countsFollowTheChosenTab();
    void theNavigationBarMovesTheCursor();
    void layoutSpringsBackAndGrowsTheWideColumns();
    void editsAreCheckedAndStoredAtOnce_data();
    void editsAreCheckedAndStoredAtOnce();
    void aLazyGridEditsWhileTheProgramWrites();
    void rowsAreAddedAndDeleted();
    void editsWaitForTheOperationOnTheirTable();
    void typingInTheGridStoresWhatWasTyped();
    void compactionClosesTheViewerFirst();
    void menuCommandsAskFirst();
    void screenshot();
};

void TestDBForm::opensWithEmptyTables()
{
    Viewer f;
    DBForm& viewer = f.open();
    QVERIFY(viewer.isVisible());
    QVERIFY(viewer.isWindow());
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Database Maintenance/Viewer"));
    QCOMPARE(viewer.lblInfo->text(), QStringLiteral("0 Articles in the database"));
    for (int tab : {0, 1, 2})
        QCOMPARE(viewer.grid(tab)->model()->rowCount(), 0);
    QCOMPARE(viewer.dbTab->tabText(0), QStringLiteral("Articles"));
    QCOMPARE(viewer.dbTab->tabText(1), QStringLiteral("NewsGroups"));
    QCOMPARE(viewer.dbTab->tabText(2), QStringLiteral("Binaries"));
    QCOMPARE(viewer.DBMainFrame->title(), QStringLiteral("Database Table Maintenance"));
    QCOMPARE(viewer.dbArticleData->findChild<QLabel*>("Caption")->text(), QStringLiteral("Articles"));
    QCOMPARE(viewer.dbNewsData->findChild<QLabel*>("Caption")->text(), QStringLiteral("NewsGroups"));
    QCOMPARE(viewer.dbBinData->findChild<QLabel*>("Caption")->text(), QStringLiteral("Binaries"));

    QCOMPARE(headers(viewer.dbArtGrid, true),
             (QStringList{"NewsGroup", "DateRetrieved", "Subject", "PostedGroups", "PostedBy", "ArticleNumber",
                          "Download", "Lines", "AllParts"}));
    QCOMPARE(headers(viewer.dbNewsGrid, true), (QStringList{"NewsGroup", "DateAdded", "Subscribed", "FirstArticle",
                                                            "LastArticle", "LastRetrieved"}));
    QCOMPARE(headers(viewer.dbBinGrid, true), (QStringList{"FileName", "FileSize"}));

    const LayoutUnits units = LayoutUnits::of(&viewer);
    const struct {
        QTableView* grid;
        const char* field;
        int units;
    } widths[] = {{viewer.dbArtGrid, "NewsGroup", 2400},  {viewer.dbArtGrid, "Subject", 2400},
                  {viewer.dbArtGrid, "Download", 800},    {viewer.dbArtGrid, "Lines", 725},
                  {viewer.dbNewsGrid, "NewsGroup", 2380}, {viewer.dbNewsGrid, "Subscribed", 940},
                  {viewer.dbNewsGrid, "FirstArticle", 880}, {viewer.dbNewsGrid, "LastArticle", 880},
                  {viewer.dbNewsGrid, "LastRetrieved", 1200}, {viewer.dbBinGrid, "FileName", 5000},
                  {viewer.dbBinGrid, "FileSize", 1325}};
    // As given, or the caption's width where the desktop's font needs more.
    for (const auto& w : widths) {
        const int caption =
            w.grid->horizontalHeader()->sectionSizeHint(static_cast<EditableTable*>(w.grid->model())->column(w.field));
        QCOMPARE(width(w.grid, w.field), std::max(units.xPixels(w.units), caption));
    }

    for (int tab : {0, 1, 2}) {
        viewer.dbTab->setCurrentIndex(tab);
        const CaptionCheck check = checkCaptions(viewer);
        QVERIFY2(check.clipped.isEmpty(), qPrintable(check.clipped.join(u'\n')));
        QVERIFY(check.measured.contains(QStringLiteral("Database Table Maintenance")));
    }
}

void TestDBForm::countsFollowTheChosenTab()
{
    Viewer f({{"alt.one", true}, {"alt.two", false}, {"alt.three", false}});
    f.addArticles(5);
    f.addBinaries(2);
    DBForm& viewer = f.open();
    QCOMPARE(viewer.lblInfo->text(), QStringLiteral("5 Articles in the database"));
    viewer.dbTab->setCurrentIndex(1);
    QCOMPARE(viewer.lblInfo->text(), QStringLiteral("3 NewsGroups in the database"));
    QCOMPARE(column(*viewer.dbNewsGrid->model(), 0), (QStringList{"alt.one", "alt.two", "alt.three"}));
    QCOMPARE(column(*viewer.dbNewsGrid->model(), 2), (QStringList{"True", "False", "False"}));
    viewer.dbTab->setCurrentIndex(2);
    QCOMPARE(viewer.lblInfo->text(), QStringLiteral("2 Binaries in the database"));
    // The count is the table's now, not the grid's.
    f.addBinaries(0);
    sql::exec(f.db(Databases::Binaries), "DELETE FROM Binaries WHERE FileSize = 1000");
    viewer.dbTab->setCurrentIndex(0);
    viewer.dbTab->setCurrentIndex(2);
    QCOMPARE(viewer.lblInfo->text(), QStringLiteral("1 Binaries in the database"));
}

void TestDBForm::theNavigationBarMovesTheCursor()
{
    Viewer f;
    f.addBinaries(EditableTable::PageRows + 44);
    DBForm& viewer = f.open();
    viewer.dbTab->setCurrentIndex(2);
    const auto click = [&](const char* button) {
        viewer.dbBinData->findChild<QToolButton*>(QString::fromLatin1(button))->click();
        return viewer.dbBinGrid->currentIndex().row();
    };
    QCOMPARE(viewer.dbBinGrid->model()->rowCount(), EditableTable::PageRows);
    QCOMPARE(click("Next"), 0);
    QCOMPARE(click("Last"), EditableTable::PageRows + 43);  // read to the end
    QCOMPARE(viewer.dbBinGrid->model()->rowCount(), EditableTable::PageRows + 44);
    QCOMPARE(click("Next"), EditableTable::PageRows + 43);
    QCOMPARE(click("Previous"), EditableTable::PageRows + 42);
    QCOMPARE(click("First"), 0);
    QCOMPARE(click("Previous"), 0);
    QCOMPARE(viewer.dbBinGrid->currentIndex().data().toString(), QStringLiteral("picture0.jpg"));
}

void TestDBForm::layoutSpringsBackAndGrowsTheWideColumns()
{
    Viewer f;
    DBForm& viewer = f.open();
    const LayoutUnits units = LayoutUnits::of(&viewer);
    const QSize smallest = units.pixels(7575, 5775);
    QCOMPARE(viewer.size(), viewer.minimumSize());
    QVERIFY(viewer.minimumSize().width() >= smallest.width() && viewer.minimumSize().height() >= smallest.height());
    viewer.resize(200, 150);
    QCOMPARE(viewer.size(), viewer.minimumSize());

    const auto widths = [&] {
        QList<int> all;
        for (QTableView* grid : {viewer.dbArtGrid, viewer.dbNewsGrid, viewer.dbBinGrid})
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                all << grid->columnWidth(c);
        return all;
    };
    const QList<int> before = widths();
    viewer.resize(viewer.width() + units.xPixels(1000), viewer.height() + units.yPixels(500));
    QCoreApplication::processEvents();
    const QList<int> after = widths();
    const int subject = viewer.table(0).column("Subject");
    const int newsGroup = viewer.dbArtGrid->model()->columnCount() + viewer.table(1).column("NewsGroup");
    for (int c = 0; c < before.size(); ++c) {
        if (c == subject || c == newsGroup)
            QCOMPARE(after[c] - before[c], units.xPixels(1000));
        else
            QCOMPARE(after[c], before[c]);
    }
    const QRect grid(viewer.dbNewsGrid->mapTo(&viewer, QPoint(0, 0)), viewer.dbNewsGrid->size());
    QVERIFY(viewer.rect().contains(grid));
}

void TestDBForm::editsAreCheckedAndStoredAtOnce_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("stored");   // invalid: as it was
    QTest::addColumn<QString>("refusal");   // the start of the message, empty for none
    const QVariant unchanged;
    QTest::newRow("a flag") << 1 << "Subscribed" << "true" << QVariant(1) << "";
    QTest::newRow("a number") << 1 << "LastRetrieved" << " 42 " << QVariant(42) << "";
    QTest::newRow("not a number") << 1 << "LastRetrieved" << "4x" << unchanged << "LastRetrieved is a whole number.";
    QTest::newRow("a date") << 1 << "DateAdded" << "2024-05-17 14:30" << QVariant("2024-05-17T14:30:00") << "";
    QTest::newRow("not a date") << 1 << "DateAdded" << "yesterday" << unchanged << "DateAdded is a date and time";
    QTest::newRow("a name taken, in other letters") << 1 << "NewsGroup" << "ALT.Two" << unchanged
                                                    << "ALT.Two is already in the NewsGroups database.";
    QTest::newRow("no name") << 1 << "NewsGroup" << "" << unchanged << "NewsGroup cannot be empty.";
    QTest::newRow("a quote in a name") << 1 << "NewsGroup" << "alt.it's" << QVariant("alt.it's") << "";
    QTest::newRow("a flag in lower case") << 0 << "Download" << "y" << QVariant("Y") << "";
    QTest::newRow("no such flag") << 0 << "Download" << "X" << unchanged << "Download is Y";
    QTest::newRow("too long") << 0 << "PostedBy" << QString(101, u'p') << unchanged
                              << "PostedBy holds at most 100 characters.";
    QTest::newRow("a subject taken") << 0 << "Subject" << "Picture 2 of many" << unchanged
                                     << "Picture 2 of many is already in the Articles database.";
    QTest::newRow("a file") << 2 << "FileSize" << "77" << QVariant(77) << "";
}

void TestDBForm::editsAreCheckedAndStoredAtOnce()
{
    QFETCH(int, tab);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);
    QFETCH(QString, refusal);
    Viewer f({{"alt.one", true}, {"alt.two", false}});
    f.addArticles(2);
    f.addBinaries(1);
    DBForm& viewer = f.open();
    const Databases::File file = viewer.table(tab).file();
    const QString table = Databases::tableName(file);
    const QString select = QString("SELECT %1 FROM %2 WHERE rowid = 1").arg(field, table);
    const QVariant before = f.stored(file, select);
    const QString shownBefore = viewer.table(tab).index(0, viewer.table(tab).column(field)).data().toString();

    const bool accepted = f.type(tab, 0, field, typed);

    const QStringList messages = f.messages();
    if (refusal.isEmpty()) {
        QVERIFY2(accepted, qPrintable(messages.join('\n')));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        QCOMPARE(f.stored(file, select).toString(), stored.toString());
    } else {
        QVERIFY(!accepted);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(refusal), qPrintable(messages[0]));
        QVERIFY2(messages[0].endsWith("The change was not saved."), qPrintable(messages[0]));
        QCOMPARE(f.stored(file, select), before);
        QCOMPARE(viewer.table(tab).index(0, viewer.table(tab).column(field)).data().toString(), shownBefore);
    }
    // Nothing else of the table changed.
    QCOMPARE(f.stored(file, "SELECT COUNT(*) FROM " + table).toInt(), viewer.table(tab).rowCount());
}

// The grid reads a page at a time and holds no read open: the program writes
// meanwhile, the grid's edits are stored, and reading on gives every row once.
void TestDBForm::aLazyGridEditsWhileTheProgramWrites()
{
    Viewer f;
    QSqlDatabase& articles = f.db(Databases::Articles);
    sql::beginTransaction(articles);
    for (int i = 0; i < 700; ++i)
        sql::exec(articles, "INSERT INTO Articles (NewsGroup, Subject, Download) VALUES ('alt.test', ?, 'N')",
                  {QString("Picture %1").arg(i)});
    sql::commit(articles);
    DBForm& viewer = f.open();
    EditableTable& grid = viewer.table(0);
    QCOMPARE(grid.rowCount(), EditableTable::PageRows);

    sql::exec(articles, "INSERT INTO Articles (Subject) VALUES ('written by the program')");
    QVERIFY(f.type(0, 5, "Subject", "Picture 5, renamed"));
    sql::exec(articles, "UPDATE Articles SET Download = 'Y' WHERE Subject = 'Picture 6'");
    QVERIFY(f.type(0, 6, "Lines", "120"));
    QCOMPARE(grid.index(6, grid.column("Download")).data().toString(), QStringLiteral("Y"));  // read back whole
    // A row the program removed meanwhile is not written again: refused, and it leaves the grid.
    sql::exec(articles, "DELETE FROM Articles WHERE Subject = 'Picture 7'");
    QVERIFY(!f.type(0, 7, "Lines", "99"));
    QVERIFY(f.messages().join('\n').contains("changed or removed meanwhile"));
    QCOMPARE(f.stored(Databases::Articles, "SELECT COUNT(*) FROM Articles WHERE Lines = '99'").toInt(), 0);

    const QStringList subjects = column(grid, grid.column("Subject"));
    QCOMPARE(subjects.size(), 700 - 1 + 1);
    QCOMPARE(QSet<QString>(subjects.begin(), subjects.end()).size(), subjects.size());
    QVERIFY(subjects.contains("Picture 5, renamed"));
    QVERIFY(subjects.contains("written by the program"));
    QVERIFY(!subjects.contains("Picture 7"));
    QCOMPARE(f.stored(Databases::Articles, "SELECT Lines FROM Articles WHERE Subject = 'Picture 6'").toString(),
             QStringLiteral("120"));
    // The grid's edits never kept the program's writes waiting.
    sql::beginTransaction(articles);
    sql::exec(articles, "DELETE FROM Articles WHERE Subject = 'written by the program'");
    sql::commit(articles);
}

// An operation that works on a table keeps the viewer from changing it meanwhile; other tables stay editable.
void TestDBForm::editsWaitForTheOperationOnTheirTable()
{
    const struct {
        Operation running;
        int tab;
        const char* told;  // empty: the edits are made
    } cases[] = {
        {Operation::Headers, DBForm::NewsGroupsTab,
         "Please wait: new headers are being retrieved; the change to the NewsGroups table was not made."},
        {Operation::Bodies, DBForm::NewsGroupsTab, ""},
        {Operation::Bodies, DBForm::BinariesTab,
         "Please wait: flagged articles are being retrieved; the change to the Binaries table was not made."},
        {Operation::Batch, DBForm::ArticlesTab,
         "Please wait: the batch is running; the change to the Articles table was not made."},
        {Operation::None, DBForm::ArticlesTab, ""},
    };
    for (const auto& c : cases) {
        Viewer f({{"alt.one", true}});
        f.addBinaries(1);
        sql::exec(f.db(Databases::Articles), "INSERT INTO Articles (Subject, NewsGroup) VALUES ('S', 'alt.one')");
        DBForm& viewer = f.open();
        viewer.dbTab->setCurrentIndex(c.tab);
        EditableTable& rows = viewer.table(c.tab);
        QTableView* grid = viewer.grid(c.tab);
        const bool refused = *c.told != '\0';
        const RunningOperation running(f.program->connection.ActiveOperation, c.running);
        f.program->status.setCurrentStatus(QString());

        if (refused)
            QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        grid->edit(rows.index(0, 0));
        QCOMPARE(grid->indexWidget(rows.index(0, 0)) != nullptr, !refused);  // the cell's editor
        grid->reset();
        viewer.addEntry(c.tab);
        QCOMPARE(rows.rowCount(), refused ? 1 : 2);
        rows.revert();
        grid->setCurrentIndex(rows.index(0, 0));
        f.program.prompter.answers = {Prompter::Answer::Ok};
        viewer.deleteEntries(c.tab);
        QCOMPARE(f.stored(Databases::File(c.tab == DBForm::NewsGroupsTab ? Databases::Groups
                                          : c.tab == DBForm::BinariesTab ? Databases::Binaries
                                                                         : Databases::Articles),
                          QStringLiteral("SELECT COUNT(*) FROM %1").arg(rows.tableName()))
                     .toInt(),
                 refused ? 1 : 0);
        QCOMPARE(f.program.prompter.shown.isEmpty(), refused);  // refused before the question
        if (refused)
            QCOMPARE(f.program->status.statusLine(), QString::fromLatin1(c.told));
    }
}

void TestDBForm::rowsAreAddedAndDeleted()
{
    Viewer f({{"alt.one", true}, {"alt.two", false}, {"alt.three", false}});
    DBForm& viewer = f.open();
    viewer.dbTab->setCurrentIndex(1);
    EditableTable& groups = viewer.table(1);

    // A new row is stored when it is left, and only when its name is there and free.
    viewer.addEntry(1);
    const int row = 3;
    QCOMPARE(groups.rowCount(), 4);
    QVERIFY(groups.isNewRow(row));
    QVERIFY(f.type(1, row, "Subscribed", "Yes"));
    QVERIFY(!groups.submit());
    QCoreApplication::processEvents();
    QStringList messages = f.messages();
    QVERIFY2(messages.size() == 1, qPrintable(messages.join("\n--\n")));
    QVERIFY2(messages[0].startsWith("NewsGroup cannot be empty."), qPrintable(messages[0]));
    QVERIFY(groups.isNewRow(row));  // kept for mending
    QVERIFY(f.type(1, row, "NewsGroup", "alt.one"));
    QVERIFY(!groups.submit());
    QCoreApplication::processEvents();
    messages = f.messages();
    QVERIFY2(messages.value(0).startsWith("alt.one is already in the NewsGroups database."),
             qPrintable(messages.value(0)));
    QVERIFY(f.type(1, row, "NewsGroup", "alt.four"));
    QVERIFY(groups.submit());
    QCoreApplication::processEvents();
    QVERIFY(!groups.isNewRow(row));
    QCOMPARE(f.stored(Databases::Groups, "SELECT Subscribed FROM NewsGroups WHERE NewsGroup = 'alt.four'").toInt(), 1);
    QCOMPARE(groups.rowCount(), 4);
    QCOMPARE(viewer.lblInfo->text(), QStringLiteral("3 NewsGroups in the database"));  // counted when chosen

    // Escape drops a new row unstored.
    viewer.addEntry(1);
    QVERIFY(f.type(1, 4, "NewsGroup", "alt.dropped"));
    groups.revert();
    QCOMPARE(groups.rowCount(), 4);
    QCOMPARE(f.stored(Databases::Groups, "SELECT COUNT(*) FROM NewsGroups").toInt(), 4);

    // Deleting asks first; Cancel keeps the rows, OK removes them all in one go.
    QTableView* grid = viewer.dbNewsGrid;
    grid->clearSelection();
    for (int r : {0, 2})
        grid->selectionModel()->select(groups.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    viewer.deleteEntries(1);
    QCOMPARE(f.program.prompter.shown.size(), 1);
    QCOMPARE(f.program.prompter.shown[0].title, QStringLiteral("Confirm Delete"));
    QCOMPARE(f.program.prompter.shown[0].text,
             QStringLiteral("Delete the 2 selected entries from the NewsGroups table?"));
    QCOMPARE(f.stored(Databases::Groups, "SELECT COUNT(*) FROM NewsGroups").toInt(), 4);
    f.program.prompter.answers.push_back(Prompter::Answer::Ok);
    viewer.deleteEntries(1);
    QCOMPARE(column(groups, 0), (QStringList{"alt.two", "alt.four"}));
    QCOMPARE(f.storedGroups(false), QStringList{"alt.two"});
    QCOMPARE(f.storedGroups(true), QStringList{"alt.four"});
    QCOMPARE(viewer.lblInfo->text(), QStringLiteral("2 NewsGroups in the database"));

    // A row the program removed meanwhile makes the whole delete refused.
    sql::exec(f.db(Databases::Groups), "DELETE FROM NewsGroups WHERE NewsGroup = 'alt.four'");
    f.program.prompter.shown.clear();
    grid->clearSelection();
    for (int r : {0, 1})
        grid->selectionModel()->select(groups.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.program.prompter.answers.push_back(Prompter::Answer::Ok);
    viewer.deleteEntries(1);
    QCoreApplication::processEvents();
    QVERIFY(f.messages().join('\n').contains("nothing was deleted"));
    QCOMPARE(f.storedGroups(false), QStringList{"alt.two"});
    QCOMPARE(column(groups, 0), QStringList{"alt.two"});
}

// As a user types: a new row through its cells and Enter, a stored cell and Escape.
void TestDBForm::typingInTheGridStoresWhatWasTyped()
{
    Viewer f({{"alt.one", true}});
    DBForm& viewer = f.open();
    viewer.dbTab->setCurrentIndex(1);
    QApplication::setActiveWindow(&viewer);
    QVERIFY(QTest::qWaitForWindowActive(&viewer));
    const auto typeInto = [](const QString& text, Qt::Key end) {
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(qobject_cast<QLineEdit*>(editor));
        qobject_cast<QLineEdit*>(editor)->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, end);
        // The delegate ends an edit queued, and a refusal is told queued after it.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    viewer.dbTab->widget(1)->findChild<QPushButton*>("cmdAdd")->click();
    typeInto("alt.typed", Qt::Key_Tab);
    typeInto("", Qt::Key_Tab);
    typeInto("True", Qt::Key_Return);
    QVERIFY2(f.program.prompter.shown.isEmpty(), qPrintable(f.messages().join('\n')));
    QCOMPARE(f.storedGroups(true), (QStringList{"alt.one", "alt.typed"}));

    QTableView* grid = viewer.dbNewsGrid;
    EditableTable& groups = viewer.table(1);
    const QModelIndex last = groups.index(0, groups.column("LastRetrieved"));
    grid->setCurrentIndex(last);
    grid->edit(last);
    typeInto("77", Qt::Key_Return);
    QCOMPARE(f.stored(Databases::Groups, "SELECT LastRetrieved FROM NewsGroups WHERE NewsGroup = 'alt.one'").toInt(),
             77);
    grid->edit(last);
    typeInto("12", Qt::Key_Escape);
    QCOMPARE(f.stored(Databases::Groups, "SELECT LastRetrieved FROM NewsGroups WHERE NewsGroup = 'alt.one'").toInt(),
             77);

    // A new row left half done: told once, kept; Escape then drops it.
    viewer.addEntry(1);
    typeInto("", Qt::Key_Tab);
    typeInto("2024-01-02", Qt::Key_Return);
    QStringList messages = f.messages();
    QVERIFY2(messages.size() == 1 && messages[0].startsWith("NewsGroup cannot be empty."),
             qPrintable(messages.join('\n')));
    QCOMPARE(groups.rowCount(), 3);
    grid->setCurrentIndex(groups.index(2, 0));
    grid->edit(groups.index(2, 0));
    typeInto("", Qt::Key_Escape);
    QCOMPARE(groups.rowCount(), 2);
    QCOMPARE(f.stored(Databases::Groups, "SELECT COUNT(*) FROM NewsGroups").toInt(), 2);
    QVERIFY2(f.messages().isEmpty(), "dropping says nothing");
}

void TestDBForm::compactionClosesTheViewerFirst()
{
    Viewer f({{"alt.one", true}});
    f.addArticles(3);
    f.child<QTabWidget>("SSTab1")->setCurrentIndex(1);  // the grids are bound, reading the groups file
    f.form.commands().action(QStringLiteral("mnuSelHdrRetrieve"))->trigger();
    QVERIFY(f.form.selHdrRetrieve());
    f.open();
    QVERIFY(f.form.dataViewer());
    f.form.commands().action(QStringLiteral("mnuCompact"))->trigger();
    // Both windows that read the files lazily closed first.
    QVERIFY(!f.form.dataViewer());
    QVERIFY(!f.form.selHdrRetrieve());
    QVERIFY2(f.program.prompter.shown.isEmpty(), qPrintable(f.messages().join('\n')));
    const QString folder = f.program->paths.programFolder;
    for (Databases::File file : {Databases::Groups, Databases::Articles, Databases::Binaries}) {
        QVERIFY(!QFile::exists(folder + '/' + compactedCopyName(file)));
        QVERIFY(!QFile::exists(folder + '/' + backupName(file)));
    }
    QCOMPARE(f.articleCount(), 3);
    // The grids of the main window read the compacted file.
    QCOMPARE(column(*f.child<QTableView>("SubList")->model(), 0), QStringList{"alt.one"});
    // And the viewer opens again on it.
    DBForm& again = f.open();
    QCOMPARE(again.lblInfo->text(), QStringLiteral("3 Articles in the database"));
}

void TestDBForm::menuCommandsAskFirst()
{
    Viewer f({{"alt.one", true}, {"alt.two", false}, {"comp.one", false}});
    f.addArticles(2);
    const auto trigger = [&](const char* name) { f.form.commands().action(QString::fromLatin1(name))->trigger(); };

    trigger("mnuPurgeArticles");  // Cancel is the default
    trigger("PurgeArticles");
    QCOMPARE(f.articleCount(), 2);
    QCOMPARE(f.program.prompter.count("Confirm Purge All Articles"), 2);
    f.program.prompter.answers.push_back(Prompter::Answer::Ok);
    trigger("mnuPurgeUnflagged");
    QCOMPARE(f.articleCount(), 0);

    f.child<QTabWidget>("SSTab1")->setCurrentIndex(1);
    f.program.prompter.replies.push_back(QStringLiteral("alt.*"));
    trigger("mnuPurgeMask");
    QCOMPARE(column(*f.child<QTableView>("UnSubList")->model(), 0), QStringList{"comp.one"});
    QCOMPARE(column(*f.child<QTableView>("SubList")->model(), 0), QStringList());
    trigger("PurgeList");  // No is the default
    QCOMPARE(f.program.prompter.count("Confirm Purge NewsGroup List"), 1);
    QCOMPARE(f.storedGroups(false), QStringList{"comp.one"});
}

// The viewer as a user sees it, for the documentation, when the test run collects pictures.
void TestDBForm::screenshot()
{
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        QSKIP("TOLVANE_SCREENSHOTS names no folder that can be made");
    Viewer f({{"alt.binaries.pictures", true}, {"alt.binaries.pictures.nature", false}});
    QSqlDatabase& articles = f.db(Databases::Articles);
    const QString now = sql::dateTime(QDateTime::currentDateTime());
    int number = 1001;
    for (const char* subject : {"Sunset over the lake (1/3)", "Sunset over the lake (2/3)",
                                "Sunset over the lake (3/3)", "Harbour at dawn - harbour.jpg", "Old mill, winter [1/1]",
                                "Fox in the snow (1/2)"})
        sql::exec(articles,
                  "INSERT INTO Articles (NewsGroup, DateRetrieved, Subject, ArticleNumber, Download, Lines, "
                  "AllParts) VALUES ('alt.binaries.pictures', ?, ?, ?, ?, '1200', ?)",
                  {now, subject, number++, number % 2 ? "Y" : "N", number % 3 ? 1 : 0});
    f.addBinaries(3);
    DBForm& viewer = f.open();
    viewer.dbArtGrid->selectRow(1);
    QCoreApplication::processEvents();
    QVERIFY(viewer.grab().save(folder + QStringLiteral("/dbform.png")));
    for (const auto& [tab, name] : {std::pair{1, "newsgroups"}, std::pair{2, "binaries"}}) {
        viewer.dbTab->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        QVERIFY(viewer.grab().save(folder + QStringLiteral("/dbform-%1.png").arg(QLatin1String(name))));
    }
}

QTEST_MAIN(TestDBForm)
#include "test_dbform.moc"
