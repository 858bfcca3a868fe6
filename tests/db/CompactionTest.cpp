// Compaction of the three database files: it keeps every row and leaves no
// work file, and whatever fails, the file stays whole under its name and open.

#include "db/BatchWriter.h"
#include "db/Compaction.h"
#include "db/Sql.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace tolvane;
using tolvane::testing::TestProgram;
using tolvane::testing::SmallDisk;
using tolvane::testing::TemporaryFoldersIn;

namespace {

constexpr Databases::File AllFiles[] = {Databases::Groups, Databases::Articles, Databases::Binaries};

// A started program whose files hold rows and, after deletions, free pages.
struct Filled {
    Filled()
    {
        Databases& d = t->databases;
        d.CreateNewDatabase(t->errors);
        d.open(t->errors, "Module: SharedCode (InitMainForm)");
        const QString padding(200, u'x');
        for (Databases::File file : AllFiles)
            sql::beginTransaction(d.handle(file));
        for (int i = 0; i < 1500; ++i) {
            sql::exec(d.GroupsDb(), "INSERT INTO NewsGroups (NewsGroup, Subscribed) VALUES (?, ?)",
                      {QString("alt.group%1.%2").arg(i).arg(padding), i % 2});
            sql::exec(d.ArticlesDb(),
                      "INSERT INTO Articles (NewsGroup, Subject, Download, AllParts) VALUES (?, ?, ?, 1)",
                      {"alt.test", QString("Picture %1 %2").arg(i).arg(padding), i % 3 ? "N" : "Y"});
            sql::exec(d.BinariesDb(), "INSERT INTO Binaries (FileName, FileSize) VALUES (?, ?)",
                      {QString("file%1-%2.jpg").arg(i).arg(padding), i});
        }
        for (Databases::File file : AllFiles) {
            sql::exec(d.handle(file), "DELETE FROM " + Databases::tableName(file) + " WHERE rowid % 4 <> 0");
            sql::commit(d.handle(file));
        }
    }

    Databases& databases() { return t->databases; }
    QString folder() { return t->paths.programFolder; }

    // Every row of the file's table, as text, in a fixed order.
    QStringList rows(Databases::File file)
    {
        QSqlQuery query =
            sql::exec(databases().handle(file), "SELECT * FROM " + Databases::tableName(file) + " ORDER BY 1");
        QStringList result;
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i)
                values << query.value(i).toString();
            result << values.join(u'|');
        }
        return result;
    }
    qint64 freePages(Databases::File file)
    {
        return sql::scalar(databases().handle(file), "PRAGMA freelist_count").toLongLong();
    }
    QStringList workFiles()
    {
        QStringList names;
        for (Databases::File file : AllFiles)
            names << compactedCopyName(file) << backupName(file);
        QStringList left = QDir(folder()).entryList(QDir::Files);
        left.removeIf([&](const QString& name) { return !names.contains(name, Qt::CaseInsensitive); });
        return left;
    }
    ino_t inode(Databases::File file)
    {
        struct stat info {};
        ::stat(QFile::encodeName(databases().path(file)).constData(), &info);
        return info.st_ino;
    }

    // The file is open and usable through every kind of connection.
    void expectUsable(Databases::File file)
    {
        Databases& d = databases();
        ASSERT_TRUE(d.isOpen(file));
        EXPECT_EQ(sql::scalar(d.handle(file), "PRAGMA integrity_check").toString(), "ok");
        EXPECT_EQ(sql::scalar(d.handle(file), "PRAGMA journal_mode").toString(), "wal");
        QSqlQueryModel model;
        model.setQuery(sql::exec(d.view(file), "SELECT * FROM " + Databases::tableName(file)));
        EXPECT_GT(model.rowCount(), 0);
        model.clear();
        if (file == Databases::Articles) {
            sql::exec(d.handle(file), "INSERT INTO Articles (Subject) VALUES ('written afterwards')");
            sql::exec(d.handle(file), "DELETE FROM Articles WHERE Subject = 'written afterwards'");
        }
    }

    TestProgram t;
};

