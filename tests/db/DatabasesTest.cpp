#include "base/ErrorMapping.h"
#include "db/ArticleStore.h"
#include "db/Databases.h"
#include "db/Maintenance.h"
#include "db/Sql.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

void createAndOpen(Program& p)
{
    p.databases.CreateNewDatabase(p.errors);
    p.databases.open(p.errors, "Module: SharedCode (InitMainForm)");
}

QStringList columns(QSqlDatabase& db, const QString& table)
{
    QStringList result;
    QSqlQuery q = sql::exec(db, "SELECT name, type FROM pragma_table_info(?) ORDER BY cid", {table});
    while (q.next())
        result << q.value(0).toString() + " " + q.value(1).toString();
    return result;
}

QStringList indexes(QSqlDatabase& db, const QString& table)
{
    QStringList result;
    QSqlQuery q = sql::exec(db, "SELECT name, \"unique\" FROM pragma_index_list(?) ORDER BY name", {table});
    while (q.next())
        result << q.value(0).toString() + (q.value(1).toBool() ? " unique" : "");
    return result;
}

// Inserts one row; returns the guard's error number, or -1 when it was stored.
int insert(QSqlDatabase& db, const QString& statement, std::initializer_list<QVariant> values)
{
    try {
        sql::exec(db, statement, values);
        return -1;
    } catch (const Failure& f) {
        return f.number();
    }
}

}  // namespace

TEST(Databases, CreatesTheThreeTablesWithFieldsInOrderAndIndexes)
{
    TestProgram t;
    createAndOpen(*t);
    Databases& d = t->databases;
    EXPECT_EQ(columns(d.GroupsDb(), "NewsGroups"),
              (QStringList{"NewsGroup VARCHAR(255)", "DateAdded DATETIME", "Subscribed BOOLEAN",
                           "FirstArticle INTEGER", "LastArticle INTEGER", "LastRetrieved INTEGER"}));
    EXPECT_EQ(columns(d.ArticlesDb(), "Articles"),
              (QStringList{"NewsGroup VARCHAR(255)", "DateRetrieved DATETIME", "Subject VARCHAR(255)",
                           "PostedGroups VARCHAR(255)", "PostedBy VARCHAR(100)", "ArticleNumber INTEGER",
                           "Download VARCHAR(1)", "Lines VARCHAR(10)", "AllParts BOOLEAN", "FileName VARCHAR(255)",
                           "ByteSize INTEGER", "MessageID VARCHAR(250)"}));
    EXPECT_EQ(columns(d.BinariesDb(), "Binaries"), (QStringList{"FileName VARCHAR(255)", "FileSize INTEGER"}));
    EXPECT_EQ(indexes(d.GroupsDb(), "NewsGroups"), QStringList{"NewsIndex unique"});
    EXPECT_EQ(indexes(d.ArticlesDb(), "Articles"), (QStringList{"FileIndex", "SubjectIndex unique"}));
    EXPECT_EQ(indexes(d.BinariesDb(), "Binaries"), QStringList{"BinaryIndex unique"});
    EXPECT_EQ(sql::scalar(d.ArticlesDb(), "PRAGMA journal_mode").toString(), "wal");
    for (auto f : {Databases::Groups, Databases::Articles, Databases::Binaries})
        EXPECT_EQ(sql::scalar(d.handle(f), "SELECT count(*) FROM " + Databases::tableName(f)).toInt(), 0);
}

TEST(Databases, DuplicatesAreRejectedWithoutRegardToCase)
{
    TestProgram t;
    createAndOpen(*t);
    Databases& d = t->databases;
    const QString group = "INSERT INTO NewsGroups (NewsGroup, Subscribed) VALUES (?, 0)";
    EXPECT_EQ(insert(d.GroupsDb(), group, {"alt.test"}), -1);
    EXPECT_EQ(insert(d.GroupsDb(), group, {"ALT.Test"}), Err::DuplicateKey);
    EXPECT_EQ(insert(d.GroupsDb(), group, {QVariant()}), Err::General);  // a primary index is never empty

    const QString article = "INSERT INTO Articles (NewsGroup, Subject) VALUES ('alt.test', ?)";
    EXPECT_EQ(insert(d.ArticlesDb(), article, {"Tree (01/12)"}), -1);
    EXPECT_EQ(insert(d.ArticlesDb(), article, {"tree (01/12)"}), Err::DuplicateKey);
    EXPECT_EQ(insert(d.ArticlesDb(), "INSERT INTO Articles (FileName) VALUES ('a.jpg')", {}), -1);
    EXPECT_EQ(insert(d.ArticlesDb(), "INSERT INTO Articles (FileName) VALUES ('a.jpg')", {}), -1);  // not unique

    const QString binary = "INSERT INTO Binaries (FileName, FileSize) VALUES (?, 1)";
    EXPECT_EQ(insert(d.BinariesDb(), binary, {"Tree.JPG"}), -1);
    EXPECT_EQ(insert(d.BinariesDb(), binary, {"tree.jpg"}), Err::DuplicateKey);
    EXPECT_EQ(sql::scalar(d.BinariesDb(), "SELECT count(*) FROM Binaries").toInt(), 1);

    // A new header is neither flagged nor unflagged.
    EXPECT_TRUE(sql::scalar(d.ArticlesDb(), "SELECT Download FROM Articles WHERE Subject = 'Tree (01/12)'").isNull());
}

