#pragma once

#include <QHash>
#include <QString>

namespace tolvane {

// Protected storage for secrets (the news-server password).
class CredentialStore {
public:
    enum class Result { Ok, NotFound, Unavailable };

    virtual ~CredentialStore() = default;
    virtual Result read(const QString& key, QString& value) = 0;
    virtual Result write(const QString& key, const QString& value) = 0;
};

// Keeps secrets for the life of the process only.
class MemoryCredentialStore : public CredentialStore {
public:
    Result read(const QString& key, QString& value) override
    {
        const auto found = secrets_.constFind(key);
        if (found == secrets_.constEnd())
            return Result::NotFound;
        value = *found;
        return Result::Ok;
    }
    Result write(const QString& key, const QString& value) override
    {
        secrets_.insert(key, value);
        return Result::Ok;
    }

private:
    QHash<QString, QString> secrets_;
};

// The desktop keyring (Secret Service or KWallet) through QtKeychain. A keyring
// that does not answer within the time-out counts as unavailable: an unlock
// dialog nobody answers must not freeze the program.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service, int timeoutMs = 5000)
        : service_(std::move(service)), timeoutMs_(timeoutMs) {}

    Result read(const QString& key, QString& value) override;
    Result write(const QString& key, const QString& value) override;

private:
    QString service_;
    int timeoutMs_;
};

}  // namespace tolvane
