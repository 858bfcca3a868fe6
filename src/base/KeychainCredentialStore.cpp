#include "base/CredentialStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace tolvane {

namespace {

// Runs a keychain job to its end or to the time-out; true when it finished.
bool runJob(QKeychain::Job& job, int timeoutMs)
{
    QEventLoop wait;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &wait, [&] {
        finished = true;
        wait.quit();
    });
    job.setAutoDelete(false);
    timeout.start(timeoutMs);
    job.start();
    if (!finished)
        wait.exec();
    return finished;
}

}  // namespace

CredentialStore::Result KeychainCredentialStore::read(const QString& key, QString& value)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    if (!runJob(*job, timeoutMs_)) {
        job->setAutoDelete(true);  // let it end on its own; nobody waits for it
        return Result::Unavailable;
    }
    const auto error = job->error();
    value = job->textData();
    delete job;
    if (error == QKeychain::NoError)
        return Result::Ok;
    return error == QKeychain::EntryNotFound ? Result::NotFound : Result::Unavailable;
}

CredentialStore::Result KeychainCredentialStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    if (!runJob(*job, timeoutMs_)) {
        job->setAutoDelete(true);
        return Result::Unavailable;
    }
    const bool stored = job->error() == QKeychain::NoError;
    delete job;
    return stored ? Result::Ok : Result::Unavailable;
}

}  // namespace tolvane