qint64 countInFile(const QString& path, const QString& table)
{
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count-in-file");
        db.setDatabaseName(path);
        if (db.open())
            count = sql::scalar(db, "SELECT COUNT(*) FROM " + table).toLongLong();
        db.close();
    }
    QSqlDatabase::removeDatabase("count-in-file");
    return count;
}

// Stores one overview row through the header writer, as a retrieval does.
void storeHeader(Program& p, BatchWriter& writer, const QByteArray& subject)
{
    p.articles.prepareHeaderWriter(writer);
    writer.add({qint64(0), qint64(1000), QByteArrayView(subject), qint64(1), QByteArrayView("alt.test"),
                QByteArrayView("10"), QByteArrayView()});
    writer.finish();
}

}  // namespace

TEST(Compaction, ShrinksEachFileAndKeepsEveryRow)
{
    Filled f;
    QStringList before[3];
    for (Databases::File file : AllFiles) {
        before[file] = f.rows(file);
        ASSERT_GT(f.freePages(file), 0);
    }
    const auto pages = [&] { return sql::scalar(f.databases().ArticlesDb(), "PRAGMA page_count").toLongLong(); };
    const qint64 articlePages = pages();
    // A grid's list, reading lazily through a view, as the newsgroup grids do.
    QSqlQueryModel grid;
    f.t->groups.showList(grid, true);
    ASSERT_GT(grid.rowCount(), 0);

    const Outcome outcome = f.t->maintenance.mnuCompact_Click();

    EXPECT_TRUE(outcome.done());
    for (Databases::File file : AllFiles) {
        SCOPED_TRACE(Databases::fileName(file).toStdString());
        EXPECT_EQ(f.rows(file), before[file]);
        EXPECT_EQ(f.freePages(file), 0);
        f.expectUsable(file);
    }
    EXPECT_LT(pages(), articlePages / 2);
    // The grid's read ended with the old file; it lets go of it and reads the new one.
    grid.clear();
    f.t->groups.showList(grid, true);
    while (grid.canFetchMore())
        grid.fetchMore();
    EXPECT_EQ(grid.rowCount(),
              sql::scalar(f.databases().GroupsDb(), "SELECT COUNT(*) FROM NewsGroups WHERE Subscribed = 1").toInt());
    EXPECT_EQ(f.workFiles(), QStringList());
    EXPECT_TRUE(f.t.prompter.shown.isEmpty());
    // Each file with its size before and after.
    QStringList sizes;
    for (Databases::File file : AllFiles) {
        const QString after = QLocale::c().formattedDataSize(QFileInfo(f.databases().path(file)).size(), 1,
                                                             QLocale::DataSizeTraditionalFormat);
        sizes << Databases::fileName(file) + " [0-9.]+ [kMG]?B \u2192 " + QRegularExpression::escape(after);
    }
    const QRegularExpression told("^Databases compacted: " + sizes.join(", ") + "\\.$");
    EXPECT_TRUE(told.match(f.t->status.currentStatus()).hasMatch())
        << f.t->status.currentStatus().toStdString() << " / " << told.pattern().toStdString();
}

// A writer keeps its own connection between replies; after the swap it must
// write into the compacted file, not into the one that was replaced.
TEST(Compaction, AWriterStoresIntoTheCompactedFile)
{
    Filled f;
    BatchWriter writer(f.t->errors, "Module: SharedCode (GetNewHeaders)");
    storeHeader(*f.t, writer, "before");
    const qint64 rows = countInFile(f.databases().path(Databases::Articles), "Articles");

    compactFile(f.databases(), Databases::Articles);
    storeHeader(*f.t, writer, "after");

    EXPECT_EQ(countInFile(f.databases().path(Databases::Articles), "Articles"), rows + 1);
    const QString both = "SELECT COUNT(*) FROM Articles WHERE Subject IN ('before', 'after')";
    EXPECT_EQ(sql::scalar(f.databases().ArticlesDb(), both).toInt(), 2);
}

