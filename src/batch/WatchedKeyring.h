#pragma once

#include "base/CredentialStore.h"

namespace tolvane {

// The keyring as the program uses it, remembering whether it ever failed to
// answer: without a session bus (as under cron) no password comes, and the
// run says so rather than passing on the server's refusal of an empty one.
class WatchedKeyring : public CredentialStore {
public:
    explicit WatchedKeyring(CredentialStore& keyring) : keyring_(keyring) {}

    Result read(const QString& key, QString& value) override { return watched(keyring_.read(key, value)); }
    Result write(const QString& key, const QString& value) override { return watched(keyring_.write(key, value)); }

    bool unanswered() const { return unanswered_; }

private:
    Result watched(Result result)
    {
        if (result == Result::Unavailable)
            unanswered_ = true;
        return result;
    }

    CredentialStore& keyring_;
    bool unanswered_ = false;
};

}  // namespace tolvane
