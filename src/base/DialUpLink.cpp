#include "base/DialUpLink.h"

#include "base/DialUp.h"

#include <QEventLoop>
#include <QTimer>

namespace tolvane {

DialUpLink::DialUpLink(DialUp& backend) : backend_(backend)
{
    QObject::connect(&backend_, &DialUp::stateChanged, &backend_, [this](int, const QString& name) {
        if (name == QLatin1String("RASCS_Connected")) {
            RasConnected = true;
            RasAttempt = 0;
        }
    });
}

int DialUpLink::RasConnect()
{
    backend_.hangUp();
    RasConnected = false;
    if (RasAttempt == 0)
        RasAttempt = 1;
    if (backend_.dial(DialUpEntry) != 0)
        return 0;
    if (!RasConnected) {
        QEventLoop wait;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
        const auto up = QObject::connect(&backend_, &DialUp::stateChanged, &wait, [this, &wait] {
            if (RasConnected)
                wait.quit();
        });
        const auto failed = QObject::connect(&backend_, &DialUp::errorOccurred, &wait, &QEventLoop::quit);
        timeout.start(dialTimeoutSeconds * 1000);
        wait.exec();
        QObject::disconnect(up);
        QObject::disconnect(failed);
    }
    return RasConnected ? 1 : 0;
}

void DialUpLink::hangUp()
{
    backend_.hangUp();
    RasConnected = false;
}

int DialUpLink::entryCount() const
{
    return backend_.entryCount();
}

}  // namespace tolvane
