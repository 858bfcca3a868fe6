#include "db/BatchWriter.h"

#include "base/ErrorMapping.h"
#include "base/Guard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sqlite3.h>

namespace tolvane {

namespace {

// How long a write waits for another connection's: long enough for the
// program's own short statements on the same file.
constexpr int BusyTimeoutMs = 5000;
constexpr int BusyStepMs = 5;
// Rows per INSERT: one statement for many rows costs a third less than a
// statement per row, the cursors staying open from row to row.
constexpr int RowsPerStatement = 50;
// Pages of write-ahead log (200 MB) before a commit copies them into the file.
// Copying costs a quarter of the inserting, and a page of the subject index that
// many commits rewrite is copied once for all of them; it is left until the end
// of the reply, when the thread has nothing else to do, unless the reply is huge.
constexpr const char* CheckpointPages = "PRAGMA wal_autocheckpoint=50000";

// The order of SQLite's NOCASE collation: bytes compared with A-Z as a-z
// (no other letters folded), a text before the longer ones it begins.
bool caseBlindLess(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int x = fold(a[i]);
        const int y = fold(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

Failure failureOf(sqlite3* db)
{
    return sqliteFailure(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

}  // namespace

// Rows in one buffer: a cell per value, the texts one after another in `text`.
struct BatchWriter::Chunk {
    struct Cell {
        qint64 number = 0;
        qint32 textSize = -1;  // -1: a number; else the size of the next text
    };
    std::vector<Cell> cells;
    std::string text;  // keeps its room when cleared, unlike QByteArray
    int rows = 0;
    qint64 progress = 0;  // of the last row added before the chunk was handed over
    bool commitAfter = false;

    void clear()
    {
        cells.clear();
        text.clear();
        rows = 0;
        commitAfter = false;
    }
};

// The writing thread and its connection. The connection and the statements are
// used by the thread while it works, and by the caller only once the thread is
// idle (nothing queued, nothing being stored or checkpointed).
class BatchWriter::Worker {
public:
    struct News {
        qint64 commits;
        qint64 progress;  // of the last committed row
        std::optional<Failure> failure;
    };

    explicit Worker(std::function<void()> notify) : notify_(std::move(notify)), thread_([this] { run(); }) {}

    ~Worker()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        if (db_)
            sqlite3_interrupt(db_);  // a long checkpoint ends at once
        work_.notify_all();          // and so does a wait for the file
        thread_.join();
        close();
    }

    // Opens the file unless it is open already.
    void prepare(const QString& path, const QByteArray& insert, const QByteArray& values, int keyColumn)
    {
        finalize();
        if (db_ && path != path_)
            close();
        if (!db_)
            open(path);
        QByteArray many = insert + " VALUES " + values;
        const QByteArray one = many;
        for (int row = 1; row < RowsPerStatement; ++row)
            many += ", " + values;
        if (sqlite3_prepare_v2(db_, one.constData(), -1, &one_, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db_, many.constData(), -1, &many_, nullptr) != SQLITE_OK) {
            const Failure failure = failureOf(db_);
            finalize();
            throw failure;
        }
        columns_ = sqlite3_bind_parameter_count(one_);
        keyColumn_ = keyColumn;
        const std::lock_guard lock(mutex_);
        dropping_ = false;
        failure_.reset();
        failurePending_.store(false, std::memory_order_relaxed);
    }

    // Lets go of the statements; the thread checkpoints the log once it has nothing else to do.
    void release()
    {
        finalize();
        if (!db_)
            return;
        {
            const std::lock_guard lock(mutex_);
            checkpointDue_ = true;
        }
        work_.notify_one();
    }

    int columns() const { return columns_; }

    // Queues `chunk`, after waiting for room; `chunk` becomes an empty one.
    void hand(Chunk& chunk)
    {
        std::unique_lock lock(mutex_);
        taken_.wait(lock, [this] { return queue_.size() < QueuedChunks; });
        queue_.push_back(std::move(chunk));
        if (spare_.empty()) {
            chunk = Chunk();
        } else {
            chunk = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        work_.notify_one();
    }

    void waitIdle()
    {
        std::unique_lock lock(mutex_);
        taken_.wait(lock, [this] { return queue_.empty() && !busy_ && !checkpointDue_; });
    }

    bool failurePending() const { return failurePending_.load(std::memory_order_acquire); }

    // The commits so far, and the failure since the last call.
    News take()
    {
        const std::lock_guard lock(mutex_);
        News news{commits_, committedProgress_, std::move(failure_)};
        failure_.reset();
        failurePending_.store(false, std::memory_order_relaxed);
        return news;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || !queue_.empty() || checkpointDue_; });
            if (stopping_)
                return;
            if (queue_.empty()) {
                checkpoint(lock);
                continue;
            }
            Chunk chunk = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            const bool dropping = dropping_;
            lock.unlock();
            taken_.notify_all();

            bool committed = false;
            std::optional<Failure> failure;
            if (!dropping) {
                try {
                    store(chunk);
                    committed = open_ && (chunk.commitAfter || nothingQueued());
                    if (committed) {
                        execute("COMMIT");
                        open_ = false;
                    }
                } catch (const Failure& f) {
                    committed = false;
                    failure = f;
                }
            }

            lock.lock();
            if (committed) {
                ++commits_;
                committedProgress_ = chunk.progress;
            }
            const bool failed = failure.has_value();
            if (failed) {
                failure_ = std::move(failure);
                dropping_ = true;
                failurePending_.store(true, std::memory_order_release);
            }
            chunk.clear();
            spare_.push_back(std::move(chunk));
            busy_ = false;
            taken_.notify_all();
            if (committed || failed) {
                lock.unlock();
                notify_();
                lock.lock();
            }
        }
    }

    // Passive: readers are not waited for, and what is left is copied next time.
    // A failure loses nothing either: the rows are safe in the log.
    void checkpoint(std::unique_lock<std::mutex>& lock)
    {
        checkpointDue_ = false;
        busy_ = true;
        lock.unlock();
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        busy_ = false;
        taken_.notify_all();
    }

    // Idle, the thread commits what it has: a transaction kept open would make
    // the program's own writes to the file wait for the next chunk.
    bool nothingQueued()
    {
        const std::lock_guard lock(mutex_);
        return queue_.empty();
    }

    void store(const Chunk& chunk)
    {
        if (chunk.rows > 0 && !open_) {
            execute("BEGIN IMMEDIATE");
            open_ = true;
        }
        listRows(chunk);
        const std::span<const Row> rows(rows_);
        std::size_t row = 0;
        for (; row + RowsPerStatement <= rows.size(); row += RowsPerStatement)
            insert(many_, rows.subspan(row, RowsPerStatement));
        for (; row < rows.size(); ++row)
            insert(one_, rows.subspan(row, 1));
    }

    // Where a row's values are in its chunk, and the text it is stored in the order of.
    struct Row {
        const Chunk::Cell* cells;
        const char* text;
        std::string_view key;
    };

    // The chunk's rows in the order they are inserted in: as they came, or by
    // the key column, letter case aside. A stable sort: of two rows whose keys
    // a case-blind unique index holds to be the same, the one that came first
    // is still the one stored.
    void listRows(const Chunk& chunk)
    {
        rows_.clear();
        const Chunk::Cell* cell = chunk.cells.data();
        const char* text = chunk.text.data();
        for (int row = 0; row < chunk.rows; ++row) {
            Row& listed = rows_.emplace_back(Row{cell, text, {}});
            for (int column = 0; column < columns_; ++column, ++cell) {
                if (cell->textSize < 0)
                    continue;  // a number in the key column sorts as an empty text
                if (column == keyColumn_)
                    listed.key = std::string_view(text, static_cast<std::size_t>(cell->textSize));
                text += cell->textSize;
            }
        }
        if (keyColumn_ >= 0)
            std::stable_sort(rows_.begin(), rows_.end(),
                             [](const Row& a, const Row& b) { return caseBlindLess(a.key, b.key); });
    }

    void insert(sqlite3_stmt* statement, std::span<const Row> rows)
    {
        int parameter = 1;
        for (const Row& row : rows) {
            const char* text = row.text;
            for (const Chunk::Cell* cell = row.cells; cell != row.cells + columns_; ++cell, ++parameter) {
                if (cell->textSize < 0) {
                    sqlite3_bind_int64(statement, parameter, cell->number);
                } else {
                    // Static: the chunk outlives the step.
                    sqlite3_bind_text(statement, parameter, text, cell->textSize, SQLITE_STATIC);
                    text += cell->textSize;
                }
            }
        }
        const int result = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (result != SQLITE_DONE)
            fail();
    }

    void open(const QString& path)
    {
        const int result =
            sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (result != SQLITE_OK) {
            const Failure failure = db_ ? failureOf(db_) : sqliteFailure(result, QString::fromUtf8(sqlite3_errstr(result)));
            close();
            throw failure;
        }
        path_ = path;
        sqlite3_busy_handler(db_, &Worker::waitForFile, this);
        try {
            // As the program's own connections (WAL is a setting of the file): a
            // committed batch survives a crash of the program.
            execute("PRAGMA synchronous=NORMAL");
            execute(CheckpointPages);
        } catch (...) {
            close();
            throw;
        }
    }

    // While another connection writes to the file: as a busy time-out, but it
    // ends with the writer.
    static int waitForFile(void* worker, int attempt)
    {
        Worker& self = *static_cast<Worker*>(worker);
        if (attempt * BusyStepMs >= BusyTimeoutMs)
            return 0;
        std::unique_lock lock(self.mutex_);
        return self.work_.wait_for(lock, std::chrono::milliseconds(BusyStepMs), [&] { return self.stopping_; }) ? 0 : 1;
    }

    // Idle only: waits for the thread first.
    void finalize()
    {
        waitIdle();
        dropStatements();
    }

    void dropStatements()
    {
        if (open_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        open_ = false;
        sqlite3_finalize(one_);
        sqlite3_finalize(many_);
        one_ = nullptr;
        many_ = nullptr;
    }

    // With the thread idle or gone.
    void close()
    {
        dropStatements();
        sqlite3_close(db_);
        db_ = nullptr;
        path_.clear();
    }

    void execute(const char* statement)
    {
        if (sqlite3_exec(db_, statement, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }

    [[noreturn]] void fail()
    {
        const Failure failure = failureOf(db_);
        if (open_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        open_ = false;
        throw failure;
    }

    std::function<void()> notify_;  // from the thread: news for the caller's thread

    sqlite3* db_ = nullptr;
    sqlite3_stmt* one_ = nullptr;   // inserts a row
    sqlite3_stmt* many_ = nullptr;  // inserts RowsPerStatement rows
    int columns_ = 0;               // values per row
    int keyColumn_ = -1;            // the rows are inserted in its order; -1: as they came
    std::vector<Row> rows_;         // of the chunk being stored, kept for its room
    QString path_;
    bool open_ = false;  // a transaction is open

    std::mutex mutex_;
    std::condition_variable work_;   // a chunk came, a checkpoint is due, or the stop
    std::condition_variable taken_;  // a chunk was taken or stored, or the checkpoint done
    std::deque<Chunk> queue_;
    std::vector<Chunk> spare_;       // stored chunks, reused with their room
    bool busy_ = false;              // a chunk is being stored, or the log checkpointed
    bool checkpointDue_ = false;
    bool stopping_ = false;
    bool dropping_ = false;          // after a failure, until prepared again
    qint64 commits_ = 0;
    qint64 committedProgress_ = 0;
    std::optional<Failure> failure_;  // not yet taken
    std::atomic<bool> failurePending_{false};
    std::thread thread_;              // last: it starts once the rest is there
};

BatchWriter::BatchWriter(ErrorHandler& errors, QString location)
    : errors_(errors), location_(std::move(location)), chunk_(std::make_unique<Chunk>())
{
    timer_.setSingleShot(true);
    timer_.setInterval(CommitMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (prepared_ && !failed_ && uncommitted_ > 0)
            handOver(true);
    });
}

// The thread stops before this object goes: no news can arrive afterwards.
BatchWriter::~BatchWriter()
{
    timer_.stop();
    worker_.reset();
}

void BatchWriter::prepare(const QSqlDatabase& db, const char* insert, const char* values,
                          std::optional<int> keyColumn)
{
    finish();
    failed_ = false;
    if (!db.isOpen()) {
        failed_ = true;
        throw Failure(Err::General, QStringLiteral("The database %1 is not open.").arg(db.connectionName()));
    }
    if (!worker_) {
        reportedCommits_ = 0;  // a new thread counts its commits from 0
        worker_ = std::make_unique<Worker>([this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    Guard step(errors_, location_);
                    step([&] { report(); });
                },
                Qt::QueuedConnection);
        });
    }
    try {
        worker_->prepare(db.databaseName(), insert, values, keyColumn.value_or(-1));
    } catch (...) {
        failed_ = true;
        throw;
    }
    columns_ = worker_->columns();
    progress_ = 0;
    prepared_ = true;
}

void BatchWriter::add(std::initializer_list<Value> values, qint64 progress)
{
    if (failed_ || !prepared_)
        return;
    if (worker_->failurePending())
        report();
    if (static_cast<int>(values.size()) != columns_)
        throw Failure(Err::General,
                      QStringLiteral("A row of %1 values for %2 columns.").arg(values.size()).arg(columns_));
    for (const Value& value : values) {
        if (const qint64* number = std::get_if<qint64>(&value)) {
            chunk_->cells.push_back({*number, -1});
        } else {
            const QByteArrayView text = std::get<QByteArrayView>(value);
            chunk_->cells.push_back({0, static_cast<qint32>(text.size())});
            chunk_->text.append(text.data(), text.size());
        }
    }
    ++chunk_->rows;
    progress_ = progress;
    if (uncommitted_++ == 0)
        timer_.start();
    if (uncommitted_ >= CommitRows)
        handOver(true);
    else if (chunk_->rows >= ChunkRows)
        handOver(false);
}

void BatchWriter::handOver(bool commitAfter)
{
    chunk_->commitAfter = commitAfter;
    chunk_->progress = progress_;
    worker_->hand(*chunk_);
    if (commitAfter) {
        uncommitted_ = 0;
        timer_.stop();
    }
}

void BatchWriter::commit()
{
    if (!prepared_)
        return;
    if (uncommitted_ > 0 && !failed_)
        handOver(true);
    worker_->waitIdle();
    report();
}

// Runs afterCommit for commits not yet reported, then throws a failure of the thread.
void BatchWriter::report()
{
    if (!worker_)
        return;  // news queued before the connection was let go: nothing is left to report
    Worker::News news = worker_->take();
    if (news.commits != reportedCommits_) {
        reportedCommits_ = news.commits;
        if (afterCommit)
            afterCommit(news.progress);
    }
    if (news.failure) {
        failed_ = true;
        uncommitted_ = 0;
        timer_.stop();
        chunk_->clear();
        throw *news.failure;
    }
}

void BatchWriter::finish()
{
    try {
        commit();
    } catch (...) {
        release();
        throw;
    }
    release();
}

bool BatchWriter::closeConnection()
{
    if (prepared_)
        return false;
    worker_.reset();
    return true;
}

void BatchWriter::release()
{
    if (!prepared_)
        return;
    worker_->release();
    prepared_ = false;
    uncommitted_ = 0;
    timer_.stop();
    chunk_->clear();
}

}  // namespace tolvane
