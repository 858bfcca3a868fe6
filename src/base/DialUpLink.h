#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QEventLoop;

namespace tolvane {

class DialUp;
class ErrorHandler;
class Settings;
class StatusModel;

// The dial-up link to the Internet: brings it up on demand, follows its
// progress through the backend's events and remembers whether it is up.
class DialUpLink : public QObject {
    Q_OBJECT
public:
    // The longest wait of one attempt, in ticks of RasTimer.
    static constexpr long WaitTicks = 60;

    DialUpLink(DialUp& backend, StatusModel& status);
    // The handler for failures and the settings (RasLog, the program folder);
    // until then failures go unreported and nothing is logged.
    void attach(ErrorHandler& errors, const Settings& settings);

    DialUp& backend() const { return backend_; }

    // Up to three attempts of WaitTicks each with DialUpEntry. 1 when the link
    // is up, 0 when bringing it up failed.
    int RasConnect();

    // What a dialling loop of its own is made of. One dial of `entry`: 0 when
    // dialling started.
    int dial(const QString& entry);
    // Lets events run until the link is up, WaitTicks have passed or
    // stopWaiting() is called; `onTick` hears RasTicks before each wait.
    // True when the link is up. RasTimer is off and RasTicks 0 afterwards.
    bool waitForLink(const std::function<void(long ticks)>& onTick = {});
    // Ends the wait under way, if any; the link is not touched.
    void stopWaiting();
    void hangUp();
    QString errorText() const;
    int entryCount() const;
    QStringList entryNames() const;
    QString logPath() const;

    QString DialUpEntry;
    bool RasConnected = false;
    int RasAttempt = 0;
    long RasTicks = 0;
    int tickMs = 1000;  // RasTimer's interval; tests shorten it

signals:
    // A progress text of the link for the batch window's information line,
    // given whether or not that window is open.
    void batchInfo(const QString& text);

private:
    void dialUpStateChanged(int state, const QString& name);
    void dialUpError(int number, const QString& text);
    void RasTimer_Timer();
    void log(const QString& line);
    bool logWanted() const;

    DialUp& backend_;
    StatusModel& status_;
    ErrorHandler* errors_ = nullptr;
    const Settings* settings_ = nullptr;
    QTimer RasTimer;
    QEventLoop* waiting_ = nullptr;
    bool stopWaiting_ = false;
};

}  // namespace tolvane
