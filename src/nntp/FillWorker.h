#pragma once

#include "nntp/FetchPlan.h"
#include "nntp/ServerSession.h"

#include <QByteArray>
#include <QByteArrayView>

namespace tolvane {

class BodyEngine;

// One connection to the fill server, on its own thread: it asks, by
// message-id, for the articles the main server lacked, one post after
// another, and puts each body it gets into its post at the part's place. A
// server that refuses the log-on, cannot be reached or goes away is asked no
// more: the articles it did not give stay missing.
class FillWorker {
public:
    explicit FillWorker(BodyEngine& engine);
    void run();

private:
    enum class Asked { Given, Lacking, Down };
    void fill(FillRequest& request);
    Asked ask(const QByteArray& messageId, int part, PostReport& report, QByteArray& body);
    Asked readBody(int part, PostReport& report, QByteArray& body);
    bool dropData();
    Asked down();

    BodyEngine& engine_;
    ServerSession session_;
    bool down_ = false;
    QString why_;
};

}  // namespace tolvane
