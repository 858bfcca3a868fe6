#include "db/Sql.h"
#include "gui/support/MainFormFixture.h"
#include "ui/ArticlesTab.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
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
    QString retrieved = {};  // as stored; none when empty
};

class ArticlesFixture : public MainFormFixture {
public:
    ArticlesFixture() { program->options.setChecked(Options::MultiSense, false); }

    void add(const QList<Row>& rows)
    {
        QSqlDatabase& db = program->databases.ArticlesDb();
        sql::beginTransaction(db);
        QSqlQuery insert = sql::prepare(db, QStringLiteral("INSERT INTO Articles (Subject, Download, NewsGroup, "
                                                           "ByteSize, DateRetrieved, AllParts) VALUES (?, ?, ?, ?, ?, 1)"));
        for (const Row& row : rows)
            sql::exec(insert, {row.subject, row.download, row.group, row.bytes,
                               row.retrieved.isEmpty() ? QVariant() : QVariant(row.retrieved)});
        insert.finish();
        sql::commit(db);
    }
    // Five flagged lines A..E, and an unflagged F.
    void addFive()
    {
        add({{"A"}, {"B"}, {"C"}, {"D"}, {"E"}, {"F", "N"}});
        program->filterEngine.FillFilterList();
    }

    QTableView* list() const { return child<QTableView>(QStringLiteral("FilterReturnList")); }
    // Each row as its columns show it, joined by bars.
    QStringList lines() const
    {
        const QAbstractItemModel* model = list()->model();
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList columns;
            for (int column = 0; column < model->columnCount(); ++column)
                columns.append(model->index(row, column).data().toString());
            shown.append(columns.join(u'|'));
        }
        return shown;
    }
    QStringList subjects() const
    {
        QStringList shown;
        for (const QString& line : lines())
            shown.append(line.section(u'|', 0, 0));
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
    void initTestCase()
    {
        quietOffscreenNotes();
        QLocale::setDefault(QLocale::c());  // sizes and dates as the expected texts write them
    }
    void theListHalfOfTheTab();
    void submittingFillsTheList();
    void theFirstSetUpFillsTheListAndALaterTabSwitchDoesNot();
    void clicksSelectAndTheDeleteKeyDeletes();
    void commandsOfThePopupAndTheMenu();
    void changesAreRefusedWhileBodiesAreRetrieved();
    void theListFollowsChangedFlags();
    void theColumnsShowAndSortTheArticles();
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
    QCOMPARE(f.lines(), (QStringList{"dog.gif||7 bytes||alt.a", "cat.jpg||10 bytes||alt.b",
                                     "zebra.jpg||1.2 kB||alt.b"}));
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

void TestArticlesTab::theColumnsShowAndSortTheArticles()
{
    ArticlesFixture f;
    f.add({{"cat (02/12) cat.jpg", "Y", "alt.b", 900, "2024-03-02T10:00:00"},
           {"dog (1/3) dog.jpg", "Y", "alt.a", 20480, "2024-03-01T09:30:00"},
           {"Single.gif", "Y", "alt.c", 5000000, "2024-03-03T08:00:00"},
           {"bird (01/12) bird.jpg", "Y", "alt.b", 10240}});
    f.program->filterEngine.FillFilterList();
    QTableView* list = f.list();
    const QAbstractItemModel* model = list->model();
    const QStringList captions{"Subject", "Parts", "Size", "Date", "Group"};
    for (int column = 0; column < captions.size(); ++column)
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), captions[column]);
    // At first by group, as the store gives them.
    QCOMPARE(f.lines(), (QStringList{"dog (1/3) dog.jpg|1/3|20.0 kB|1 Mar 2024 09:30:00|alt.a",
                                     "bird (01/12) bird.jpg|1/12|10.0 kB||alt.b",
                                     "cat (02/12) cat.jpg|2/12|900 bytes|2 Mar 2024 10:00:00|alt.b",
                                     "Single.gif||4.8 MB|3 Mar 2024 08:00:00|alt.c"}));

    // Clicking a caption sorts by it, by value, and again the other way round.
    const auto sortedBy = [&](int column) {
        const QHeaderView* header = list->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        return f.subjects();
    };
    QCOMPARE(sortedBy(2), (QStringList{"cat (02/12) cat.jpg", "bird (01/12) bird.jpg", "dog (1/3) dog.jpg",
                                       "Single.gif"}));
    QCOMPARE(sortedBy(2), (QStringList{"Single.gif", "dog (1/3) dog.jpg", "bird (01/12) bird.jpg",
                                       "cat (02/12) cat.jpg"}));
    QCOMPARE(sortedBy(1), (QStringList{"Single.gif", "dog (1/3) dog.jpg", "bird (01/12) bird.jpg",
                                       "cat (02/12) cat.jpg"}));
    QCOMPARE(sortedBy(3), (QStringList{"bird (01/12) bird.jpg", "dog (1/3) dog.jpg", "cat (02/12) cat.jpg",
                                       "Single.gif"}));
    QCOMPARE(sortedBy(0), (QStringList{"bird (01/12) bird.jpg", "cat (02/12) cat.jpg", "dog (1/3) dog.jpg",
                                       "Single.gif"}));

    // The selection goes with its article, a refill keeps the order, and the
    // commands take the lines as shown.
    f.form.articlesTab().selectLine(1);  // cat
    sortedBy(0);  // descending: cat is third
    QCOMPARE(f.selected(), QList<int>{2});
    QCOMPARE(f.form.selectedSubjects(), QStringList{"cat (02/12) cat.jpg"});
    f.program->filterEngine.FillFilterList();
    QCOMPARE(f.subjects(), (QStringList{"Single.gif", "dog (1/3) dog.jpg", "cat (02/12) cat.jpg",
                                        "bird (01/12) bird.jpg"}));
    f.form.articlesTab().selectLine(1);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(f.subjects(), (QStringList{"Single.gif", "cat (02/12) cat.jpg", "bird (01/12) bird.jpg"}));
    QCOMPARE(sql::scalar(f.program->databases.ArticlesDb(), "SELECT count(*) FROM Articles WHERE Subject LIKE 'dog%'")
                 .toInt(),
             0);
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
             QStringLiteral("Picture 099999 of a long series (1/1) pic099999.jpg"));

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
                         QStringLiteral("Y"), QStringLiteral("alt.binaries.tolvane.pictures"), 7680 + part * 131,
                         QStringLiteral("2024-03-02T10:%1:00").arg(part * 7, 2, 10, QLatin1Char('0'))});
    rows.append({"Holiday archive - \"holiday.part1.rar\" yEnc (01/2)", "Y", "alt.binaries.tolvane.misc", 6000,
                 "2024-03-01T21:40:00"});
    rows.append({"Holiday archive - \"holiday.part2.rar\" yEnc (01/2)", "Y", "alt.binaries.tolvane.misc", 6000,
                 "2024-03-01T21:40:00"});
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
