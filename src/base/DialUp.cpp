#include "base/DialUp.h"

#include "base/NetworkManagerDialUp.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace tolvane {

int NullDialUp::entryCount() const
{
    return 0;
}

QString NullDialUp::entryName(int) const
{
    return {};
}

int NullDialUp::dial(const QString&)
{
    return 1;
}

void NullDialUp::hangUp() {}

QString NullDialUp::errorText() const
{
    return QStringLiteral("Dial-up networking is not available.");
}

std::unique_ptr<DialUp> makeDialUp()
{
    // Without a system bus the connection fails at once: there is no socket to reach.
    return makeDialUp(QDBusConnection::systemBus());
}

std::unique_ptr<DialUp> makeDialUp(const QDBusConnection& bus)
{
    if (bus.isConnected()) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << QStringLiteral("org.freedesktop.NetworkManager");
        // The program starts only after this answer, so a bus that does not answer gets a second.
        const QDBusMessage answer = bus.call(ask, QDBus::Block, 1000);
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
            && answer.arguments().at(0).toBool())
            return std::make_unique<NetworkManagerDialUp>(bus);
    }
    return std::make_unique<NullDialUp>();
}

}  // namespace tolvane
