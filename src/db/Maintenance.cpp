#include "db/Maintenance.h"

#include "base/Guard.h"
#include "base/Settings.h"
#include "base/SettingsKeys.h"
#include "base/StatusModel.h"
#include "db/Databases.h"
#include "db/Sql.h"

#include <QCoreApplication>
#include <QDateTime>

namespace tolvane {

Outcome PurgeExpired(Databases& db, Settings& settings, StatusModel& status, ErrorHandler& errors)
{
    Guard step(errors, QStringLiteral("Module: SharedCode (PurgeExpired)"));
    Outcome outcome;
    double days = 0;
    step([&] { days = Settings::leadingNumber(settings.value(key::ArticleExpire)); });
    if (step.left() || days <= 0) {
        outcome.take(step);
        return outcome;
    }
    step([&] {
        status.setGroupStatus(QStringLiteral("Purging expired articles...."));
        status.repaint();
    });
    const QDateTime cutOff = QDateTime::currentDateTime().addMSecs(static_cast<qint64>(-days * 86400000.0));
    purgeStep(step, outcome, [&] {
        return sql::exec(db.ArticlesDb(), QStringLiteral("DELETE FROM Articles WHERE DateRetrieved <= ?"),
                         {sql::dateTime(cutOff)})
            .numRowsAffected();
    });
    step([&] { QCoreApplication::processEvents(); });
    outcome.take(step);
    status.setGroupStatus(outcome.done() ? QString() : purgeStatusText(QStringLiteral("Expired articles"), outcome));
    status.repaint();
    return outcome;
}

QString purgeStatusText(const QString& what, const Outcome& outcome)
{
    const QString removed = QStringLiteral("%1 removed.").arg(outcome.counts.rowsRemoved);
    switch (outcome.end) {
    case Outcome::End::Done:
        return QStringLiteral("%1 purged: %2").arg(what, removed);
    case Outcome::End::Failed:
        return QStringLiteral("%1 not purged: %2").arg(what, outcome.reasons.join(u' '));
    default:
        return QStringLiteral("%1 purged in part: %2 %3").arg(what, removed, outcome.reasons.join(u' '));
    }
}

}  // namespace tolvane
