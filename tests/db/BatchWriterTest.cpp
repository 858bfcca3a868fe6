// The writer that stores the rows of long replies on a thread of its own.
#include "db/BatchWriter.h"

#include "support/OnlineBed.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

using namespace tolvane;
using tolvane::testing::TestProgram;
using tolvane::testing::waitUntil;

namespace {

const QString Location = QStringLiteral("Module: Test (BatchWriter)");

QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> numbers;
    for (qint64 n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

// A file with a table whose labels are unique regardless of case, as subjects
// are, and a writer for it whose every commit is recorded with the number of
// rows the file then holds.
class WriterBed {
public:
    struct Report {
        qint64 progress;
        qint64 storedRows;
        bool operator==(const Report&) const = default;
    };

    WriterBed()
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection());
        db.setDatabaseName(path());
        EXPECT_TRUE(db.open());
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA busy_timeout=2000");
        exec("CREATE TABLE Rows (n INTEGER, label TEXT COLLATE NOCASE, size INTEGER)");
        exec("CREATE UNIQUE INDEX RowLabel ON Rows (label)");
        writer = std::make_unique<BatchWriter>(t->errors, Location);
        writer->afterCommit = [this](qint64 progress) { reports.append({progress, count()}); };
    }

    ~WriterBed()
    {
        writer.reset();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection());
    }

    QString path() const { return t.home.path() + QStringLiteral("/rows.db"); }

    void exec(const QString& statement)
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    }

    // With `key`, each chunk is inserted in the order of that value, letter case aside.
    void prepare(std::optional<int> key = std::nullopt)
    {
        writer->prepare(db, "INSERT OR IGNORE INTO Rows (n, label, size)", "(?, ?, ?)", key);
    }

    static QByteArray label(qint64 n) { return "Row " + QByteArray::number(n); }
    void add(qint64 n, const QByteArray& text) { writer->add({n, text, n * 10}, n); }
    void add(qint64 n) { add(n, label(n)); }
    void addRange(qint64 first, qint64 last)
    {
        for (qint64 n = first; n <= last; ++n)
            add(n);
    }

    qint64 count()
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM Rows")) && query.next());
        return query.value(0).toLongLong();
    }

    // In the order they were stored.
    QList<qint64> stored()
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT n FROM Rows ORDER BY rowid")));
        QList<qint64> numbers;
        while (query.next())
            numbers.append(query.value(0).toLongLong());
        return numbers;
    }

    TestProgram t;  // first: its folder outlives every connection
    QSqlDatabase db;
    std::unique_ptr<BatchWriter> writer;
    QList<Report> reports;

private:
    QString connection() const
    {
        return QStringLiteral("rows-") + QString::number(reinterpret_cast<quintptr>(this), 16);
    }
};

// Holds the write lock of `path` on a thread of its own until `release` is set.
class Locker {
public:
    explicit Locker(const QString& path)
    {
        std::promise<void> locked;
        std::future<void> isLocked = locked.get_future();
        thread_ = std::thread([this, path, &locked] {
            const QString name = QStringLiteral("locker-") + QString::number(reinterpret_cast<quintptr>(this), 16);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                db.open();
                QSqlQuery query(db);
                locked_ = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
                locked.set_value();
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                released = true;
                query.exec(QStringLiteral("COMMIT"));
            }
            QSqlDatabase::removeDatabase(name);
        });
        isLocked.wait();
    }
    ~Locker()
    {
        release = true;
        thread_.join();
    }
    bool locked() const { return locked_; }

    std::atomic<bool> release{false};
    std::atomic<bool> released{false};  // set just before the lock goes

private:
    std::thread thread_;
    bool locked_ = false;
};

}  // namespace

