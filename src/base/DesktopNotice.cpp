#include "base/DesktopNotice.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace tolvane {

DesktopNotice::DesktopNotice(QDBusConnection bus) : bus_(std::move(bus)) {}

void DesktopNotice::show(const QString& title, const QString& line)
{
    if (!bus_.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    notify << QStringLiteral("Tolvane") << 0u << QStringLiteral("tolvane") << title << line << QStringList()
           << QVariantMap() << -1;
    // Sent without waiting for the reply: a hung service must not hold the window up.
    bus_.send(notify);
}

}  // namespace tolvane