TEST(Databases, MissingFilesAreMadeAndExistingOnesKept)
{
    TestProgram t;
    createAndOpen(*t);
    sql::exec(t->databases.ArticlesDb(), "INSERT INTO Articles (Subject) VALUES ('kept')");
    sql::exec(t->databases.BinariesDb(), "INSERT INTO Binaries (FileName) VALUES ('kept.jpg')");
    const QString folder = t->paths.programFolder;
    t.program.reset();

    for (const char* gone : {"GROUPS.MDB", "BINARIES.MDB"}) {
        ASSERT_TRUE(QFile::remove(folder + "/" + gone));
        QFile::remove(folder + "/" + QString(gone) + "-wal");
        QFile::remove(folder + "/" + QString(gone) + "-shm");
    }
    t.program = std::make_unique<Program>(ProgramPaths{t.home.path() + "/config/Tolv32/Tolv32.conf", folder},
                                          t.prompter, t.credentials, t.noDialUp);
    createAndOpen(*t);
    Databases& d = t->databases;
    EXPECT_EQ(sql::scalar(d.ArticlesDb(), "SELECT count(*) FROM Articles").toInt(), 1);
    EXPECT_EQ(sql::scalar(d.BinariesDb(), "SELECT count(*) FROM Binaries").toInt(), 0);
    EXPECT_EQ(sql::scalar(d.GroupsDb(), "SELECT count(*) FROM NewsGroups").toInt(), 0);
    EXPECT_FALSE(QFile::exists(folder + "/GROUPS.MDB.creating"));
}

TEST(Databases, AnArticlesFileWithoutMessageIdsGetsTheColumnAtItsEndAndKeepsItsRows)
{
    TestProgram t;
    const QString folder = t->paths.programFolder;
    QDir().mkpath(folder);
    {
        QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "older-articles");
        old.setDatabaseName(folder + "/ARTICLES.MDB");
        ASSERT_TRUE(old.open());
        sql::exec(old, "CREATE TABLE Articles (NewsGroup VARCHAR(255) COLLATE NOCASE, DateRetrieved DATETIME, "
                       "Subject VARCHAR(255) COLLATE NOCASE, PostedGroups VARCHAR(255) COLLATE NOCASE, "
                       "PostedBy VARCHAR(100) COLLATE NOCASE, ArticleNumber INTEGER, "
                       "Download VARCHAR(1) COLLATE NOCASE, "
                       "Lines VARCHAR(10) COLLATE NOCASE, AllParts BOOLEAN, FileName VARCHAR(255) COLLATE NOCASE, "
                       "ByteSize INTEGER)");
        sql::exec(old,
                  "INSERT INTO Articles VALUES ('alt.test', NULL, 'old (1/1)', NULL, NULL, 7, 'Y', '10', 1, NULL, 5)");
        old.close();
    }
    QSqlDatabase::removeDatabase("older-articles");
    createAndOpen(*t);
    Databases& d = t->databases;
    EXPECT_EQ(columns(d.ArticlesDb(), "Articles").last(), "MessageID VARCHAR(250)");
    // A statement that names no MessageID, as one of a Tolvane before it, still works on the file.
    sql::exec(d.ArticlesDb(), "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download) "
                              "VALUES ('alt.test', 'older (1/1)', 8, 'Y')");
    const QList<ArticleStore::FlaggedRow> rows = t->articles.flaggedRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].articleNumber, 7);
    EXPECT_TRUE(rows[0].messageId.isEmpty());
    // Opened again, the column is there once.
    t->databases.close(Databases::Articles);
    t->databases.reopen(Databases::Articles);
    EXPECT_EQ(columns(d.ArticlesDb(), "Articles").size(), 12);
}

TEST(Databases, ExpiryPurgeRemovesHeadersAtOrPastTheCutOff)
{
    const struct {
        const char* expire;
        int remaining;
    } cases[] = {{"", 3}, {"0", 3}, {"-2", 3}, {"abc", 3}, {"7", 1}, {"7 days", 1}};
    for (const auto& c : cases) {
        TestProgram t;
        createAndOpen(*t);
        const QDateTime now = QDateTime::currentDateTime();
        int n = 0;
        for (const QDateTime& when : {now.addDays(-30), now.addDays(-7).addSecs(-1), now.addDays(-6)})
            sql::exec(t->databases.ArticlesDb(), "INSERT INTO Articles (Subject, DateRetrieved) VALUES (?, ?)",
                      {QString::number(n++), sql::dateTime(when)});
        t.storeSetting("ArticleExpire", c.expire);
        PurgeExpired(t->databases, t->settings, t->status, t->errors);
        EXPECT_EQ(sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles").toInt(), c.remaining)
            << c.expire;
        EXPECT_EQ(t->status.groupStatus(), "");
    }
}

TEST(ErrorMapping, FullDiskAndEngineErrorsGetTheirNumbers)
{
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    EXPECT_EQ(full.write("x", 1), -1);
    EXPECT_EQ(fileFailure(full).number(), Err::DiskFull);

    EXPECT_EQ(sqlFailure(QSqlError("", "UNIQUE constraint failed: Binaries.FileName", QSqlError::StatementError, "2067"))
                  .number(),
              Err::DuplicateKey);
    EXPECT_EQ(sqlFailure(QSqlError("", "database or disk is full", QSqlError::StatementError, "13")).number(),
              Err::DiskFull);
    EXPECT_EQ(sqlFailure(QSqlError("", "no such table", QSqlError::StatementError, "1")).number(), Err::General);
}

TEST(Sql, AMissingRowIsNoCurrentRecord)
{
    TestProgram t;
    createAndOpen(*t);
    try {
        sql::value(t->databases.GroupsDb(), "SELECT LastRetrieved FROM NewsGroups WHERE NewsGroup = ?", {"alt.none"});
        FAIL() << "no row, no value";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), Err::NoCurrentRecord);
    }
}
