#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <functional>
#include <initializer_list>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane {

class ErrorHandler;

// Stores the rows of a streaming reply through one prepared statement, in
// transactions of a few hundred rows or a fraction of a second, whichever is
// reached first. After a failure the open batch is rolled back and later rows
// are dropped until the writer is prepared again, so that what was committed
// stays a clean start of the reply.
//
// It binds through the engine's own interface on the Qt connection's handle:
// Qt's binding layer cost a third of the time of a large overview reply.
class BatchWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int BatchRows = 2000;
    static constexpr int BatchMs = 200;

    // A bound value: a number, or text in UTF-8.
    using Value = std::variant<qint64, QByteArrayView>;

    // `location` names the procedure that a failed timed commit is reported under.
    BatchWriter(ErrorHandler& errors, QString location);
    ~BatchWriter() override;

    void prepare(const QSqlDatabase& db, const char* statement);
    // Dropped when an earlier row or commit failed.
    void add(std::initializer_list<Value> values);
    void commit();
    // Commits and lets go of the statement, so that the database can be closed.
    void finish();
    bool failed() const { return failed_; }

    // Runs after every successful commit, e.g. to record how far the rows go.
    std::function<void()> afterCommit;

private:
    void execute(const char* statement);
    [[noreturn]] void fail();
    void release();

    ErrorHandler& errors_;
    QString location_;
    QTimer timer_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    int rows_ = 0;
    bool open_ = false;
    bool failed_ = false;
};

}  // namespace tolvane
