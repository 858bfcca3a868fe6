#include "nntp/BatchWriter.h"

#include "app/ErrorMapping.h"
#include "app/Guard.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace tolvane {

BatchWriter::BatchWriter(ErrorHandler& errors, QString location) : errors_(errors), location_(std::move(location))
{
    timer_.setSingleShot(true);
    timer_.setInterval(BatchMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        Guard step(errors_, location_);
        step([&] { commit(); });
    });
}

BatchWriter::~BatchWriter()
{
    if (open_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    release();
}

void BatchWriter::prepare(const QSqlDatabase& db, const char* statement)
{
    finish();
    failed_ = false;
    const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        failed_ = true;
        throw Failure(Err::General, QStringLiteral("The database %1 is not open.").arg(db.connectionName()));
    }
    db_ = *static_cast<sqlite3* const*>(handle.constData());
    if (sqlite3_prepare_v2(db_, statement, -1, &statement_, nullptr) != SQLITE_OK)
        fail();
}

void BatchWriter::add(std::initializer_list<Value> values)
{
    if (failed_ || !statement_)
        return;
    if (!open_) {
        execute("BEGIN");
        open_ = true;
        timer_.start();
    }
    int column = 0;
    for (const Value& value : values) {
        ++column;
        if (const qint64* number = std::get_if<qint64>(&value))
            sqlite3_bind_int64(statement_, column, *number);
        else {
            const QByteArrayView text = std::get<QByteArrayView>(value);
            // Static: the text lives until the step below is done.
            sqlite3_bind_text(statement_, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        }
    }
    const int result = sqlite3_step(statement_);
    sqlite3_reset(statement_);
    if (result != SQLITE_DONE)
        fail();
    if (++rows_ >= BatchRows)
        commit();
}

void BatchWriter::commit()
{
    if (!open_)
        return;
    execute("COMMIT");
    open_ = false;
    rows_ = 0;
    timer_.stop();
    if (afterCommit)
        afterCommit();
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

void BatchWriter::execute(const char* statement)
{
    if (sqlite3_exec(db_, statement, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

void BatchWriter::fail()
{
    const Failure failure = sqliteFailure(sqlite3_extended_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)));
    if (open_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    open_ = false;
    rows_ = 0;
    timer_.stop();
    failed_ = true;
    throw failure;
}

void BatchWriter::release()
{
    sqlite3_finalize(statement_);
    statement_ = nullptr;
}

}  // namespace tolvane
