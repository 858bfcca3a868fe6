#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tolvane {

class Guard;

// What one operation did: how it ended, what it did, and why not more. It is
// the one account of the operation: its status text, the batch window's
// summary, the batch command's summary and exit status are made from it, and
// nothing reads a status text back.
struct Outcome {
    // In the order of how little was done: an outcome only ever moves down
    // this list.
    enum class End {
        Done,     // everything that was asked
        Partly,   // some of it; the reasons say what was left, refused or lost
        Stopped,  // the user stopped it (Stop, Cancel, a signal) before its end
        Failed,   // it could not do its work, or could not go on
    };

    struct Counts {
        qint64 headersStored = 0;
        qint64 groupsAdded = 0;
        qint64 articlesFlagged = 0;
        qint64 postsFetched = 0;
        qint64 filesDecoded = 0;
        qint64 postsDamaged = 0;         // fetched or decoded, yet gave no whole file
        qint64 postsRefused = 0;         // the server would not give them
        qint64 articlesFromFill = 0;     // articles the main server lacked that the fill server gave
        qint64 articlesLeftFlagged = 0;  // still flagged when the operation ended
        qint64 headersFlushed = 0;       // clean-up: replies, requests, tests, posts to ignore
        qint64 headersOfKnownFiles = 0;  // clean-up: files decoded before
        qint64 headersMarkedComplete = 0;  // clean-up: rows of posts with every part present
        qint64 rowsRemoved = 0;          // purges and expiry
        qint64 postsListed = 0;          // NZB: posts flagged from a file, or written to one
        qint64 postsAlreadyListed = 0;   // NZB: posts of a file whose rows were there already
        qint64 postsLeftOut = 0;         // NZB: flagged posts not written, their rows having no message-id
        // par2 sets after a body retrieval
        qint64 setsVerified = 0;      // every file whole
        qint64 setsRepaired = 0;
        qint64 setsUnrepairable = 0;  // too few recovery blocks, or par2 failed
        qint64 setsRefused = 0;       // its index names files outside the set's folder
        qint64 volumesHeld = 0;       // recovery volumes held by rule, not needed: still flagged

        Counts& operator+=(const Counts& more);
        bool operator==(const Counts&) const = default;
    };

    End end = End::Done;
    Counts counts;
    QStringList reasons;  // one line each, without control characters

    bool done() const { return end == End::Done; }

    // Some of the work was left, refused or lost, for `reason`.
    void partly(const QString& reason);
    // The work could not be done or could not go on, for `reason`.
    void failed(const QString& reason);
    // The user stopped it.
    void stopped();
    // A post gave no whole `file`, for `reason`: partly done, unless the file
    // is made whole later on in the same operation.
    void damaged(const QString& file, const QString& reason);
    // `file` was made whole after all (a par2 repair): the damage told of it
    // is withdrawn, reason and count; with nothing else left unexplained the
    // operation is done again.
    void madeWhole(const QString& file);
    // A step of this operation, or one that ran inside it: its counts and
    // reasons join these, and its end worsens this one.
    void take(const Outcome& step);
    // The failures a guard answered. Each one is a reason; the operation is
    // no more than partly done, and failed when the guard had to leave it.
    void take(const Guard& guard);

private:
    struct Damage {
        QString file;
        QString reason;  // as it stands among the reasons
    };

    void worsen(End to);
    void addReason(const QString& reason);

    QList<Damage> damages_;
    bool partlyUnexplained_ = false;  // partly done for a reason that left no line
};

}  // namespace tolvane
