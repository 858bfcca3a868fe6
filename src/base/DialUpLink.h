#pragma once

#include <QString>

namespace tolvane {

class DialUp;

// The dial-up link to the Internet: brings it up on demand and remembers whether it is up.
class DialUpLink {
public:
    explicit DialUpLink(DialUp& backend);

    // 1 when the link is up, 0 when bringing it up failed.
    int RasConnect();
    void hangUp();
    int entryCount() const;

    QString DialUpEntry;
    bool RasConnected = false;
    int RasAttempt = 0;
    int dialTimeoutSeconds = 60;

private:
    DialUp& backend_;
};

}  // namespace tolvane
