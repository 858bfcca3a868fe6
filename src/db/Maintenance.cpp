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

void PurgeExpired(Databases& db, Settings& settings, StatusModel& status, ErrorHandler& errors)
{
    Guard step(errors, QStringLiteral("Module: SharedCode (PurgeExpired)"));
    double days = 0;
    step([&] { days = Settings::leadingNumber(settings.value(key::ArticleExpire)); });
    if (step.left() || days <= 0)
        return;
    step([&] {
        status.setGroupStatus(QStringLiteral("Purging expired articles...."));
        status.repaint();
    });
    const QDateTime cutOff = QDateTime::currentDateTime().addMSecs(static_cast<qint64>(-days * 86400000.0));
    step([&] {
        sql::exec(db.ArticlesDb(), QStringLiteral("DELETE FROM Articles WHERE DateRetrieved <= ?"),
                  {sql::dateTime(cutOff)});
    });
    step([&] {
        QCoreApplication::processEvents();
        status.setGroupStatus(QString());
        status.repaint();
    });
}

}  // namespace tolvane
