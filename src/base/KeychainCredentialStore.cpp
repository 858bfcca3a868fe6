#include "base/CredentialStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace tolvane {

namespace {

// Runs a keychain job to its answer. No time-out: a keyring showing its
// unlock prompt answers once the user has, and telling "no keyring" before
// that would be wrong and would put a message box under the prompt. False
// only when the program quits meanwhile.
bool runJob(QKeychain::Job& job)
{
    QEventLoop wait;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &wait, [&] {
        finished = true;
        wait.quit();
    });
    job.setAutoDelete(false);
    job.start();
    if (!finished)
        wait.exec();
    if (!finished)
        job.setAutoDelete(true);  // let it end on its own; nobody waits for it
    return finished;
}

CredentialStore::Result resultOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError: return CredentialStore::Result::Ok;
    case QKeychain::EntryNotFound: return CredentialStore::Result::NotFound;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied: return CredentialStore::Result::Refused;
    default: return CredentialStore::Result::Unavailable;
    }
}

}  // namespace

CredentialStore::Result KeychainCredentialStore::read(const QString& key, QString& value)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    if (!runJob(*job))
        return Result::Unavailable;
    value = job->textData();
    const Result result = resultOf(job->error());
    delete job;
    return result;
}

CredentialStore::Result KeychainCredentialStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    if (!runJob(*job))
        return Result::Unavailable;
    const Result result = resultOf(job->error());
    delete job;
    return result;
}

}  // namespace tolvane
