#pragma once

#include <QHash>
#include <QString>

namespace tolvane {

// Protected storage for secrets (the news-server password).
class CredentialStore {
public:
    // Refused: a keyring answered but kept its secrets locked (its unlock
    // prompt was cancelled); Unavailable: no keyring answered at all.
    enum class Result { Ok, NotFound, Refused, Unavailable };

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

// The desktop keyring (Secret Service or KWallet) through QtKeychain. Each
// call waits for the keyring's own answer, however long its unlock prompt
// stays open; the windows keep painting meanwhile. A missing keyring answers
// at once through QtKeychain ("no backend").
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service) : service_(std::move(service)) {}

    Result read(const QString& key, QString& value) override;
    Result write(const QString& key, const QString& value) override;

private:
    QString service_;
};

}  // namespace tolvane
