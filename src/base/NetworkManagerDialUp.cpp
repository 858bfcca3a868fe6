#include "base/NetworkManagerDialUp.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>

namespace tolvane {

namespace {

const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString managerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString settingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString settingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString profileInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString editorProgram = QStringLiteral("nm-connection-editor");

// NetworkManager answers at once; the profile list is read while a window
// waits, so a daemon that hangs must not hold it for long.
constexpr int listTimeoutMs = 3000;

// NMActiveConnectionState
constexpr uint activeActivated = 2;
constexpr uint activeDeactivated = 4;
// NMActiveConnectionStateReason
constexpr uint reasonNone = 1;

constexpr int rasConnected = 8192;
constexpr int rasDisconnected = 8193;

QDBusMessage managerCall(const QString& path, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

}  // namespace

NetworkManagerDialUp::NetworkManagerDialUp(QDBusConnection bus, QObject* parent)
    : DialUp(parent), bus_(std::move(bus))
{
}

bool NetworkManagerDialUp::bringsInternetLink(const QString& type)
{
    // Links to the outside: modems, PPP over Ethernet or DSL, a phone over
    // Bluetooth, VPNs and the plain wired and wireless ones. Bridges, bonds,
    // loopback, dummies and the like are building blocks of a local setup and
    // would only offer choices that never reach a news server.
    static const QStringList types{
        QStringLiteral("gsm"),       QStringLiteral("cdma"),           QStringLiteral("pppoe"),
        QStringLiteral("adsl"),      QStringLiteral("bluetooth"),      QStringLiteral("vpn"),
        QStringLiteral("wireguard"), QStringLiteral("802-3-ethernet"), QStringLiteral("802-11-wireless")};
    return types.contains(type);
}

QString NetworkManagerDialUp::reasonText(uint reason)
{
    switch (reason) {
    case 2: return QStringLiteral("The connection was ended by the user.");
    case 3: return QStringLiteral("The device of the connection was disconnected.");
    case 4: return QStringLiteral("The service providing the connection stopped.");
    case 5: return QStringLiteral("The IP configuration of the connection was invalid.");
    case 6: return QStringLiteral("The connection attempt timed out.");
    case 7: return QStringLiteral("The service providing the connection did not start in time.");
    case 8: return QStringLiteral("The service providing the connection failed to start.");
    case 9: return QStringLiteral("No password or other secret was given for the connection.");
    case 10: return QStringLiteral("The login was refused.");
    case 11: return QStringLiteral("The connection profile was removed.");
    case 12: return QStringLiteral("A connection this one depends on failed.");
    case 13: return QStringLiteral("The device of the connection could not be set up.");
    case 14: return QStringLiteral("The device of the connection was removed.");
    default: return QStringLiteral("NetworkManager ended the connection (reason %1).").arg(reason);
    }
}

bool NetworkManagerDialUp::loadProfiles() const
{
    profiles_.clear();
    const QDBusMessage list = bus_.call(managerCall(settingsPath, settingsInterface, QStringLiteral("ListConnections")),
                                        QDBus::Block, listTimeoutMs);
    if (list.type() != QDBusMessage::ReplyMessage || list.arguments().isEmpty()) {
        errorText_ = QStringLiteral("NetworkManager does not answer: %1").arg(list.errorMessage());
        return false;
    }
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(list.arguments().at(0));
    // All profiles are asked at once; the answers are then read in order.
    QList<QDBusPendingCall> answers;
    for (const QDBusObjectPath& path : paths)
        answers.append(bus_.asyncCall(managerCall(path.path(), profileInterface, QStringLiteral("GetSettings")),
                                      listTimeoutMs));
    for (int i = 0; i < answers.size(); ++i) {
        answers[i].waitForFinished();
        const QDBusMessage reply = answers[i].reply();
        // A profile removed meanwhile, or one this user may not read, is no entry.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const auto settings = qdbus_cast<QMap<QString, QVariantMap>>(reply.arguments().at(0));
        const QVariantMap connection = settings.value(QStringLiteral("connection"));
        const QString name = connection.value(QStringLiteral("id")).toString();
        if (!name.isEmpty() && bringsInternetLink(connection.value(QStringLiteral("type")).toString()))
            profiles_.append({name, paths.at(i)});
    }
    return true;
}

bool NetworkManagerDialUp::upAlready(const QDBusObjectPath& profile) const
{
    QDBusMessage get = managerCall(managerPath, propertiesInterface, QStringLiteral("Get"));
    get << managerInterface << QStringLiteral("ActiveConnections");
    const QDBusMessage list = bus_.call(get, QDBus::Block, listTimeoutMs);
    if (list.type() != QDBusMessage::ReplyMessage || list.arguments().isEmpty())
        return false;  // not known: activating it does no harm beyond a short drop
    const auto actives = qdbus_cast<QList<QDBusObjectPath>>(
        qvariant_cast<QDBusVariant>(list.arguments().at(0)).variant());
    QList<QDBusPendingCall> answers;
    for (const QDBusObjectPath& active : actives) {
        QDBusMessage getAll = managerCall(active.path(), propertiesInterface, QStringLiteral("GetAll"));
        getAll << activeInterface;
        answers.append(bus_.asyncCall(getAll, listTimeoutMs));
    }
    for (int i = 0; i < answers.size(); ++i) {
        answers[i].waitForFinished();
        const QDBusPendingReply<QVariantMap> reply = answers[i];
        if (!reply.isValid() || ended_.contains(actives.at(i).path()))
            continue;
        const QVariantMap properties = reply.value();
        if (qvariant_cast<QDBusObjectPath>(properties.value(QStringLiteral("Connection"))) == profile
            && properties.value(QStringLiteral("State")).toUInt() == activeActivated)
            return true;
    }
    return false;
}

int NetworkManagerDialUp::entryCount() const
{
    loadProfiles();
    return int(profiles_.size());
}

QString NetworkManagerDialUp::entryName(int index) const
{
    return index >= 0 && index < profiles_.size() ? profiles_.at(index).name : QString();
}

int NetworkManagerDialUp::dial(const QString& entry)
{
    if (!loadProfiles())
        return errorUnreachable;
    const Profile* profile = nullptr;
    for (const Profile& p : profiles_)
        if (p.name == entry) {
            profile = &p;
            break;
        }
    if (!profile) {
        errorText_ = QStringLiteral("There is no NetworkManager connection named '%1'.").arg(entry);
        return errorUnknownEntry;
    }
    // One link at a time: a second dial ends the first, as a redial would, so that
    // no connection stays up with nobody left to hang it up.
    hangUp();
    errorText_.clear();
    lastReported_ = -1;
    const quint64 attempt = attempt_;
    if (upAlready(profile->path)) {
        // Reported like any other state, from the event loop, after dial() has returned.
        QTimer::singleShot(0, this, [this, attempt] {
            if (attempt == attempt_)
                report(rasConnected, "RASCS_Connected");
        });
        return 0;
    }
    QDBusMessage activate = managerCall(managerPath, managerInterface, QStringLiteral("ActivateConnection"));
    // No particular device or access point: NetworkManager picks the one the profile fits.
    activate << QVariant::fromValue(profile->path) << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
             << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(activate), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, attempt](QDBusPendingCallWatcher* w) { activationAnswered(w, attempt); });
    return 0;
}