TEST(BatchWriter, StoresEveryRowInOrderAndDropsRepeatedLabels)
{
    // Around the sizes the rows are grouped in, and a reply of several chunks.
    constexpr qint64 Chunk = BatchWriter::ChunkRows;
    for (qint64 total : {qint64(1), qint64(49), qint64(50), qint64(51), Chunk - 1, Chunk, Chunk + 1, 2 * Chunk + 537}) {
        WriterBed bed;
        bed.prepare();
        QList<qint64> kept;
        for (qint64 n = 1; n <= total; ++n) {
            // Every seventh row repeats the label before it in capitals: INSERT OR IGNORE drops it.
            if (n % 7 == 0) {
                bed.add(n, WriterBed::label(n - 1).toUpper());
            } else {
                bed.add(n);
                kept.append(n);
            }
        }
        bed.writer->finish();
        EXPECT_EQ(bed.stored(), kept) << total;
        ASSERT_FALSE(bed.reports.isEmpty()) << total;
        EXPECT_EQ(bed.reports.last(), (WriterBed::Report{total, kept.size()})) << total;
        QSqlQuery row(bed.db);
        ASSERT_TRUE(row.exec(QStringLiteral("SELECT label, size FROM Rows WHERE n = %1").arg(kept.last())) && row.next());
        EXPECT_EQ(row.value(0).toByteArray(), WriterBed::label(kept.last())) << total;
        EXPECT_EQ(row.value(1).toLongLong(), kept.last() * 10) << total;
    }
}

TEST(BatchWriter, AKeyedWriterInsertsEachChunkInCaseBlindOrderAndKeepsTheFirstOfEqualKeys)
{
    struct Case {
        std::vector<std::vector<QByteArray>> chunks;  // labels of rows 1, 2, ... with a commit between chunks
        QList<qint64> stored;                         // rows kept, in rowid order
    };
    const Case cases[] = {
        // Of equal labels the first one added stays, though a later one sorts before it.
        {{{"b", "A", "B", "a"}}, {2, 1}},
        // As the index orders: A-Z folded to a-z (so "_" and "[" come before letters),
        // a text before the longer ones it begins.
        {{{"abcd", "ABC", "Zeta", "abc ", "_x", "[y"}}, {6, 5, 2, 4, 1, 3}},
        // Only ASCII letters are folded: E and e with accents are different labels, sorted by their bytes.
        {{{"\xc3\xa9", "\xc3\x89", "e"}}, {3, 2, 1}},
        // A chunk is sorted on its own; a label stored by an earlier one keeps its row.
        {{{"b"}, {"B", "a"}}, {1, 3}},
    };
    for (const Case& c : cases) {
        WriterBed bed;
        bed.prepare(1);
        qint64 n = 0;
        for (const std::vector<QByteArray>& chunk : c.chunks) {
            for (const QByteArray& label : chunk)
                bed.add(++n, label);
            bed.writer->commit();
        }
        bed.writer->finish();
        EXPECT_EQ(bed.stored(), c.stored) << c.chunks.front().front().toStdString();
    }
}

TEST(BatchWriter, EveryCommitIsReportedOnceItsRowsAreStored)
{
    WriterBed bed;
    bed.prepare();
    // Without a call to commit(): a partial chunk goes in after a while on its own.
    bed.addRange(1, 1500);
    ASSERT_TRUE(waitUntil([&] { return !bed.reports.isEmpty() && bed.reports.last().progress == 1500; }));
    bed.addRange(1501, 2600);
    bed.writer->commit();  // returns once everything is committed and reported
    ASSERT_FALSE(bed.reports.isEmpty());
    EXPECT_EQ(bed.reports.last(), (WriterBed::Report{2600, 2600}));
    qint64 before = 0;
    for (const WriterBed::Report& report : std::as_const(bed.reports)) {
        EXPECT_GT(report.progress, before);
        EXPECT_GE(report.storedRows, report.progress) << "reported before its rows were committed";
        before = report.progress;
    }
    const qsizetype reported = bed.reports.size();
    bed.writer->finish();  // nothing new to commit: no second report
    EXPECT_EQ(bed.reports.size(), reported);
}

TEST(BatchWriter, AddWaitsWhileTheWritingThreadIsHeldUp)
{
    WriterBed bed;
    bed.prepare();
    constexpr int Total = (BatchWriter::QueuedChunks + 4) * BatchWriter::ChunkRows;
    qint64 acceptedWhileLocked = 0;
    {
        Locker locker(bed.path());
        ASSERT_TRUE(locker.locked());
        // Released after a while from another thread, as add() is expected to wait.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            locker.release = true;
        });
        for (qint64 n = 1; n <= Total; ++n) {
            bed.add(n);
            if (!locker.released)
                acceptedWhileLocked = n;
        }
        releaser.join();
    }
    bed.writer->commit();
    // The queue filled without waiting; beyond it and the chunk being filled, add() waited.
    EXPECT_GE(acceptedWhileLocked, BatchWriter::QueuedChunks * BatchWriter::ChunkRows);
    EXPECT_LE(acceptedWhileLocked, (BatchWriter::QueuedChunks + 2) * BatchWriter::ChunkRows);
    EXPECT_EQ(bed.stored(), range(1, Total));
}