TEST(Compaction, NeverRunsWhileAnOnlineOperationWrites)
{
    Filled f;
    const ino_t inode = f.inode(Databases::Articles);
    f.t->connection.ActiveOperation = Operation::Headers;
    f.t->maintenance.mnuCompact_Click();
    EXPECT_EQ(f.t.prompter.count("Online Compaction Not Supported"), 1);
    EXPECT_GT(f.freePages(Databases::Groups), 0);
    EXPECT_EQ(f.inode(Databases::Articles), inode);

    // A writer in the middle of a reply holds the file: nothing is closed.
    f.t->connection.ActiveOperation = Operation::None;
    BatchWriter writer(f.t->errors, "Module: SharedCode (GetNewHeaders)");
    f.t->articles.prepareHeaderWriter(writer);
    EXPECT_THROW(compactFile(f.databases(), Databases::Articles), Failure);
    writer.add({qint64(0), qint64(1), QByteArrayView("stored meanwhile"), qint64(1), QByteArrayView("alt.test"),
                QByteArrayView("10"), QByteArrayView()});
    writer.finish();
    EXPECT_EQ(f.inode(Databases::Articles), inode);
    const QString meanwhile = "SELECT COUNT(*) FROM Articles WHERE Subject = 'stored meanwhile'";
    EXPECT_EQ(sql::scalar(f.databases().ArticlesDb(), meanwhile).toInt(), 1);
    EXPECT_EQ(f.workFiles(), QStringList());
}

class CompactionFault : public ::testing::TestWithParam<CompactionStep> {};

std::string stepName(const ::testing::TestParamInfo<CompactionStep>& info)
{
    const char* const names[] = {"CloseFile", "WriteCopy", "KeepBackup", "ReplaceFile", "Reopen", "DeleteBackup"};
    return names[static_cast<int>(info.param)];
}

TEST_P(CompactionFault, LeavesTheFileWholeUnderItsNameAndOpen)
{
    Filled f;
    BatchWriter writer(f.t->errors, "Module: SharedCode (GetNewHeaders)");
    storeHeader(*f.t, writer, "kept");
    const QStringList before = f.rows(Databases::Articles);
    const int failing = static_cast<int>(GetParam());
    std::vector<int> reached;

    try {
        compactFile(f.databases(), Databases::Articles, [&](CompactionStep step) {
            reached.push_back(static_cast<int>(step));
            if (static_cast<int>(step) == failing)
                throw Failure(Err::General, "injected");
        });
        FAIL() << "the failure was not passed on";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.description(), "injected");
    }

    ASSERT_EQ(reached.size(), std::size_t(failing + 1));  // no step after the failed one
    EXPECT_EQ(f.rows(Databases::Articles), before);
    f.expectUsable(Databases::Articles);
    EXPECT_EQ(f.workFiles(), QStringList());
    storeHeader(*f.t, writer, "afterwards");
    EXPECT_EQ(countInFile(f.databases().path(Databases::Articles), "Articles"), before.size() + 1);

    // And the next compaction goes through.
    compactFile(f.databases(), Databases::Articles);
    EXPECT_EQ(f.freePages(Databases::Articles), 0);
    EXPECT_EQ(f.workFiles(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(EachStep, CompactionFault,
                         ::testing::Values(CompactionStep::CloseFile, CompactionStep::WriteCopy,
                                           CompactionStep::KeepBackup, CompactionStep::ReplaceFile,
                                           CompactionStep::Reopen, CompactionStep::DeleteBackup),
                         stepName);

// Another program with the file open: the command says why and stops there.
TEST(Compaction, AFileHeldElsewhereIsKeptAsItWasAndTheCommandStops)
{
    Filled f;
    const QStringList articles = f.rows(Databases::Articles);
    const ino_t inode = f.inode(Databases::Articles);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "another-program");
        other.setDatabaseName(f.databases().path(Databases::Articles));
        ASSERT_TRUE(other.open());
        sql::scalar(other, "SELECT COUNT(*) FROM Articles");

        const Outcome outcome = f.t->maintenance.mnuCompact_Click();

        EXPECT_EQ(outcome.end, Outcome::End::Failed);
        EXPECT_EQ(f.freePages(Databases::Groups), 0);
        EXPECT_EQ(f.inode(Databases::Articles), inode);
        EXPECT_GT(f.freePages(Databases::Binaries), 0);  // not reached
        ASSERT_EQ(f.t.prompter.shown.size(), 1);
        EXPECT_TRUE(f.t.prompter.lastText().startsWith("The Articles database could not be compacted:"))
            << f.t.prompter.lastText().toStdString();
        EXPECT_TRUE(f.t.prompter.lastText().contains("in use by another program"))
            << f.t.prompter.lastText().toStdString();
        const QString status = f.t->status.currentStatus();
        EXPECT_TRUE(status.startsWith("Databases compacted: GROUPS.MDB ")) << status.toStdString();
        EXPECT_EQ(status.count(QChar(0x2192)), 1) << "one file compacted: " << status.toStdString();
        EXPECT_TRUE(status.contains("in use by another program")) << status.toStdString();
        EXPECT_TRUE(status.endsWith("The Articles database was not compacted; it is kept as it was."))
            << status.toStdString();
        other.close();
    }
    QSqlDatabase::removeDatabase("another-program");
    EXPECT_EQ(f.rows(Databases::Articles), articles);
    f.expectUsable(Databases::Articles);
    EXPECT_EQ(f.workFiles(), QStringList());
}