void NetworkManagerDialUp::activationAnswered(QDBusPendingCallWatcher* watcher, quint64 attempt)
{
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (attempt != attempt_) {
        // Hung up before NetworkManager said which connection it started: end it now.
        if (reply.isValid())
            deactivate(reply.value().path());
        return;
    }
    if (reply.isError()) {
        fail(errorRefused, QStringLiteral("NetworkManager refused to start the connection: %1").arg(reply.error().message()));
        report(rasDisconnected, "RASCS_Disconnected");
        return;
    }
    follow(reply.value().path());
}

void NetworkManagerDialUp::follow(const QString& activePath)
{
    activePath_ = activePath;
    earlySignals_.emplace();
    bus_.connect(service, activePath_, activeInterface, QStringLiteral("StateChanged"), this,
                 SLOT(onActiveStateChanged(QDBusMessage)));
    // Every device's signals, kept apart by path: the connection's devices are
    // known only from the answer below, and the subscription must be in place
    // before it, or the steps sent right after the answer are lost.
    bus_.connect(service, QString(), deviceInterface, QStringLiteral("StateChanged"), this,
                 SLOT(onDeviceStateChanged(QDBusMessage)));
    // Signals sent before the subscription are lost; the properties tell where it stands now.
    QDBusMessage getAll = managerCall(activePath_, propertiesInterface, QStringLiteral("GetAll"));
    getAll << activeInterface;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(getAll), this);
    const quint64 attempt = attempt_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *w;
        if (attempt != attempt_ || activePath_.isEmpty())
            return;
        if (reply.isError()) {
            // The connection object is already gone: it ended before it could be asked.
            fail(errorRefused, QStringLiteral("The connection ended at once: %1").arg(reply.error().message()));
            stopFollowing();
            report(rasDisconnected, "RASCS_Disconnected");
            return;
        }
        const QVariantMap properties = reply.value();
        for (const QDBusObjectPath& device :
             qdbus_cast<QList<QDBusObjectPath>>(properties.value(QStringLiteral("Devices"))))
            devicePaths_.append(device.path());
        activeStateIs(properties.value(QStringLiteral("State")).toUInt(), reasonNone);
        // What came meanwhile is newer than the answer: judged after it, in the order it came.
        for (const QDBusMessage& signal : std::exchange(earlySignals_, std::nullopt).value_or(QList<QDBusMessage>())) {
            if (attempt != attempt_ || activePath_.isEmpty())
                break;
            if (signal.interface() == activeInterface)
                onActiveStateChanged(signal);
            else
                onDeviceStateChanged(signal);
        }
    });
}

