#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

namespace tolvane {

// The arithmetic of a scheduled run, in whole seconds of the day.
namespace countdown {

// The seconds left until the run, as the batch window counts them: to a later
// day, the rest of today up to 23:59:59 and the next day up to the run time
// (one second short of the true wait). A run that is due or overdue has 0 left.
qint64 remaining(QDate runDate, QTime runTime, const QDateTime& now);

// "Countdown to next Global Batch Process execution:  hh:mm:ss remaining."
// with the hours not reduced modulo 24.
QString text(qint64 seconds);

// Whether the run starts now: its day has come and its time has passed, or
// its day went by without a look at the clock (a machine asleep).
bool due(QDate runDate, QTime runTime, const QDateTime& now);

// The day a run scheduled `now` for `runTime` starts on: today, or tomorrow
// when today's `runTime` has passed.
QDate firstDay(QTime runTime, const QDateTime& now);

// The time of day the scheduler's three fields give, or nothing when they do
// not make one (each field one or two digits within its range).
std::optional<QTime> timeOfDay(const QString& hour, const QString& minute, const QString& second);

}  // namespace countdown

}  // namespace tolvane
