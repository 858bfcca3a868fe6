#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <variant>

namespace tolvane {

class ErrorHandler;

// Stores the rows of a streaming reply through one prepared INSERT. The
// inserting runs on a thread of its own, with its own connection to the
// database file, so that the reply is read at the server's pace meanwhile.
//
// add() copies a row into the chunk being filled; full chunks go to the writing
// thread through a short queue, and add() waits while that queue is full, so
// that memory stays flat however long the reply. The rows are committed every
// CommitRows rows or CommitMs after the first uncommitted row, whichever comes
// first, and whenever the writing thread has stored all it was given; after
// each commit, afterCommit runs on the calling thread with the progress value
// of the last committed row. commit() and finish() wait until every row added
// is committed and reported.
//
// A failure of the writing thread is thrown at the next add(), commit() or
// finish() (or, with no such call, by a Guard under `location`). The open
// batch is then rolled back and later rows are dropped until the writer is
// prepared again, so that what was committed stays a clean start of the reply.
class BatchWriter : public QObject {
    Q_OBJECT
public:
    // A chunk is also the span a keyed writer sorts (see prepare()): the wider,
    // the more of its rows share a page of the index, at about 200 bytes a row.
    static constexpr int ChunkRows = 50000;
    // Chunks handed over and not yet taken by the writing thread; add() waits beyond.
    static constexpr int QueuedChunks = 1;
    static constexpr int CommitRows = 50000;
    static constexpr int CommitMs = 200;

    // A bound value: a number, or text in UTF-8 (copied by add()).
    using Value = std::variant<qint64, QByteArrayView>;

    // `location` names the procedure that a failure found between calls is reported under.
    BatchWriter(ErrorHandler& errors, QString location);
    // Rows not yet committed are dropped.
    ~BatchWriter() override;

    // `insert` is an INSERT up to its VALUES, `values` the values of one row in
    // parentheses, with a ? for each value that add() gives. `keyColumn` is the
    // place (from 0) among them of a text that a case-blind unique index covers:
    // each chunk is then inserted in that index's order, which walks its pages
    // one after another instead of at random. Rows of a chunk get their rowids in
    // that order; of two whose keys are the same, the one added first is stored.
    void prepare(const QSqlDatabase& db, const char* insert, const char* values,
                 std::optional<int> keyColumn = std::nullopt);
    // Dropped when an earlier row or commit failed.
    void add(std::initializer_list<Value> values, qint64 progress = 0);
    void commit();
    // Commits and lets go of the statement.
    void finish();
    bool failed() const { return failed_; }
    // Between prepare() and the end of finish(): a reply is being stored.
    bool isPrepared() const { return prepared_; }
    // Lets go of the connection to the file (its thread ends), unless a reply
    // is being stored: false then. The next prepare() opens it again.
    bool closeConnection();

    // Runs after every successful commit, with the progress value of the last row it committed.
    std::function<void(qint64 progress)> afterCommit;

private:
    struct Chunk;
    class Worker;

    void handOver(bool commitAfter);
    void report();
    void release();

    ErrorHandler& errors_;
    QString location_;
    QTimer timer_;
    std::unique_ptr<Worker> worker_;  // made on first use
    std::unique_ptr<Chunk> chunk_;    // being filled
    qint64 progress_ = 0;             // of the last row added
    qint64 reportedCommits_ = 0;
    int columns_ = 0;
    int uncommitted_ = 0;  // rows added since the last commit was asked for
    bool prepared_ = false;
    bool failed_ = false;
};

}  // namespace tolvane