void NetworkManagerDialUp::stopFollowing()
{
    if (!activePath_.isEmpty())
        bus_.disconnect(service, activePath_, activeInterface, QStringLiteral("StateChanged"), this,
                        SLOT(onActiveStateChanged(QDBusMessage)));
    bus_.disconnect(service, QString(), deviceInterface, QStringLiteral("StateChanged"), this,
                    SLOT(onDeviceStateChanged(QDBusMessage)));
    activePath_.clear();
    devicePaths_.clear();
    earlySignals_.reset();
}

void NetworkManagerDialUp::onActiveStateChanged(const QDBusMessage& message)
{
    if (earlySignals_) {
        earlySignals_->append(message);
        return;
    }
    const QList<QVariant> args = message.arguments();
    if (message.path() != activePath_ || args.size() < 2)
        return;
    activeStateIs(args.at(0).toUInt(), args.at(1).toUInt());
}

void NetworkManagerDialUp::activeStateIs(uint state, uint reason)
{
    if (state == activeActivated) {
        report(rasConnected, "RASCS_Connected");
    } else if (state == activeDeactivated) {
        stopFollowing();
        if (reason != reasonNone)
            fail(int(reason), reasonText(reason));
        report(rasDisconnected, "RASCS_Disconnected");
    }
}

void NetworkManagerDialUp::onDeviceStateChanged(const QDBusMessage& message)
{
    if (earlySignals_) {
        earlySignals_->append(message);
        return;
    }
    const QList<QVariant> args = message.arguments();
    if (!devicePaths_.contains(message.path()) || args.isEmpty())
        return;
    // Once the link is up, the device's later steps belong to its going down.
    if (lastReported_ == rasConnected || lastReported_ == rasDisconnected)
        return;
    switch (args.at(0).toUInt()) {
    case 40: report(0, "RASCS_OpenPort"); break;
    case 50: report(2, "RASCS_ConnectDevice"); break;
    case 60: report(5, "RASCS_Authenticate"); break;
    case 70: report(14, "RASCS_Authenticated"); break;
    default: break;
    }
}

void NetworkManagerDialUp::fail(int number, const QString& text)
{
    errorText_ = text;
    emit errorOccurred(number, text);
}

void NetworkManagerDialUp::report(int state, const char* name)
{
    if (state == lastReported_)
        return;
    lastReported_ = state;
    emit stateChanged(state, QString::fromLatin1(name));
}

void NetworkManagerDialUp::hangUp()
{
    // A dial still waiting for its answer is ended when the answer comes.
    ++attempt_;
    if (activePath_.isEmpty())
        return;
    deactivate(activePath_);
    stopFollowing();
}

void NetworkManagerDialUp::deactivate(const QString& activePath)
{
    QDBusMessage call = managerCall(managerPath, managerInterface, QStringLiteral("DeactivateConnection"));
    call << QVariant::fromValue(QDBusObjectPath(activePath));
    bus_.send(call);
    ended_.append(activePath);
    if (ended_.size() > 8)
        ended_.removeFirst();
}

QString NetworkManagerDialUp::errorText() const
{
    return errorText_;
}

bool NetworkManagerDialUp::hasConnectionEditor() const
{
    return !QStandardPaths::findExecutable(editorProgram).isEmpty();
}

void NetworkManagerDialUp::openConnectionEditor()
{
    const QString program = QStandardPaths::findExecutable(editorProgram);
    if (!program.isEmpty())
        QProcess::startDetached(program, {});
}

}  // namespace tolvane
