// The NetworkManager dial-up against a fake NetworkManager on a private bus:
// a dbus-daemon of the test's own and a service in a thread of its own (the
// backend's profile list is read with blocking calls from this thread).
#include "base/DialUp.h"
#include "base/NetworkManagerDialUp.h"
#include "support/QtPrinters.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

using namespace tolvane;

namespace {

const QString nmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString nmRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString modem = nmRoot + QStringLiteral("/Devices/3");
const QString otherDevice = nmRoot + QStringLiteral("/Devices/1");
// Someone else's connection, up before the program dials.
const QString foreignActive = nmRoot + QStringLiteral("/ActiveConnection/1");

using Settings = QMap<QString, QVariantMap>;

// What the backend asks of NetworkManager, answered as the test scripts it.
class FakeNetworkManager : public QDBusVirtualObject {
public:
    struct Profile {
        QString id, type;
    };

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override
    {
        QMutexLocker lock(&mutex);
        const QString member = m.member();
        if (m.path() == nmRoot + QStringLiteral("/Settings") && member == QStringLiteral("ListConnections")) {
            QList<QDBusObjectPath> paths;
            for (int i = 0; i < profiles.size(); ++i)
                paths.append(QDBusObjectPath(profilePath(i)));
            bus.send(m.createReply(QVariant::fromValue(paths)));
        } else if (member == QStringLiteral("GetSettings")) {
            const int i = m.path().section(QLatin1Char('/'), -1).toInt();
            Settings settings;
            settings[QStringLiteral("connection")] = {{QStringLiteral("id"), profiles.value(i).id},
                                                      {QStringLiteral("type"), profiles.value(i).type}};
            bus.send(m.createReply(QVariant::fromValue(settings)));
        } else if (member == QStringLiteral("ActivateConnection")) {
            const auto args = m.arguments();
            const QString active = nextActive();
            if (!refusal)
                profileOf[active] = qvariant_cast<QDBusObjectPath>(args.value(0)).path();
            activated.append(qvariant_cast<QDBusObjectPath>(args.value(0)).path() + QLatin1Char(' ')
                             + qvariant_cast<QDBusObjectPath>(args.value(1)).path() + QLatin1Char(' ')
                             + qvariant_cast<QDBusObjectPath>(args.value(2)).path());
            const QDBusMessage reply =
                refusal ? m.createErrorReply(QStringLiteral("org.freedesktop.NetworkManager.UnknownDevice"), *refusal)
                        : m.createReply(QVariant::fromValue(QDBusObjectPath(active)));
            if (holdAnswer)
                heldAnswer = reply;
            else
                bus.send(reply);
        } else if (member == QStringLiteral("DeactivateConnection")) {
            deactivated.append(qvariant_cast<QDBusObjectPath>(m.arguments().value(0)).path());
            bus.send(m.createReply());
        } else if (member == QStringLiteral("Get") && m.path() == nmRoot
                   && m.arguments().value(1).toString() == QStringLiteral("ActiveConnections")) {
            // Ended ones too: NetworkManager lists a connection until it is fully down.
            QList<QDBusObjectPath> actives;
            for (const QString& path : profileOf.keys())
                actives.append(QDBusObjectPath(path));
            bus.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(actives)))));
        } else if (member == QStringLiteral("GetAll") && profileOf.contains(m.path())) {
            const QVariantMap properties{
                {QStringLiteral("State"), m.path() == foreignActive ? 2u : initialState},
                {QStringLiteral("Connection"), QVariant::fromValue(QDBusObjectPath(profileOf.value(m.path())))},
                {QStringLiteral("Devices"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(modem)})}};
            bus.send(m.createReply(QVariant::fromValue(properties)));
            // NetworkManager goes on while the answer about the dialled connection travels.
            for (uint state : m.path() == foreignActive ? QList<uint>() : std::exchange(stepsAfterAnswer, {})) {
                QDBusMessage step = QDBusMessage::createSignal(modem, deviceInterface, QStringLiteral("StateChanged"));
                step << state << 30u << 0u;
                bus.send(step);
            }
            askedProperties.append(m.path());
        } else {
            return false;
        }
        return true;
    }

    static QString profilePath(int i) { return nmRoot + QStringLiteral("/Settings/%1").arg(i); }
    QString nextActive() const { return nmRoot + QStringLiteral("/ActiveConnection/%1").arg(activated.size() + 10); }

    QMutex mutex;
    QList<Profile> profiles;
    std::optional<QString> refusal;
    uint initialState = 1;  // ACTIVATING
    QList<uint> stepsAfterAnswer;
    bool holdAnswer = false;
    QDBusMessage heldAnswer;
    QStringList activated, deactivated, askedProperties;
    // The connections NetworkManager lists as active, each with its profile.
    QMap<QString, QString> profileOf{{foreignActive, profilePath(4)}};
};

class NetworkManagerDialUpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qDBusRegisterMetaType<Settings>();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        daemon = new QProcess;
        daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address")});
        if (daemon->waitForReadyRead(10000))
            address = QString::fromLocal8Bit(daemon->readLine()).trimmed();
    }

    static void TearDownTestSuite()
    {
        if (daemon) {
            daemon->kill();
            daemon->waitForFinished();
            delete daemon;
            daemon = nullptr;
        }
    }

    void SetUp() override
    {
        if (address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon of the test's own";
        static int n = 0;
        ++n;
        serviceName = QStringLiteral("fake-nm-%1").arg(n);
        clientName = QStringLiteral("client-%1").arg(n);
        QDBusConnection service = QDBusConnection::connectToBus(address, serviceName);
        ASSERT_TRUE(service.isConnected()) << service.lastError().message().toStdString();
        fake.profiles = {{QStringLiteral("Office VPN"), QStringLiteral("vpn")},
                         {QStringLiteral("lo"), QStringLiteral("loopback")},
                         {QStringLiteral("Mobile"), QStringLiteral("gsm")},
                         {QStringLiteral("br0"), QStringLiteral("bridge")},
                         {QStringLiteral("Home Wi-Fi"), QStringLiteral("802-11-wireless")}};
        // Registered first: the registration gives the object a child, which moves along with it.
        ASSERT_TRUE(service.registerVirtualObject(nmRoot, &fake, QDBusConnection::SubPath));
        fake.moveToThread(&thread);
        thread.start();
        ASSERT_TRUE(service.registerService(nmService));
        client = QDBusConnection::connectToBus(address, clientName);
        ASSERT_TRUE(client.isConnected());
        dialUp = std::make_unique<NetworkManagerDialUp>(client);
    }

    void TearDown() override
    {
        dialUp.reset();
        QDBusConnection::disconnectFromBus(clientName);
        QDBusConnection::disconnectFromBus(serviceName);
        thread.quit();
        thread.wait();
    }

    QDBusConnection service() const { return QDBusConnection(serviceName); }

    void sendSignal(const QString& path, const QString& interface, const QList<QVariant>& args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("StateChanged"));
        signal.setArguments(args);
        ASSERT_TRUE(service().send(signal));
    }

    void deviceState(const QString& device, uint state) { sendSignal(device, deviceInterface, {state, 0u, 0u}); }
    void activeState(const QString& active, uint state, uint reason) { sendSignal(active, activeInterface, {state, reason}); }

    template <typename F>
    auto locked(F f)
    {
        QMutexLocker lock(&fake.mutex);
        return f();
    }

    // The backend follows the connection once it has asked where it stands.
    bool followed(const QString& active)
    {
        return QTest::qWaitFor([&] { return locked([&] { return fake.askedProperties.contains(active); }); }, 5000);
    }

    // "number name" of each state reported, joined by ", ".
    static std::string names(const QSignalSpy& spy)
    {
        QStringList out;
        for (const auto& args : spy)
            out.append(QStringLiteral("%1 %2").arg(args.at(0).toInt()).arg(args.at(1).toString()));
        return out.join(QStringLiteral(", ")).toStdString();
    }

    static inline QProcess* daemon = nullptr;
    static inline QString address;
    QString serviceName, clientName;
    FakeNetworkManager fake;
    QThread thread;
    QDBusConnection client{QString()};
    std::unique_ptr<NetworkManagerDialUp> dialUp;
};

}  // namespace

TEST_F(NetworkManagerDialUpTest, EntriesAreTheProfilesThatBringAnInternetLinkReadAfresh)
{
    ASSERT_EQ(dialUp->entryCount(), 3);
    EXPECT_EQ(dialUp->entryName(0), QStringLiteral("Office VPN"));
    EXPECT_EQ(dialUp->entryName(1), QStringLiteral("Mobile"));
    EXPECT_EQ(dialUp->entryName(2), QStringLiteral("Home Wi-Fi"));
    EXPECT_EQ(dialUp->entryName(3), QString());
    EXPECT_EQ(dialUp->entryName(-1), QString());

    locked([&] { fake.profiles.append({QStringLiteral("DSL"), QStringLiteral("pppoe")}); });
    ASSERT_EQ(dialUp->entryCount(), 4);
    EXPECT_EQ(dialUp->entryName(3), QStringLiteral("DSL"));
}

