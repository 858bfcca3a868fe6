#pragma once

namespace tolvane {

// What the central error handler needs of the server connection.
class OnlineLink {
public:
    virtual ~OnlineLink() = default;
    virtual void DisconnectServer(int mode) = 0;
    virtual void EnableOnline() = 0;
    // Waits, letting events run, until the socket can take data again.
    // Returns false when the connection was lost instead.
    virtual bool waitSendReady() = 0;
};

}  // namespace tolvane
