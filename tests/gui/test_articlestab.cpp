#include "db/Sql.h"
#include "gui/support/MainFormFixture.h"
#include "ui/ArticlesTab.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

FilterDefinition withKeywords(const QString& keywords)
{
    FilterDefinition filter;
    filter.keywords = keywords;
    return filter;
}


struct Row {
    QString subject;
    QString download = QStringLiteral("Y");
    QString group = QStringLiteral("alt.binaries.pictures");
    qint64 bytes = 4000;
};

class ArticlesFixture : public MainFormFixture {
public:
    ArticlesFixture() { program->options.setChecked(Options::MultiSense, false); }

    void add(const QList<Row>& rows)
    {
        QSqlDatabase& db = program->databases.ArticlesDb();
        sql::beginTransaction(db);
        QSqlQuery insert = sql::prepare(db, QStringLiteral("INSERT INTO Articles (Subject, Download, NewsGroup, "
                                                           "ByteSize, AllParts) VALUES (?, ?, ?, ?, 1)"));
        for (const Row& row : rows)
            sql::exec(insert, {row.subject, row.download, row.group, row.bytes});
        insert.finish();
        sql::commit(db);
    }
    // Five flagged lines A..E, and an unflagged F.
    void addFive()
    {
        add({{"A"}, {"B"}, {"C"}, {"D"}, {"E"}, {"F", "N"}});
        program->filterEngine.FillFilterList();
    }

    QListView* list() const { return child<QListView>(QStringLiteral("FilterReturnList")); }
    QStringList lines() const
    {
        QStringList shown;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            shown.append(list()->model()->index(row, 0).data().toString());
        return shown;
    }
    QStringList subjects() const
    {
        QStringList shown;
        for (const QString& line : lines())
            shown.append(line.section(u'\t', 0, 0));
        return shown;
    }
    QList<int> selected() { return form.articlesTab().selectedLines(); }
    void clickLine(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect place = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, place.center());
    }
    QString label(const char* name) const { return child<QLabel>(QString::fromLatin1(name))->text(); }
    void run(const char* action) { child<QAction>(QString::fromLatin1(action))->trigger(); }
};

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    return folder.isEmpty() || !QDir().mkpath(folder) ? QString() : folder;
}

}  // namespace

class TestArticlesTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quietOffscreenNotes(); }
    void theListHalfOfTheTab();
    void submittingFillsTheList();
    void theFirstSetUpFillsTheListAndALaterTabSwitchDoesNot();
    void clicksSelectAndTheDeleteKeyDeletes();
    void commandsOfThePopupAndTheMenu();
    void changesAreRefusedWhileBodiesAreRetrieved();
    void theListFollowsChangedFlags();
    void aHundredThousandLines();
    void screenshot();
};