TEST(Compaction, AFullDiskKeepsTheFileAndSaysSoOnce)
{
    const SmallDisk mountPoint("8m");
    if (!mountPoint.unavailable().isEmpty())
        GTEST_SKIP() << mountPoint.unavailable().toStdString();
    {
        std::optional<Filled> made;
        {
            const TemporaryFoldersIn here(mountPoint.path());
            made.emplace();
        }
        Filled& f = *made;
        ASSERT_TRUE(f.folder().startsWith(mountPoint.path()));
        const QStringList groups = f.rows(Databases::Groups);
        for (Databases::File file : AllFiles)
            sql::exec(f.databases().handle(file), "PRAGMA wal_checkpoint(TRUNCATE)").finish();
        // Room left for the engine's companion files, not for the groups' copy
        // (their rows alone are larger).
        constexpr qint64 room = 48 * 1024;
        QFile filler(mountPoint.path() + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const qint64 fill = QStorageInfo(mountPoint.path()).bytesAvailable() - room;
        const QByteArray block(64 * 1024, 'f');
        for (qint64 written = 0; written < fill; written += block.size())
            ASSERT_GT(filler.write(block.constData(), std::min<qint64>(block.size(), fill - written)), 0);
        filler.close();

        f.t->maintenance.mnuCompact_Click();

        EXPECT_EQ(f.t.prompter.shown.size(), 1);
        EXPECT_TRUE(f.t.prompter.lastText().startsWith("Your disk is full.")) << f.t.prompter.lastText().toStdString();
        EXPECT_FALSE(f.t->status.currentStatus().startsWith("Databases compacted"));
        EXPECT_TRUE(f.t->status.currentStatus().endsWith("The NewsGroups database was not compacted; it is kept as it was."))
            << f.t->status.currentStatus().toStdString();
        EXPECT_EQ(f.rows(Databases::Groups), groups);
        f.expectUsable(Databases::Groups);
        EXPECT_EQ(f.workFiles(), QStringList());
        EXPECT_GT(f.freePages(Databases::Articles), 0);  // the command stopped

        // With room again, the same command goes through.
        ASSERT_TRUE(QFile::remove(mountPoint.path() + "/filler"));
        f.t.prompter.shown.clear();
        f.t->maintenance.mnuCompact_Click();
        EXPECT_TRUE(f.t.prompter.shown.isEmpty());
        for (Databases::File file : AllFiles)
            EXPECT_EQ(f.freePages(file), 0);
        EXPECT_EQ(f.rows(Databases::Groups), groups);
        EXPECT_EQ(f.workFiles(), QStringList());
    }
}