TEST(BatchWriter, AWriteOfTheProgramMeanwhileWaitsOnlyForTheRowsHandedOver)
{
    WriterBed bed;
    bed.exec("CREATE TABLE Other (x INTEGER)");
    bed.prepare();
    bed.addRange(1, 2500);  // two chunks with the writing thread, half of one still here
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time to store them, no events
    // The writing thread commits once it runs out of rows, rather than holding the
    // file until the next chunk that only this thread could hand over.
    QSqlQuery other(bed.db);
    EXPECT_TRUE(other.exec(QStringLiteral("INSERT INTO Other VALUES (1)"))) << other.lastError().text().toStdString();
    bed.writer->finish();
    EXPECT_EQ(bed.stored(), range(1, 2500));
}

TEST(BatchWriter, AFailureIsThrownOnceAndWhatWasCommittedStays)
{
    WriterBed bed;
    bed.exec("CREATE TRIGGER Refuse BEFORE INSERT ON Rows WHEN NEW.n = 1700 "
             "BEGIN SELECT RAISE(ABORT, 'no room for row 1700'); END");
    bed.prepare();
    QList<Failure> thrown;
    const auto attempt = [&](auto&& call) {
        try {
            call();
        } catch (const Failure& failure) {
            thrown.append(failure);
        }
    };
    for (qint64 n = 1; n <= 1200; ++n)
        attempt([&] { bed.add(n); });
    attempt([&] { bed.writer->commit(); });
    for (qint64 n = 1201; n <= 4000; ++n)
        attempt([&] { bed.add(n); });
    attempt([&] { bed.writer->commit(); });
    attempt([&] { bed.writer->finish(); });

    ASSERT_EQ(thrown.size(), 1);
    EXPECT_EQ(thrown[0].number(), Err::General);
    EXPECT_TRUE(thrown[0].description().contains(QLatin1String("no room for row 1700"))) << thrown[0].what();
    EXPECT_TRUE(bed.writer->failed());
    // The batch with the failed row went back; nothing after it was stored.
    EXPECT_EQ(bed.stored(), range(1, 1200));
    EXPECT_EQ(bed.reports.last(), (WriterBed::Report{1200, 1200}));

    bed.exec("DROP TRIGGER Refuse");
    bed.prepare();  // prepared again, the writer stores again
    EXPECT_FALSE(bed.writer->failed());
    bed.add(5000);
    bed.writer->finish();
    EXPECT_EQ(bed.count(), 1201);
    EXPECT_EQ(bed.reports.last(), (WriterBed::Report{5000, 1201}));
}

TEST(BatchWriter, AFailureWithNoCallToThrowItGoesToTheErrorHandler)
{
    WriterBed bed;
    bed.exec("CREATE TRIGGER Refuse BEFORE INSERT ON Rows WHEN NEW.n = 3 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    bed.prepare();
    bed.addRange(1, 5);  // fewer than a chunk: handed over later, without a call
    ASSERT_TRUE(waitUntil([&] { return bed.t->errors.ErrorLocation == Location; }));
    EXPECT_TRUE(bed.writer->failed());
    EXPECT_NO_THROW(bed.add(6));  // reported once: not thrown again
    EXPECT_NO_THROW(bed.writer->finish());
    EXPECT_EQ(bed.count(), 0);
    EXPECT_TRUE(bed.reports.isEmpty());
}

TEST(BatchWriter, DestroyedMidReplyLeavesACleanStartAndNoReportAhead)
{
    WriterBed bed;
    bed.prepare();
    bed.addRange(1, 1000);
    bed.writer->commit();
    bed.addRange(1001, 3500);
    bed.writer.reset();  // as when the program quits in the middle of a reply

    const QList<qint64> stored = bed.stored();
    EXPECT_EQ(stored, range(1, stored.size()));
    EXPECT_GE(stored.size(), 1000);
    EXPECT_LE(stored.size(), 3000) << "the chunk still being filled is never stored";
    ASSERT_FALSE(bed.reports.isEmpty());
    EXPECT_LE(bed.reports.last().progress, stored.size());
}