TEST_F(NetworkManagerDialUpTest, ADialReportsTheStepsUpToConnected)
{
    const struct {
        const char* what;
        uint initialState;
        bool steps;
        std::string expected;
    } cases[] = {
        {"steps reported as they come", 1, true,
         "0 RASCS_OpenPort, 2 RASCS_ConnectDevice, 5 RASCS_Authenticate, 14 RASCS_Authenticated, 8192 RASCS_Connected"},
        // Dialled again right after the first one's hang-up, which the fake still lists as up.
        {"up before the backend listened", 2, false, "8192 RASCS_Connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialUp->hangUp();
        locked([&] {
            fake.initialState = c.initialState;
            if (c.steps)
                fake.stepsAfterAnswer = {40u, 50u};
        });
        QSignalSpy states(dialUp.get(), &DialUp::stateChanged);
        QSignalSpy errors(dialUp.get(), &DialUp::errorOccurred);
        const QString active = locked([&] { return fake.nextActive(); });

        ASSERT_EQ(dialUp->dial(QStringLiteral("Mobile")), 0);
        ASSERT_TRUE(followed(active));
        EXPECT_EQ(locked([&] { return fake.activated.last(); }), FakeNetworkManager::profilePath(2) + QStringLiteral(" / /"));
        if (c.steps) {
            deviceState(otherDevice, 50);  // another device's business
            for (uint state : {50u, 60u, 70u, 80u, 90u})
                deviceState(modem, state);
            activeState(foreignActive, 4, 2);
            activeState(active, 2, 1);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return names(states).find("8192 RASCS_Connected") != std::string::npos; }, 5000));
        QTest::qWait(50);
        EXPECT_EQ(names(states), c.expected);
        EXPECT_EQ(errors.count(), 0);
    }
}

TEST_F(NetworkManagerDialUpTest, ADialThatCannotStartFailsAtOnceWithAText)
{
    QSignalSpy states(dialUp.get(), &DialUp::stateChanged);
    EXPECT_EQ(dialUp->dial(QStringLiteral("Nowhere")), NetworkManagerDialUp::errorUnknownEntry);
    EXPECT_EQ(dialUp->errorText(), QStringLiteral("There is no NetworkManager connection named 'Nowhere'."));
    EXPECT_EQ(dialUp->dial(QStringLiteral("br0")), NetworkManagerDialUp::errorUnknownEntry) << "not an entry";

    QDBusConnection::disconnectFromBus(serviceName);  // NetworkManager gone
    EXPECT_EQ(dialUp->dial(QStringLiteral("Mobile")), NetworkManagerDialUp::errorUnreachable);
    EXPECT_TRUE(dialUp->errorText().startsWith(QStringLiteral("NetworkManager does not answer"))) << dialUp->errorText().toStdString();
    EXPECT_EQ(dialUp->entryCount(), 0);

    QTest::qWait(50);
    EXPECT_EQ(states.count(), 0);
    EXPECT_TRUE(locked([&] { return fake.activated; }).isEmpty());
}

TEST_F(NetworkManagerDialUpTest, AFailedActivationEndsDisconnectedWithAnError)
{
    // Refused outright, and failed on the way with a reason.
    {
        locked([&] { fake.refusal = QStringLiteral("No suitable device found for this connection."); });
        QSignalSpy states(dialUp.get(), &DialUp::stateChanged);
        QSignalSpy errors(dialUp.get(), &DialUp::errorOccurred);
        ASSERT_EQ(dialUp->dial(QStringLiteral("Mobile")), 0);
        ASSERT_TRUE(errors.wait(5000));
        EXPECT_EQ(errors.at(0).at(0).toInt(), NetworkManagerDialUp::errorRefused);
        EXPECT_EQ(errors.at(0).at(1).toString(), QStringLiteral("NetworkManager refused to start the connection: "
                                                                "No suitable device found for this connection."));
        EXPECT_EQ(dialUp->errorText(), errors.at(0).at(1).toString());
        EXPECT_EQ(names(states), "8193 RASCS_Disconnected");
        locked([&] { fake.refusal.reset(); });
    }
    {
        QSignalSpy states(dialUp.get(), &DialUp::stateChanged);
        QSignalSpy errors(dialUp.get(), &DialUp::errorOccurred);
        const QString active = locked([&] { return fake.nextActive(); });
        ASSERT_EQ(dialUp->dial(QStringLiteral("Mobile")), 0);
        ASSERT_TRUE(followed(active));
        deviceState(modem, 60);
        activeState(active, 4, 10);  // DEACTIVATED, LOGIN_FAILED
        ASSERT_TRUE(QTest::qWaitFor([&] { return states.count() == 2; }, 5000));
        EXPECT_EQ(names(states), "5 RASCS_Authenticate, 8193 RASCS_Disconnected");
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toInt(), 10);
        EXPECT_EQ(errors.at(0).at(1).toString(), QStringLiteral("The login was refused."));
        EXPECT_EQ(dialUp->errorText(), QStringLiteral("The login was refused."));
    }
}