void TestArticlesTab::theListHalfOfTheTab()
{
    ArticlesFixture f;
    auto* result = f.child<QGroupBox>("ResultFrame");
    QCOMPARE(result->title(), QStringLiteral("&Headers Currently Flagged for Download"));
    QVERIFY(result->isAncestorOf(f.list()));
    QVERIFY(result->isAncestorOf(f.child<QLabel>("FilterInfo")));
    QVERIFY(result->isAncestorOf(f.child<QLabel>("ArticleData")));
    QCOMPARE(f.list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The filter area stands above the list.
    QVERIFY(f.child<QGroupBox>("FilterFrame")->geometry().bottom() < result->geometry().top());
    QTRY_COMPARE(f.label("FilterInfo"), QStringLiteral("0 articles flagged"));
    QCOMPARE(f.label("ArticleData"), QStringLiteral("0 total articles"));
}

void TestArticlesTab::submittingFillsTheList()
{
    ArticlesFixture f;
    f.add({{"zebra.jpg", "N", "alt.b", 1200}, {"cat.jpg", "N", "alt.b", 10}, {"dog.gif", "N", "alt.a", 7},
           {"cow.bmp", "N", "alt.a", 3}});
    f.program->filter.set(withKeywords("jpg gif"));
    f.run("mnuSubmitFilter");
    QCOMPARE(f.lines(), (QStringList{"dog.gif\t[alt.a - 7 Bytes]", "cat.jpg\t[alt.b - 10 Bytes]",
                                     "zebra.jpg\t[alt.b - 1200 Bytes]"}));
    QTRY_COMPARE(f.label("FilterInfo"), QStringLiteral("3 articles flagged"));
    QCOMPARE(f.label("ArticleData"), QStringLiteral("4 total articles"));

    // The popup's entry and the toolbar button submit too.
    f.program->filter.set(withKeywords("cow"));
    f.run("mnuPopSubmitFilter");
    QCOMPARE(f.lines().size(), 4);
    f.program->filter.set(withKeywords("nothing"));
    f.run("SubmitFilter");
    QCOMPARE(f.lines().size(), 4);  // flags only accumulate
}

void TestArticlesTab::theFirstSetUpFillsTheListAndALaterTabSwitchDoesNot()
{
    ArticlesFixture f;
    f.add({{"A"}, {"B"}});
    auto* tabs = f.child<QTabWidget>("SSTab1");
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    QCOMPARE(f.lines().size(), 0);  // selecting the tab again does not fill the list

    f.program->startup.StartupComplete = false;  // as at start
    f.form.InitArticlesTab();
    QCOMPARE(f.subjects(), (QStringList{"A", "B"}));
    QTRY_COMPARE(f.label("FilterInfo"), QStringLiteral("2 articles flagged"));
}

void TestArticlesTab::clicksSelectAndTheDeleteKeyDeletes()
{
    ArticlesFixture f;
    f.addFive();
    f.form.resize(900, 700);
    QCoreApplication::processEvents();
    f.clickLine(1);
    f.clickLine(2, Qt::ControlModifier);
    QCOMPARE(f.selected(), (QList<int>{1, 2}));
    f.clickLine(4, Qt::ShiftModifier);
    QCOMPARE(f.selected(), (QList<int>{1, 2, 3, 4}));
    f.clickLine(1);
    f.clickLine(2, Qt::ShiftModifier);

    QTest::keyRelease(f.list(), Qt::Key_Escape);  // other keys do nothing
    QCOMPARE(f.lines().size(), 5);
    QTest::keyClick(f.list(), Qt::Key_Delete);
    QCOMPARE(f.subjects(), (QStringList{"A", "D", "E"}));
    QCOMPARE(f.selected(), QList<int>{1});  // D, which was fourth
    QCOMPARE(f.list()->currentIndex().row(), 1);
    QTRY_COMPARE(f.label("FilterInfo"), QStringLiteral("3 articles flagged"));
    QCOMPARE(f.label("ArticleData"), QStringLiteral("4 total articles"));

    f.clickLine(2);
    QTest::keyClick(f.list(), Qt::Key_Delete);
    QCOMPARE(f.subjects(), (QStringList{"A", "D"}));
    QCOMPARE(f.selected(), QList<int>{});  // the last line went: nothing after it
}

void TestArticlesTab::commandsOfThePopupAndTheMenu()
{
    ArticlesFixture f;
    f.addFive();
    f.form.articlesTab().selectLine(0);
    f.run("mnuPopDeleteArticles");
    QCOMPARE(f.subjects(), (QStringList{"B", "C", "D", "E"}));
    QCOMPARE(f.selected(), QList<int>{0});

    f.run("mnuUnflagSelArticles");  // B
    f.run("mnuPopUnflagSelArticles");  // then C
    QCOMPARE(f.subjects(), (QStringList{"D", "E"}));
    QCOMPARE(sql::scalar(f.program->databases.ArticlesDb(), "SELECT count(*) FROM Articles").toInt(), 5);

    f.run("mnuPopPurgeFlags");
    QCOMPARE(f.lines().size(), 0);
    QTRY_COMPARE(f.label("FilterInfo"), QStringLiteral("0 articles flagged"));
    f.program->filter.set(FilterDefinition{});
    f.run("SubmitFilter");
    QCOMPARE(f.lines().size(), 5);
    f.form.Toolbar1_ButtonClick(QStringLiteral("PurgeFlags"));
    QCOMPARE(f.lines().size(), 0);
    f.run("mnuSubmitFilter");
    f.run("mnuPurgeFlags");
    QCOMPARE(f.lines().size(), 0);
}

void TestArticlesTab::changesAreRefusedWhileBodiesAreRetrieved()
{
    ArticlesFixture f;
    f.addFive();
    f.form.articlesTab().selectLine(2);
    f.program->connection.ActiveOperation = Operation::Bodies;
    QTest::keyClick(f.list(), Qt::Key_Delete);
    for (const char* command : {"mnuPopDeleteArticles", "mnuUnflagSelArticles", "mnuPurgeFlags"})
        f.run(command);
    QCOMPARE(f.program.prompter.count("Online Deletion Not Supported"), 4);
    QCOMPARE(f.lines().size(), 5);
    QCOMPARE(f.selected(), QList<int>{2});
    f.program->connection.ActiveOperation = Operation::None;
}

void TestArticlesTab::theListFollowsChangedFlags()
{
    ArticlesFixture f;
    f.add({{"A"}, {"B", "N"}});
    emit f.program->notifications.flagsChanged();
    QCOMPARE(f.subjects(), QStringList{"A"});
    sql::exec(f.program->databases.ArticlesDb(), "UPDATE Articles SET Download = 'Y'");
    emit f.program->notifications.flagsChanged();
    QCOMPARE(f.subjects(), (QStringList{"A", "B"}));
    QTRY_COMPARE(f.label("FilterInfo"), QStringLiteral("2 articles flagged"));
}

void TestArticlesTab::aHundredThousandLines()
{
    ArticlesFixture f;
    QList<Row> rows;
    for (int i = 0; i < 100000; ++i)
        rows.append({QStringLiteral("Picture %1 of a long series (1/1) pic%1.jpg").arg(i, 6, 10, QLatin1Char('0'))});
    f.add(rows);
    f.form.resize(900, 700);
    QElapsedTimer clock;
    clock.start();
    f.program->filterEngine.FillFilterList();
    QCOMPARE(f.list()->model()->rowCount(), 100000);
    f.list()->scrollToBottom();
    QCOMPARE(f.list()->verticalScrollBar()->value(), f.list()->verticalScrollBar()->maximum());
    QVERIFY(!f.form.grab().isNull());
    qInfo("100000 lines filled, scrolled and painted in %lld ms", clock.elapsed());
    QCOMPARE(f.list()->model()->index(99999, 0).data().toString(),
             QStringLiteral("Picture 099999 of a long series (1/1) pic099999.jpg\t[alt.binaries.pictures - 4000 Bytes]"));

    f.list()->selectAll();
    QCOMPARE(f.selected().size(), 100000);
    clock.restart();
    QTest::keyClick(f.list(), Qt::Key_Delete);
    qInfo("100000 selected lines deleted in %lld ms", clock.elapsed());
    QCOMPARE(f.lines().size(), 0);
    QCOMPARE(sql::scalar(f.program->databases.ArticlesDb(), "SELECT count(*) FROM Articles").toInt(), 0);
}

// The Articles tab with a flagged list, when the test run collects pictures.
void TestArticlesTab::screenshot()
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        QSKIP("TOLVANE_SCREENSHOTS names no folder that can be made");
    ArticlesFixture f;
    QList<Row> rows;
    const QStringList pictures{"Tree", "Lake", "Mountain", "River", "Forest", "Glacier"};
    for (const QString& name : pictures)
        for (int part = 1; part <= 3; ++part)
            rows.append({QStringLiteral("%1 (%2/3) %3.jpg").arg(name).arg(part, 2, 10, QLatin1Char('0')).arg(name.toLower()),
                         QStringLiteral("Y"), QStringLiteral("alt.binaries.tolvane.pictures"), 7680 + part * 131});
    rows.append({"Holiday archive - \"holiday.part1.rar\" yEnc (01/2)", "Y", "alt.binaries.tolvane.misc", 6000});
    rows.append({"Holiday archive - \"holiday.part2.rar\" yEnc (01/2)", "Y", "alt.binaries.tolvane.misc", 6000});
    for (int i = 0; i < 40; ++i)
        rows.append({QStringLiteral("Unflagged %1").arg(i), "N"});
    f.add(rows);
    f.program->filterEngine.FillFilterList();
    f.form.resize(900, 640);
    f.form.articlesTab().selectLine(4);
    QCoreApplication::processEvents();
    QTRY_COMPARE(f.label("FilterInfo"), QStringLiteral("20 articles flagged"));
    QVERIFY(f.form.grab().save(folder + QStringLiteral("/mainform-articles-flagged.png")));
}

QTEST_MAIN(TestArticlesTab)
#include "test_articlestab.moc"
