#pragma once

#include <QDBusConnection>
#include <QString>

namespace tolvane {

// A desktop notification through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). The call never waits:
// a service that is missing or does not answer costs nothing and shows nothing.
class DesktopNotice {
public:
    explicit DesktopNotice(QDBusConnection bus = QDBusConnection::sessionBus());
    virtual ~DesktopNotice() = default;

    // One notification from Tolvane: `title` above, `line` below it.
    virtual void show(const QString& title, const QString& line);

private:
    QDBusConnection bus_;
};

}  // namespace tolvane