TEST_F(NetworkManagerDialUpTest, HangUpEndsOnlyTheConnectionItStarted)
{
    dialUp->hangUp();  // nothing dialled: nothing to end, not even someone else's connection
    QTest::qWait(50);
    EXPECT_TRUE(locked([&] { return fake.deactivated; }).isEmpty());

    const QString active = locked([&] { return fake.nextActive(); });
    ASSERT_EQ(dialUp->dial(QStringLiteral("Mobile")), 0);
    ASSERT_TRUE(followed(active));
    QSignalSpy states(dialUp.get(), &DialUp::stateChanged);
    dialUp->hangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !locked([&] { return fake.deactivated; }).isEmpty(); }, 5000));
    EXPECT_EQ(locked([&] { return fake.deactivated; }), QStringList{active});
    // What the ended connection reports afterwards is no news to the program.
    activeState(active, 4, 2);
    QTest::qWait(100);
    EXPECT_EQ(states.count(), 0);

    // Hung up while NetworkManager had not yet said which connection it started.
    locked([&] { fake.holdAnswer = true; });
    const QString late = locked([&] { return fake.nextActive(); });
    ASSERT_EQ(dialUp->dial(QStringLiteral("Office VPN")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return locked([&] { return fake.activated.size(); }) == 2; }, 5000));
    dialUp->hangUp();
    ASSERT_TRUE(service().send(locked([&] { return fake.heldAnswer; })));
    ASSERT_TRUE(QTest::qWaitFor([&] { return locked([&] { return fake.deactivated.size(); }) == 2; }, 5000));
    EXPECT_EQ(locked([&] { return fake.deactivated; }), (QStringList{active, late}));
    EXPECT_FALSE(locked([&] { return fake.askedProperties.contains(late); }));
    EXPECT_EQ(states.count(), 0);

    // A dial while the earlier link is up ends that one first.
    locked([&] { fake.holdAnswer = false; });
    const QString first = locked([&] { return fake.nextActive(); });
    ASSERT_EQ(dialUp->dial(QStringLiteral("Mobile")), 0);
    ASSERT_TRUE(followed(first));
    ASSERT_EQ(dialUp->dial(QStringLiteral("Office VPN")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return locked([&] { return fake.deactivated.size(); }) == 3; }, 5000));
    EXPECT_EQ(locked([&] { return fake.deactivated.last(); }), first);
}

TEST_F(NetworkManagerDialUpTest, AProfileUpAlreadyIsReportedConnectedAndLeftToWhoeverStartedIt)
{
    QSignalSpy states(dialUp.get(), &DialUp::stateChanged);
    ASSERT_EQ(dialUp->dial(QStringLiteral("Home Wi-Fi")), 0);
    EXPECT_EQ(states.count(), 0) << "reported from the event loop, not inside dial()";
    ASSERT_TRUE(states.wait(5000));
    EXPECT_EQ(names(states), "8192 RASCS_Connected");
    dialUp->hangUp();
    QTest::qWait(100);
    EXPECT_TRUE(locked([&] { return fake.activated; }).isEmpty());
    EXPECT_TRUE(locked([&] { return fake.deactivated; }).isEmpty());
}

TEST_F(NetworkManagerDialUpTest, TheConnectionEditorIsOfferedWhenInstalled)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    struct RestorePath {
        QByteArray path = qgetenv("PATH");
        ~RestorePath() { qputenv("PATH", path); }
    } restore;
    qputenv("PATH", bin.path().toLocal8Bit());
    EXPECT_FALSE(dialUp->hasConnectionEditor());

    const QString editor = bin.filePath(QStringLiteral("nm-connection-editor"));
    QFile script(editor);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(bin.filePath(QStringLiteral("opened"))).toLocal8Bit());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(dialUp->hasConnectionEditor());
    dialUp->openConnectionEditor();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(bin.filePath(QStringLiteral("opened"))); }, 5000));
}

TEST_F(NetworkManagerDialUpTest, TheFactoryTakesNetworkManagerOnlyWhenItAnswers)
{
    EXPECT_NE(dynamic_cast<NetworkManagerDialUp*>(makeDialUp(client).get()), nullptr);

    QDBusConnection::disconnectFromBus(serviceName);  // the bus stays, NetworkManager leaves it
    EXPECT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<NullDialUp*>(makeDialUp(client).get()) != nullptr; }, 5000));

    QElapsedTimer clock;
    clock.start();
    const QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tolvane-bus"),
                                                                QStringLiteral("no-bus"));
    const auto none = makeDialUp(noBus);
    EXPECT_NE(dynamic_cast<NullDialUp*>(none.get()), nullptr);
    EXPECT_EQ(none->entryCount(), 0);
    EXPECT_LT(clock.elapsed(), 2000);
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}
