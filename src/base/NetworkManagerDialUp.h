#pragma once

#include "base/DialUp.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QString>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace tolvane {

// Dial-up networking through NetworkManager's D-Bus API. The entries are the
// profiles that can bring up an Internet link; dialling activates one, and its
// progress is reported with the RAS connection-state numbers and names that the
// dial-up link and "Ras.Log" expect:
//
//   NetworkManager                          RAS state
//   device PREPARE (40)                 ->     0 "RASCS_OpenPort"
//   device CONFIG (50)                  ->     2 "RASCS_ConnectDevice"
//   device NEED_AUTH (60)               ->     5 "RASCS_Authenticate"
//   device IP_CONFIG (70)               ->    14 "RASCS_Authenticated"
//   active connection ACTIVATED (2)     ->  8192 "RASCS_Connected"
//   active connection DEACTIVATED (4)   ->  8193 "RASCS_Disconnected"
//   activation refused by NetworkManager->  8193 "RASCS_Disconnected"
//
// The device states give the steps on the way; whether the link is up or down
// is taken from the active connection alone, which exists for every profile
// type (a VPN rides on a device that is up already, so it reports only the
// last two).
// Other device states (IP_CHECK, SECONDARIES, the device's own ACTIVATED and
// FAILED) add nothing and are not reported.
//
// Errors: a connection that ends with a reason other than "none" (1) reports
// NetworkManager's active-connection reason code as the error number, with a
// text for it; an activation that NetworkManager refuses reports errorRefused.
// dial() itself returns errorUnreachable or errorUnknownEntry when it cannot
// start, with errorText() saying why.
//
// hangUp() ends only the connection this object started (also one whose start
// NetworkManager has not yet confirmed), and a dial first hangs up the previous
// one. Once hung up, a connection is no longer followed, as a dial-up system
// reports nothing after a hang-up of its own.
//
// A profile that is up already, started by someone else, is not started again
// (that would drop the link for a moment): the dial reports "RASCS_Connected"
// and leaves the connection to whoever started it, so hangUp() does not end it.
//
// The D-Bus API is used rather than nmcli: typed answers, state signals as they
// happen, and no parsing of output that changes with the user's language.
class NetworkManagerDialUp : public DialUp {
    Q_OBJECT
public:
    static constexpr int errorRefused = 1000;
    static constexpr int errorUnreachable = 1001;
    static constexpr int errorUnknownEntry = 1002;

    explicit NetworkManagerDialUp(QDBusConnection bus, QObject* parent = nullptr);

    // Fetches the profiles anew, so that the list shows what exists now.
    int entryCount() const override;
    QString entryName(int index) const override;
    int dial(const QString& entry) override;
    void hangUp() override;
    QString errorText() const override;

    bool hasConnectionEditor() const override;
    void openConnectionEditor() override;

    // The profile types offered as entries (connection.type).
    static bool bringsInternetLink(const QString& type);
    static QString reasonText(uint reason);

private slots:
    void onActiveStateChanged(const QDBusMessage& message);
    void onDeviceStateChanged(const QDBusMessage& message);

private:
    struct Profile {
        QString name;
        QDBusObjectPath path;
    };

    bool loadProfiles() const;
    bool upAlready(const QDBusObjectPath& profile) const;
    void deactivate(const QString& activePath);
    void activationAnswered(QDBusPendingCallWatcher* watcher, quint64 attempt);
    void follow(const QString& activePath);
    void stopFollowing();
    void activeStateIs(uint state, uint reason);
    void fail(int number, const QString& text);
    void report(int state, const char* name);

    QDBusConnection bus_;
    mutable QList<Profile> profiles_;
    mutable QString errorText_;
    quint64 attempt_ = 0;    // counts dials; an answer to an earlier one is stale
    QString activePath_;     // the active connection this object brought up
    QList<QString> devicePaths_;
    // The connection's and its devices' signals that came before the answer
    // that names its devices and state (a reply and a signal may be delivered
    // in either order); they are judged after that answer.
    std::optional<QList<QDBusMessage>> earlySignals_;
    QList<QString> ended_;   // hung up here; NetworkManager may still list them for a moment
    int lastReported_ = -1;  // a state is reported once, however often it arrives
};

}  // namespace tolvane
