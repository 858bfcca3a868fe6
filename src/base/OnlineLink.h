#pragma once

namespace tolvane {

// How the connection is closed: quietly at the end of an operation, or by a stop.
enum class Disconnect { Quiet = 1, Stop = 2 };

// What the central error handler needs of the server connection.
class OnlineLink {
public:
    virtual ~OnlineLink() = default;
    virtual void DisconnectServer(Disconnect mode) = 0;
    virtual void EnableOnline() = 0;
    // Waits, letting events run, until the socket can take data again.
    // Returns false when the connection was lost instead.
    virtual bool waitSendReady() = 0;
};

}  // namespace tolvane
