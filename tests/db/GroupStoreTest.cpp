#include "db/GroupStore.h"
#include "db/Sql.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QSqlQuery>
#include <QSqlQueryModel>
#include <array>
#include <functional>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

// A started program's groups, with no group listed yet.
struct Groups {
    Groups()
    {
        t->databases.CreateNewDatabase(t->errors);
        t->databases.open(t->errors, "Module: SharedCode (InitMainForm)");
    }
    GroupStore& store() { return t->groups; }
    void add(std::initializer_list<const char*> names, bool subscribed)
    {
        for (const char* name : names)
            store().add(name, subscribed, QDateTime::currentDateTime());
    }
    QStringList subscribedNames()
    {
        QStringList names;
        for (const GroupStore::Row& row : store().subscribedGroups())
            names << row.name;
        return names;
    }

    TestProgram t;
};

// Every name the model lists, read to its end.
QStringList names(QSqlQueryModel& model)
{
    while (model.canFetchMore())
        model.fetchMore();
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data().toString();
    return result;
}

QStringList listed(GroupStore& store, bool subscribed)
{
    QSqlQueryModel model;
    store.showList(model, subscribed);
    return names(model);
}

int failureNumber(const std::function<void()>& step)
{
    try {
        step();
    } catch (const Failure& failure) {
        return failure.number();
    }
    return -1;
}

}  // namespace

TEST(GroupStore, AnAddedGroupHasNoArticleNumbersAndANameIsListedOnce)
{
    Groups g;
    g.store().add("alt.test", true, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    const auto row = g.store().find("ALT.Test");  // names compare without regard to case
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "alt.test");
    EXPECT_EQ(row->dateAdded, "2024-05-06T07:08:09");
    EXPECT_TRUE(row->subscribed);
    EXPECT_EQ((std::array{row->firstArticle, row->lastArticle, row->lastRetrieved}), (std::array<qint64, 3>{}));

    EXPECT_EQ(failureNumber([&] { g.store().add("ALT.TEST", false, QDateTime::currentDateTime()); }),
              Err::DuplicateKey);
    EXPECT_TRUE(g.store().find("alt.test")->subscribed);
    EXPECT_FALSE(g.store().find("alt.none"));
}

// A name goes to SQL as a value: quotes and SQL text in it change nothing but its own row.
TEST(GroupStore, NamesWithQuotesOrSqlTextAreValues)
{
    Groups g;
    const QStringList odd{"alt.o'reilly", "x' OR '1'='1", "a'); DELETE FROM NewsGroups; --"};
    for (const QString& name : odd)
        g.store().add(name, false, QDateTime::currentDateTime());
    g.add({"alt.plain"}, false);

    for (const QString& name : odd) {
        SCOPED_TRACE(name.toStdString());
        g.store().setSubscribed(name, true);
        g.store().setArticleRange(name, 3, 90);
        g.store().setLastRetrieved(name, 42);
        const auto row = g.store().find(name);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name, name);
        EXPECT_EQ((std::array{row->firstArticle, row->lastArticle, row->lastRetrieved}),
                  (std::array<qint64, 3>{3, 90, 42}));
    }
    const auto plain = g.store().find("alt.plain");
    EXPECT_FALSE(plain->subscribed);
    EXPECT_EQ(plain->lastRetrieved, 0);
    EXPECT_EQ(g.store().position(true, "x' OR '1'='1"), 2);

    g.store().remove(odd[2]);
    g.store().remove(odd[1]);
    EXPECT_EQ(listed(g.store(), true), QStringList{"alt.o'reilly"});
    EXPECT_EQ(listed(g.store(), false), QStringList{"alt.plain"});
}

TEST(GroupStore, SubscribeAllUnsubscribeAllAndTheSubscribedInNameOrder)
{
    Groups g;
    g.add({"rec.photo", "alt.test"}, false);
    g.add({"comp.lang.c"}, true);
    g.store().setLastRetrieved("alt.test", 17);
    // A row of the server's list or an older program may leave numbers empty.
    sql::exec(g.t->databases.GroupsDb(), "INSERT INTO NewsGroups (NewsGroup, Subscribed) VALUES ('Alt.Bare', 0)");

    EXPECT_EQ(g.subscribedNames(), QStringList{"comp.lang.c"});
    g.store().setAllSubscribed(true);
    const QList<GroupStore::Row> all = g.store().subscribedGroups();
    EXPECT_EQ(g.subscribedNames(), (QStringList{"Alt.Bare", "alt.test", "comp.lang.c", "rec.photo"}));
    EXPECT_EQ(all[0].lastRetrieved, 0);
    EXPECT_EQ(all[1].lastRetrieved, 17);
    EXPECT_TRUE(listed(g.store(), false).isEmpty());

    g.store().setAllSubscribed(false);
    EXPECT_TRUE(g.subscribedNames().isEmpty());
    EXPECT_EQ(listed(g.store(), false), (QStringList{"Alt.Bare", "alt.test", "comp.lang.c", "rec.photo"}));
    g.store().setSubscribed("REC.PHOTO", true);
    EXPECT_EQ(g.subscribedNames(), QStringList{"rec.photo"});
}

// The lists read lazily through view connections: they see what the handle
// wrote, an unfinished read there never makes a write of the handle fail, and
// a dialog's open lists do not hold the grids at an old snapshot.
TEST(GroupStore, ListsSeeWhatTheHandleWroteAndNeverHoldItUp)
{
    Groups g;
    QSqlDatabase& db = g.t->databases.GroupsDb();
    sql::beginTransaction(db);
    for (int i = 0; i < 2000; ++i)
        g.store().add(QStringLiteral("alt.group%1").arg(i, 4, 10, QLatin1Char('0')), false,
                      QDateTime::currentDateTime());
    sql::commit(db);

    QSqlQueryModel grid;
    QSqlQueryModel dialog;
    g.store().showList(grid, false);
    g.store().showList(dialog, false, Databases::Reader::Dialog);
    ASSERT_TRUE(grid.canFetchMore() && dialog.canFetchMore());  // both reads are unfinished
    EXPECT_EQ(grid.columnCount(), 6);

    {
        // The group list being stored: a write through another connection.
        QSqlDatabase list = QSqlDatabase::addDatabase("QSQLITE", "group-store-list-writer");
        list.setDatabaseName(g.t->databases.path(Databases::Groups));
        ASSERT_TRUE(list.open());
        ASSERT_TRUE(QSqlQuery(list).exec("INSERT INTO NewsGroups (NewsGroup, Subscribed) VALUES ('zz.listed', 0)"));
        list.close();
    }
    QSqlDatabase::removeDatabase("group-store-list-writer");

    EXPECT_EQ(failureNumber([&] { g.store().setSubscribed("alt.group0001", true); }), -1);
    EXPECT_EQ(failureNumber([&] { g.store().add("alt.dropped", true, QDateTime::currentDateTime()); }), -1);

    grid.clear();
    EXPECT_EQ(listed(g.store(), true), (QStringList{"alt.dropped", "alt.group0001"}));
    EXPECT_EQ(g.store().position(false, "alt.group0002"), 1);
    QSqlQueryModel unsubscribed;
    g.store().showList(unsubscribed, false);
    EXPECT_EQ(names(unsubscribed).last(), "zz.listed");
    EXPECT_EQ(names(dialog).size(), 2000);  // the dialog keeps the list of its opening
}
