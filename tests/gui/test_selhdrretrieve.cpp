#include "gui/support/MainFormFixture.h"
#include "ui/NewsgroupsTab.h"
#include "ui/SelHdrRetrieve.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

const std::vector<MainFormFixture::Group> SomeGroups{
    {"rec.photo.digital", true},
    {"alt.binaries.pictures", true},
    {"alt.binaries.pictures.nature", true},
    {"comp.lang.c", false},
    {"alt.binaries.test", false},
};

struct Retrievals {
    QList<std::pair<QStringList, QStringList>> asked;
    SelHdrRetrieve::Retrieval recorder()
    {
        return [this](const QStringList& subscribed, const QStringList& unsubscribed) {
            asked.append({subscribed, unsubscribed});
        };
    }
};

QStringList listed(const QListView* list)
{
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names.append(list->model()->index(row, 0).data().toString());
    return names;
}

void choose(QListView* list, const QList<int>& rows)
{
    for (int row : rows)
        list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
}

}  // namespace

class TestSelHdrRetrieve : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quietOffscreenNotes(); }
    void listsTheGroupsInOrder();
    void retrieveSendsTheChosenGroupsInListOrder();
    void doubleClickRetrievesAndCloseCloses();
    void openedFromTheMainWindow();
    void subscribingWhileTheDialogIsOpen();
};

void TestSelHdrRetrieve::listsTheGroupsInOrder()
{
    MainFormFixture f(SomeGroups);
    SelHdrRetrieve dialog(*f.program, {}, &f.form);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Selective Header Retrieval"));
    QCOMPARE(dialog.Label10->text(),
             QStringLiteral("Select the group or groups from which you would like to retrieve new headers."));
    QCOMPARE(dialog.SelTab->tabText(0), QStringLiteral("Subscribed"));
    QCOMPARE(dialog.SelTab->tabText(1), QStringLiteral("Unsubscribed"));
    QCOMPARE(dialog.cmdRetrieve->text(), QStringLiteral("Retrieve"));
    QCOMPARE(dialog.cmdCancel->text(), QStringLiteral("Close"));
    QCOMPARE(listed(dialog.SubList),
             (QStringList{"alt.binaries.pictures", "alt.binaries.pictures.nature", "rec.photo.digital"}));
    QCOMPARE(listed(dialog.UnsubList), (QStringList{"alt.binaries.test", "comp.lang.c"}));
    QCOMPARE(dialog.SubList->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(dialog.UnsubList->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                      | Qt::WindowCloseButtonHint)));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
}

void TestSelHdrRetrieve::retrieveSendsTheChosenGroupsInListOrder()
{
    MainFormFixture f(SomeGroups);
    Retrievals retrievals;
    SelHdrRetrieve dialog(*f.program, retrievals.recorder(), &f.form);
    dialog.show();

    dialog.cmdRetrieve->click();  // nothing chosen: the retrieval still runs, on no group
    choose(dialog.SubList, {2, 0});
    choose(dialog.UnsubList, {1});
    dialog.cmdRetrieve->click();

    QCOMPARE(retrievals.asked.size(), 2);
    QCOMPARE(retrievals.asked[0], (std::pair<QStringList, QStringList>{}));
    QCOMPARE(retrievals.asked[1].first, (QStringList{"alt.binaries.pictures", "rec.photo.digital"}));
    QCOMPARE(retrievals.asked[1].second, QStringList{"comp.lang.c"});
    QVERIFY(dialog.isVisible());  // stays open for the next choice
}

void TestSelHdrRetrieve::doubleClickRetrievesAndCloseCloses()
{
    MainFormFixture f(SomeGroups);
    Retrievals retrievals;
    auto* dialog = new SelHdrRetrieve(*f.program, retrievals.recorder(), &f.form);
    QPointer<SelHdrRetrieve> alive = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->SelTab->setCurrentIndex(1);
    QListView* list = dialog->UnsubList;
    const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &twice);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(retrievals.asked.size(), 1);
    QCOMPARE(retrievals.asked[0].second, QStringList{"alt.binaries.test"});

    dialog->cmdCancel->click();
    QTRY_VERIFY(!alive);
    QCOMPARE(retrievals.asked.size(), 1);
}

void TestSelHdrRetrieve::openedFromTheMainWindow()
{
    MainFormFixture f(SomeGroups);
    Retrievals retrievals;
    f.form.setHeaderRetrieval(retrievals.recorder());
    f.child<QAction>("mnuSelHdrRetrieve")->trigger();
    SelHdrRetrieve* dialog = f.form.selHdrRetrieve();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(listed(dialog->SubList).size(), 3);
    choose(dialog->SubList, {1});
    dialog->cmdRetrieve->click();
    QCOMPARE(retrievals.asked.size(), 1);
    QCOMPARE(retrievals.asked[0].first, QStringList{"alt.binaries.pictures.nature"});

    // With nothing to retrieve with, Retrieve is not offered.
    SelHdrRetrieve unconnected(*f.program, {}, &f.form);
    QVERIFY(!unconnected.cmdRetrieve->isEnabled());
}

// The lists read lazily, so a read stays open while the dialog is shown. Once
// another connection has written (the group list being stored), a
// subscription must still be stored, not refused as "database is locked".
void TestSelHdrRetrieve::subscribingWhileTheDialogIsOpen()
{
    std::vector<MainFormFixture::Group> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back({QStringLiteral("alt.group%1").arg(i, 4, 10, QLatin1Char('0')), i % 2 == 0});
    MainFormFixture f(many);
    SelHdrRetrieve dialog(*f.program, {}, &f.form);
    dialog.show();
    QVERIFY(dialog.SubList->model()->canFetchMore({}));
    QVERIFY(dialog.UnsubList->model()->canFetchMore({}));
    {
        QSqlDatabase list = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("list-writer"));
        list.setDatabaseName(f.program->databases.path(Databases::Groups));
        QVERIFY(list.open());
        QSqlQuery insert(list);
        QVERIFY(insert.exec(QStringLiteral("INSERT INTO NewsGroups (NewsGroup, Subscribed) VALUES ('zz.listed', 0)")));
        list.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("list-writer"));

    f.child<QTabWidget>("SSTab1")->setCurrentIndex(1);
    QTableView* unsubscribed = f.child<QTableView>("UnSubList");
    unsubscribed->selectionModel()->select(unsubscribed->model()->index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.form.newsgroupsTab().Subscribe_Click();
    QVERIFY(f.storedGroups(true).contains(QStringLiteral("alt.group0001")));
    QCOMPARE(f.storedGroups(true).size(), 1001);
    // The Newsgroups tab shows the file as it is now, though the dialog still reads.
    QAbstractItemModel* subscribedRows = f.child<QTableView>("SubList")->model();
    while (subscribedRows->canFetchMore({}))
        subscribedRows->fetchMore({});
    QCOMPARE(subscribedRows->rowCount(), 1001);
    QCOMPARE(unsubscribed->model()->index(0, 0).data().toString(), QStringLiteral("alt.group0003"));
}

QTEST_MAIN(TestSelHdrRetrieve)
#include "test_selhdrretrieve.moc"
