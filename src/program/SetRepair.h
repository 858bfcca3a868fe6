#pragma once

#include "base/Outcome.h"
#include "nntp/FetchPlan.h"
#include "repair/Par2Index.h"
#include "repair/Par2Tool.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

class BinaryStore;
class Connection;
class ErrorHandler;
class Settings;
class StatusModel;

// Verifies and repairs the par2 sets a body retrieval wrote files of.
//
// The rule for recovery volumes: while par2 can be run, a post whose file is
// a recovery volume ("<base>.volNN+MM.par2") stays flagged and is not fetched
// in a body retrieval, unless a verify of its set asks for recovery blocks.
// After the retrieval every set whose index lies in the folder and that got
// a file in the run (whole or ".damaged") is verified; a set short of N
// blocks gets the held volumes of the set that give N blocks in the fewest
// bytes, fetched in one more retrieval of just those posts. The damaged
// copies go back under their own names as the repair's input; par2's repair
// verifies once more and, when a volume gave fewer blocks (a damaged one),
// more volumes are fetched, until the set is repaired or no held volume is
// left. A repair that fails puts every file back as it was. Held volumes no
// set needed stay flagged, and the outcome says so: they were held by rule.
class SetRepair {
public:
    SetRepair(Settings& settings, BinaryStore& binaries, StatusModel& status, ErrorHandler& errors,
              Connection& connection);

    Par2Tool tool;
    // Set by the owner: the file name a post's subject announces.
    std::function<QString(const QString& subject)> fileNameOf;
    // Told of each file a repair made whole (its place), after the retrieval's outcome took back its damage.
    std::function<void(const QString& path)> madeWhole;

    // Whether a body retrieval leaves `post`, whose file is `fileName`, flagged and unfetched.
    bool holds(const PlannedPost& post, const QString& fileName) const;
    // A file a retrieval wrote: a decoded file, or a damaged post's ".damaged" file.
    void written(const QString& path);
    // Fetches the flagged posts that are not held, as a body retrieval does.
    using Fetch = std::function<Outcome()>;
    struct Repairs {
        bool anySet = false;  // the retrieval wrote files of a par2 set
        QString notice;       // to show, and no failure: par2 is missing
    };
    // After a retrieval whose outcome is `retrieval` and which held `held`:
    // verifies and repairs the sets it wrote files of, fetching volumes with
    // `fetch`; their counts and ends join `retrieval`. Nothing is verified
    // after a retrieval that was stopped or failed.
    Repairs afterRetrieval(Outcome& retrieval, std::vector<PlannedPost> held, const Fetch& fetch);

    static QString unavailableText();

private:
    struct HeldVolume {
        PlannedPost post;
        qint64 blocks = 0;  // the recovery blocks its name announces
    };
    struct Set {
        QString folder;
        QString indexName;
        Par2Index index;
        std::vector<HeldVolume> held;  // not fetched yet
    };
    // A file of the set before its repair began, to be put back when it fails.
    struct Target {
        QString name;
        bool wasThere = false;    // under its own name
        bool fromDamaged = false;  // its ".damaged" copy went back under its name
        bool hadBackup = false;    // "<name>.1" was there before
    };

    std::vector<Set> touchedSets() const;
    void giveHeld(std::vector<Set>& sets, const std::vector<PlannedPost>& held) const;
    qint64 stillHeld(const std::vector<PlannedPost>& held) const;
    Set setOf(const QString& folder, const QString& indexName) const;
    bool touches(const Set& set, const QSet<QString>& names) const;
    void repairSet(Set& set, Outcome& retrieval, const Fetch& fetch);
    bool fetchVolumes(Set& set, qint64 blocks, Outcome& retrieval, const Fetch& fetch);
    Par2Tool::Result repairNow(const Set& set, QStringList& names, Outcome& retrieval);
    Target prepare(const QString& folder, const QString& name) const;
    void putBack(const QString& folder, const Target& target) const;
    bool keepRepaired(const QString& folder, const Target& target, Outcome& retrieval);
    QStringList damagedCopies(const Set& set) const;
    QString folderOf(const QString& group) const;
    void unrepairable(const Set& set, const QString& why, Outcome& retrieval);
    void trace(const Set& set, const QString& note, Outcome& retrieval);
    Par2Tool::Result runPar2(const Set& set, const std::function<Par2Tool::Result()>& run);
    void showProgress(const Set& set, const QString& stage, int percent);

    Settings& settings_;
    BinaryStore& binaries_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Connection& connection_;
    QStringList written_;                  // by the running retrieval
    std::optional<QSet<QString>> only_;    // a volume fetch: the first subjects of its posts
    bool stopAsked_ = false;               // the user's stop, in this operation
    QSet<QString> asked_;                  // the first subjects of the volumes fetched in this operation
};

// Of `volumes` (their blocks and bytes), the ones that give at least
// `blocks` recovery blocks in the fewest bytes; none when all together give fewer.
std::vector<size_t> volumesFor(qint64 blocks, const std::vector<std::pair<qint64, qint64>>& volumes);

}  // namespace tolvane
