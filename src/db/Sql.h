#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>

namespace tolvane::sql {

// Runs a statement with bound values; a failure becomes the guard's error number.
QSqlQuery exec(const QSqlDatabase& db, const QString& statement, std::initializer_list<QVariant> values = {});

// Prepares a statement once for many executions.
QSqlQuery prepare(const QSqlDatabase& db, const QString& statement);
void exec(QSqlQuery& prepared, std::initializer_list<QVariant> values);

// One value of the first row; no row at all fails as "no current record".
QVariant value(const QSqlDatabase& db, const QString& statement, std::initializer_list<QVariant> values = {});

// One value of the first row, or an invalid QVariant when there is no row.
QVariant scalar(const QSqlDatabase& db, const QString& statement, std::initializer_list<QVariant> values = {});

void beginTransaction(QSqlDatabase& db);
void commit(QSqlDatabase& db);

// Dates and times are stored as local ISO-8601 text, which sorts and compares in time order.
QString dateTime(const QDateTime& when);

// A user's pattern with * and ? as a LIKE pattern; % and _ stay literal (escaped with \).
QString likePattern(const QString& wildcardPattern);

}  // namespace tolvane::sql
