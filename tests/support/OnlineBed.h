#pragma once

#include "db/Databases.h"
#include "support/ScriptedNntpServer.h"
#include "support/TestProgram.h"

#include <QHash>
#include <QVariant>
#include <functional>
#include <initializer_list>

namespace tolvane::testing {

// Lets events run until `done` holds or `timeoutMs` has passed; gives `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Lets events run for `ms`.
void runEventsFor(int ms);

// A whole program with its databases open and its settings pointing at a
// scripted news server, with time-outs short enough for tests.
class OnlineBed {
public:
    OnlineBed();
    explicit OnlineBed(DialUp& dialUp);

    Program& p() { return *t; }

    // A row of NewsGroups, as the newsgroup list would have made it.
    void addGroup(const QString& name, bool subscribed, qint64 lastRetrieved);
    // The server knows `name` with the articles first..last; XOVER of any part
    // of that range gives their overview lines, made by `line`.
    void serveGroup(const QByteArray& name, qint64 first, qint64 last,
                    std::function<QByteArray(qint64)> line = standardLine);
    static QByteArray standardLine(qint64 number);
    static QByteArray overviewLine(qint64 number, const QByteArray& subject, qint64 lines = 100, qint64 bytes = 4000);

    QVariant value(Databases::File file, const QString& select, std::initializer_list<QVariant> values = {});
    qint64 lastRetrieved(const QString& group);
    QList<qint64> storedNumbers(const QString& group);  // ascending

    TestProgram t;
    ScriptedNntpServer server;

private:
    struct ServedGroup {
        qint64 first;
        qint64 last;
        std::function<QByteArray(qint64)> line;
    };
    void setUp();
    std::optional<ScriptedNntpServer::Reply> serve(const QByteArray& command);

    QHash<QByteArray, ServedGroup> served_;
    QByteArray selected_;
};

}  // namespace tolvane::testing
