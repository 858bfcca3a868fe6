#include "base/DialUpLink.h"

#include "base/DialUp.h"
#include "base/ErrorMapping.h"
#include "base/Guard.h"
#include "base/Settings.h"
#include "base/StatusModel.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>

#include <algorithm>
#include <optional>

namespace tolvane {

namespace {

// Runs a step under the guard when there is one; without one a failure is passed over.
template <class Step>
bool guarded(std::optional<Guard>& guard, Step&& step)
{
    if (guard)
        return (*guard)(std::forward<Step>(step));
    try {
        step();
    } catch (const std::exception&) {
    }
    return true;
}

std::optional<Guard> guardFor(ErrorHandler* errors, const char* location)
{
    if (!errors)
        return std::nullopt;
    return std::optional<Guard>(std::in_place, *errors, QString::fromLatin1(location));
}

// What the batch window shows for the states of a connection.
QString infoFor(const QString& state)
{
    static const std::pair<const char*, const char*> texts[] = {
        {"RASCS_OpenPort", "Opening port...."},
        {"RASCS_PortOpened", "Successfully opened port...."},
        {"RASCS_ConnectDevice", "Connecting to device...."},
        {"RASCS_DeviceConnected", "Successfully connected to device...."},
        {"RASCS_Authenticate", "Logging in to server...."},
        {"RASCS_Authenticated", "Login credentials accepted...."},
        {"RASCS_Disconnected", "Connection attempt failed."},
    };
    for (const auto& [name, text] : texts)
        if (state == QLatin1String(name))
            return QString::fromLatin1(text);
    return {};
}

}  // namespace

DialUpLink::DialUpLink(DialUp& backend, StatusModel& status) : backend_(backend), status_(status)
{
    // Connected before any wait connects to these, so that the flags are set
    // when a wait looks at them.
    connect(&backend_, &DialUp::stateChanged, this, &DialUpLink::dialUpStateChanged);
    connect(&backend_, &DialUp::errorOccurred, this, &DialUpLink::dialUpError);
    connect(&RasTimer, &QTimer::timeout, this, &DialUpLink::RasTimer_Timer);
}

void DialUpLink::attach(ErrorHandler& errors, const Settings& settings)
{
    errors_ = &errors;
    settings_ = &settings;
}

int DialUpLink::RasConnect()
{
    std::optional<Guard> step = guardFor(errors_, "Module: SharedCode (RasConnect)");
    for (;;) {
        status_.setGauge(0, int(WaitTicks), 0);
        if (!guarded(step, [&] { hangUp(); }))
            return 0;
        if (RasAttempt == 0)
            RasAttempt = 1;
        int result = 1;
        if (!guarded(step, [&] { result = backend_.dial(DialUpEntry); }))
            return 0;
        status_.setCurrentStatus(
            QStringLiteral("Connecting to '%1' (Attempt %2)....").arg(DialUpEntry).arg(RasAttempt));
        status_.repaint();
        if (result != 0)
            return 0;
        if (waitForLink([this](long ticks) { status_.setGaugeValue(int(ticks)); })) {
            status_.setCurrentStatus(QStringLiteral("Connected to '%1'....").arg(DialUpEntry));
            status_.repaint();
            status_.setGaugeValue(0);
            return 1;
        }
        const bool stopped = stopWaiting_;
        ++RasAttempt;
        guarded(step, [&] { backend_.hangUp(); });
        if (stopped || RasAttempt >= 4)
            return 0;
    }
}

int DialUpLink::dial(const QString& entry)
{
    return backend_.dial(entry);
}

bool DialUpLink::waitForLink(const std::function<void(long ticks)>& onTick)
{
    stopWaiting_ = false;
    RasTimer.start(std::max(tickMs, 1));
    while (!RasConnected && RasTicks < WaitTicks && !stopWaiting_) {
        if (onTick)
            onTick(RasTicks);
        QEventLoop loop;
        connect(&RasTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(&backend_, &DialUp::stateChanged, &loop, &QEventLoop::quit);
        QEventLoop* outer = waiting_;
        waiting_ = &loop;
        loop.exec();
        waiting_ = outer;
    }
    RasTimer.stop();
    RasTicks = 0;
    return RasConnected;
}

void DialUpLink::stopWaiting()
{
    stopWaiting_ = true;
    if (waiting_)
        waiting_->quit();
}

void DialUpLink::hangUp()
{
    backend_.hangUp();
    RasConnected = false;
}

QString DialUpLink::errorText() const
{
    return backend_.errorText();
}

int DialUpLink::entryCount() const
{
    return backend_.entryCount();
}

QStringList DialUpLink::entryNames() const
{
    QStringList names;
    const int count = entryCount();
    for (int index = 0; index < count; ++index)
        names.append(backend_.entryName(index));
    return names;
}

QString DialUpLink::logPath() const
{
    return settings_ ? settings_->programFolder() + QStringLiteral("/Ras.Log") : QString();
}

void DialUpLink::dialUpStateChanged(int state, const QString& name)
{
    std::optional<Guard> step = guardFor(errors_, "Form: MainForm (RasOCX_RASStateChange)");
    if (logWanted())
        guarded(step, [&] {
            log(QStringLiteral(": RAS_State %1: %2").arg(state).arg(name));
        });
    if (name == QLatin1String("RASCS_Connected")) {
        // The system's "Connected to" notice needs no care here: nothing pops up.
        RasAttempt = 0;
        RasConnected = true;
        return;
    }
    if (const QString text = infoFor(name); !text.isEmpty())
        emit batchInfo(text);
}

void DialUpLink::dialUpError(int number, const QString& text)
{
    std::optional<Guard> step = guardFor(errors_, "Form: MainForm (RasOCX_RASError)");
    if (logWanted())
        guarded(step, [&] { log(QStringLiteral(": Error %1: %2").arg(number).arg(text)); });
}

void DialUpLink::RasTimer_Timer()
{
    ++RasTicks;
}

bool DialUpLink::logWanted() const
{
    return settings_ && settings_->RasLog == QLatin1String("1");
}

// One line per event, the file closed after each, so that a crash keeps what came before.
void DialUpLink::log(const QString& line)
{
    QFile file(logPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw fileFailure(file);
    const QByteArray bytes =
        (QDateTime::currentDateTime().toString(Qt::ISODate) + line + QStringLiteral("\r\n")).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw fileFailure(file);
}

}  // namespace tolvane
