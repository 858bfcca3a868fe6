#include "gui/support/MainFormFixture.h"
#include "ui/SelHdrRetrieve.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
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

QTEST_MAIN(TestSelHdrRetrieve)
#include "test_selhdrretrieve.moc"
