#include "base/DesktopNotice.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// A session bus of the test's own, so no desktop's notification service is reached.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess daemon_;
    QString address_;
};

// The freedesktop notification service, as much of it as a notice uses; with
// `silent` it takes the call and never answers, as a hung service does.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotifications(bool silent) : silent_(silent) {}

    QList<QVariantList> calls;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout, const QDBusMessage& message)
    {
        calls.append({app, replaces, icon, summary, body, actions, timeout});
        if (silent_)
            message.setDelayedReply(true);
        return uint(calls.size());
    }

private:
    bool silent_;
};

bool serve(QDBusConnection& bus, FakeNotifications& service)
{
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                              QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

template <class Done>
bool waitFor(Done done)
{
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

// The notice reaches the service with Tolvane's name and icon, the title and
// the line, and the server's own time-out; a service that never answers holds
// nothing up.
TEST(DesktopNotice, ReachesTheServiceWithoutWaitingForItsAnswer)
{
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a service that never answers" : "a service that answers");
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        QDBusConnection serviceBus = bus.connect(QStringLiteral("service-%1").arg(silent));
        FakeNotifications service(silent);
        ASSERT_TRUE(serve(serviceBus, service)) << qPrintable(serviceBus.lastError().message());

        DesktopNotice notice(bus.connect(QStringLiteral("client-%1").arg(silent)));
        QElapsedTimer took;
        took.start();
        notice.show(QStringLiteral("Tolvane batch done"), QStringLiteral("Summary: 3 headers stored."));
        EXPECT_LT(took.elapsed(), 1000);

        ASSERT_TRUE(waitFor([&] { return !service.calls.isEmpty(); }));
        const QVariantList expected{QStringLiteral("Tolvane"), 0u, QStringLiteral("tolvane"),
                                    QStringLiteral("Tolvane batch done"),
                                    QStringLiteral("Summary: 3 headers stored."), QStringList(), -1};
        EXPECT_EQ(service.calls, QList<QVariantList>{expected});
    }
}

#include "DesktopNoticeTest.moc"
