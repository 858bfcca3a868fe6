#include "batch/Countdown.h"

#include <algorithm>

namespace tolvane::countdown {

namespace {

constexpr int LastSecondOfDay = 23 * 3600 + 59 * 60 + 59;

int secondOfDay(QTime time)
{
    return time.hour() * 3600 + time.minute() * 60 + time.second();
}

QString twoDigits(qint64 n)
{
    return QString::number(n).rightJustified(2, u'0');
}

std::optional<int> field(const QString& text, int highest)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 2)
        return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int value = digits.toInt();
    if (value > highest)
        return std::nullopt;
    return value;
}

}  // namespace

qint64 remaining(QDate runDate, QTime runTime, const QDateTime& now)
{
    const QDate today = now.date();
    const int nowSecond = secondOfDay(now.time());
    qint64 seconds = 0;
    if (runDate > today)
        seconds = qint64(LastSecondOfDay - nowSecond) + secondOfDay(runTime);
    else if (runDate == today)
        seconds = secondOfDay(runTime) - nowSecond;
    return std::max<qint64>(seconds, 0);
}

QString text(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("Countdown to next Global Batch Process execution:  ") + twoDigits(seconds / 3600)
           + u':' + twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60) + QStringLiteral(" remaining.");
}

bool due(QDate runDate, QTime runTime, const QDateTime& now)
{
    const QDate today = now.date();
    return runDate < today || (runDate == today && secondOfDay(now.time()) >= secondOfDay(runTime));
}

QDate firstDay(QTime runTime, const QDateTime& now)
{
    return secondOfDay(now.time()) > secondOfDay(runTime) ? now.date().addDays(1) : now.date();
}

std::optional<QTime> timeOfDay(const QString& hour, const QString& minute, const QString& second)
{
    const std::optional<int> h = field(hour, 23);
    const std::optional<int> m = field(minute, 59);
    const std::optional<int> s = field(second, 59);
    if (!h || !m || !s)
        return std::nullopt;
    return QTime(*h, *m, *s);
}

}  // namespace tolvane::countdown
