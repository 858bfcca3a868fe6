/*
 * Verifies the par2 sets that a body retrieval wrote files of, and repairs the damaged ones. While
 * the retrieval runs, holds keeps recovery volumes back and written collects the paths of decoded
 * files; afterRetrieval then finds the sets touched and works through them one by one. A set short
 * of blocks gets the cheapest held volumes through the caller's fetch function, during which only_
 * lets just those posts pass. Before each repair the state of the set's files is noted, so that a
 * repair that fails or is stopped can be undone. Counts and reasons are gathered in the
 * retrieval's own outcome.
 */
#include "program/SetRepair.h"

#include "base/FileNames.h"
#include "base/Guard.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "base/TraceLog.h"
#include "db/BinaryStore.h"
#include "nntp/Connection.h"
#include "repair/Par2Names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace tolvane {

namespace {

const QString Location = QStringLiteral("Module: SetRepair (afterRetrieval)");
const QString DamagedSuffix = QStringLiteral(".damaged");
constexpr qint64 LargestIndex = 64 * 1024 * 1024;  // an index is read whole; none is near this size

// Gives the name a file has in its set: both "a.bin" and "a.bin.damaged" give "a.bin".
QString writtenName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.endsWith(DamagedSuffix) ? name.chopped(DamagedSuffix.size()) : name;
}

bool exists(const QString& folder, const QString& name)
{
    return QFileInfo::exists(folder + u'/' + name);
}

QString setLabel(const QString& indexName)
{
    return QStringLiteral("par2 set ") + indexName;
}

}  // namespace

// A table of the fewest bytes that give j blocks (j at most the count asked
// for: more counts as that) with the first v volumes, walked back from the
// count asked for to the volumes taken.
std::vector<size_t> volumesFor(qint64 blocks, const std::vector<std::pair<qint64, qint64>>& volumes)
{
    qint64 all = 0;
    for (const auto& volume : volumes)
        all += volume.first;
    // No choice of volumes can reach the count, or none is needed; both give an empty list, as
    // does an empty offer.
    if (blocks <= 0 || all < blocks)
        return {};
    const qint64 none = std::numeric_limits<qint64>::max();
    const size_t need = size_t(blocks);
    // least[v][j] is the fewest bytes for j blocks from the first v volumes. For 3 blocks and
    // volumes of (1 block, 100 bytes), (2, 150) and (4, 260), the last rows are 0, 100, 150, 250:
    // the first two volumes together cost 250, less than the third alone at 260.
    std::vector<std::vector<qint64>> least(volumes.size() + 1, std::vector<qint64>(need + 1, none));
    least[0][0] = 0;
    // Caps the sum at the count needed, so a volume of 4 blocks lands in column 3 when 3 are asked
    // for and the table stays small.
    const auto reach = [need](size_t j, qint64 more) {
        return size_t(std::min<qint64>(qint64(j) + more, qint64(need)));
    };
    for (size_t v = 0; v < volumes.size(); ++v) {
        // Starts from leaving this volume out; taking it must then be cheaper to change an entry.
        least[v + 1] = least[v];
        for (size_t j = 0; j <= need; ++j) {
            // An unreachable count holds the largest qint64, and adding bytes to it would
            // overflow.
            if (least[v][j] == none)
                continue;
            // Reads the old row and writes the new one, so a volume is counted at most once.
            qint64& to = least[v + 1][reach(j, volumes[v].first)];
            to = std::min(to, least[v][j] + volumes[v].second);
        }
    }
    std::vector<size_t> taken;
    size_t j = need;
    // Walks back from the full count. In the example the third volume changed nothing; the second
    // leads from 3 blocks to 1 and the first from 1 to 0, so the result is the indexes 1 and 0,
    // highest first.
    for (size_t v = volumes.size(); v-- > 0;) {
        if (least[v + 1][j] == least[v][j])
            continue;
        // The cap lets several counts lead to the same column, so the one before is found by its
        // bytes and cannot be had by subtracting blocks.
        for (size_t from = 0; from <= need; ++from) {
            if (least[v][from] != none && reach(from, volumes[v].first) == j
                && least[v][from] + volumes[v].second == least[v + 1][j]) {
                taken.push_back(v);
                j = from;
                break;
            }
        }
    }
    return taken;
}

SetRepair::SetRepair(Settings& settings, BinaryStore& binaries, StatusModel& status, ErrorHandler& errors,
                     Connection& connection)
    : settings_(settings), binaries_(binaries), status_(status), errors_(errors), connection_(connection)
{
}

QString SetRepair::unavailableText()
{
    return QStringLiteral("The par2 sets were not verified or repaired: the par2 program is missing. To have them "
                          "verified and repaired, install the par2 package: apt install par2");
}

bool SetRepair::holds(const PlannedPost& post, const QString& fileName) const
{
    // During a fetch round this turns round: every post is held except the volumes asked for,
    // recognised by the subject of their first part.
    if (only_)
        return !only_->contains(post.parts.constFirst().subject);
    // Without the par2 program held volumes would be of no use, so they are fetched like other
    // posts.
    return recoveryVolumeOf(fileName) && tool.available();
}

void SetRepair::written(const QString& path)
{
    // An empty path stands for no file and is left out.
    if (!path.isEmpty())
        written_.append(path);
}

SetRepair::Repairs SetRepair::afterRetrieval(Outcome& retrieval, std::vector<PlannedPost> held, const Fetch& fetch)
{
    // After a stopped or failed retrieval no set is looked at, but the collected state is still
    // cleared below, so the next retrieval does not inherit its paths.
    const bool ended = retrieval.end == Outcome::End::Stopped || retrieval.end == Outcome::End::Failed;
    // Must come before written_ is cleared, since touchedSets reads it.
    std::vector<Set> sets = ended ? std::vector<Set>() : touchedSets();
    written_.clear();
    asked_.clear();
    if (sets.empty())
        return {};
    if (!tool.available())
        return {true, unavailableText()};
    // Needs the finished list of sets: each held volume is attached to the sets it belongs to.
    giveHeld(sets, held);
    stopAsked_ = false;
    // Stop can come while par2 runs or between two runs. tool.stop() ends a running one, and the
    // flag makes runPar2 refuse the next.
    const QMetaObject::Connection stop = QObject::connect(&connection_, &Connection::stopAsked, &connection_, [this] {
        stopAsked_ = true;
        tool.stop();
    });
    for (Set& set : sets) {
        // A stop in one set ends the whole pass; a set that just could not be repaired does not.
        if (retrieval.end == Outcome::End::Stopped)
            break;
        repairSet(set, retrieval, fetch);
    }
    QObject::disconnect(stop);
    status_.setGaugeValue(0);
    // The fetch rounds report their files through written too; without this second clearing they
    // would count for the next retrieval.
    written_.clear();
    retrieval.counts.volumesHeld += stillHeld(held);
    return {true, QString()};
}

// The sets whose index lies in a folder the retrieval wrote to and that got one of its files.
std::vector<SetRepair::Set> SetRepair::touchedSets() const
{
    QSet<QString> folders;
    QSet<QString> names;
    for (const QString& path : written_) {
        folders.insert(QFileInfo(path).absolutePath());
        // Names are case-folded here, and the lookups in touches fold theirs the same way.
        names.insert(writtenName(path).toCaseFolded());
    }
    std::vector<Set> sets;
    for (const QString& folder : folders) {
        const QStringList indexes = QDir(folder).entryList({QStringLiteral("*.par2")}, QDir::Files, QDir::Name);
        for (const QString& name : indexes) {
            // The pattern also matches recovery volumes. Passing over names without an index base
            // is what lets touches and giveHeld dereference indexBaseOf unchecked.
            if (!indexBaseOf(name))
                continue;
            Set set = setOf(folder, name);
            if (touches(set, names))
                sets.push_back(std::move(set));
        }
    }
    return sets;
}

SetRepair::Set SetRepair::setOf(const QString& folder, const QString& indexName) const
{
    Set set{folder, indexName, {}, {}};
    QFile file(folder + u'/' + indexName);
    // A file too large or not to be opened leaves the index as it was made, without contents;
    // repairSet asks whether it is usable before it relies on it.
    if (file.size() <= LargestIndex && file.open(QIODevice::ReadOnly))
        set.index = readPar2Index(file.readAll());
    return set;
}

// A set is touched by its index, its volumes and the files it names.
bool SetRepair::touches(const Set& set, const QSet<QString>& names) const
{
    const QString base = *indexBaseOf(set.indexName);
    for (const QString& name : names) {
        const std::optional<RecoveryVolume> volume = recoveryVolumeOf(name);
        // Either a volume with the same base or the index itself is enough, even when the index
        // could not be read and names no files.
        if ((volume && sameBase(volume->base, base)) || name == set.indexName.toCaseFolded())
            return true;
    }
    for (const QString& name : set.index.fileNames) {
        if (names.contains(name.toCaseFolded()))
            return true;
    }
    return false;
}

void SetRepair::giveHeld(std::vector<Set>& sets, const std::vector<PlannedPost>& held) const
{
    for (const PlannedPost& post : held) {
        const QString subject = post.parts.constFirst().subject;
        // Without the fileNameOf hook the name is empty.
        const std::optional<RecoveryVolume> volume =
            recoveryVolumeOf(fileNameOf ? plainFileName(fileNameOf(subject).trimmed()) : QString());
        if (!volume)
            continue;
        // Made absolute because the folders of the sets are, and the two are compared as text.
        const QString folder = QFileInfo(folderOf(post.group)).absoluteFilePath();
        for (Set& set : sets) {
            // The post is copied with its block count, so the set can drop volumes later without
            // changing the caller's list.
            if (set.folder == folder && sameBase(*indexBaseOf(set.indexName), volume->base))
                set.held.push_back({post, volume->blocks});
        }
    }
}

qint64 SetRepair::stillHeld(const std::vector<PlannedPost>& held) const
{
    // Posts are matched by the subject of their first part: of 5 held posts with 2 asked for, 3
    // are still held.
    return std::count_if(held.begin(), held.end(),
                         [this](const PlannedPost& post) { return !asked_.contains(post.parts.constFirst().subject); });
}

QString SetRepair::folderOf(const QString& group) const
{
    // Group subfolders are used when the setting is "1"; a group name that leaves no plain file
    // name falls back to the binary folder.
    const QString sub = settings_.BinarySubFolder == QLatin1String("1") ? plainFileName(group) : QString();
    return sub.isEmpty() ? settings_.binaryFolder() : settings_.binaryFolder() + u'/' + sub;
}

// Verifies the set, fetching held volumes while it is short of blocks, and repairs it when it can.
void SetRepair::repairSet(Set& set, Outcome& retrieval, const Fetch& fetch)
{
    if (!set.index.usable()) {
        unrepairable(set,
                     QStringLiteral("its index could not be read (%1 packets passed over)")
                         .arg(set.index.packetsPassed),
                     retrieval);
        return;
    }
    // Has to stay ahead of everything below, which joins the index's names to the folder and
    // renames or removes files there.
    if (const QString unsafe = set.index.unsafeNames(); !unsafe.isEmpty()) {
        const QString why = QStringLiteral("Refused %1: its index names %2, outside the folder of the set")
                                .arg(setLabel(set.indexName), unsafe);
        ++retrieval.counts.setsRefused;
        retrieval.partly(why);
        trace(set, why, retrieval);
        return;
    }
    status_.setArticleStatus(QStringLiteral("Verifying ") + setLabel(set.indexName) + QStringLiteral("...."));
    // The damaged copies are given along, so that par2 can count the good blocks in them though
    // they lie under other names.
    Par2Tool::Result state = runPar2(set, [&] { return tool.verify(set.folder, set.indexName, damagedCopies(set)); });
    if (state.end == Par2Tool::Result::End::AllCorrect) {
        ++retrieval.counts.setsVerified;
        trace(set, QStringLiteral("Verified: every file of the set is whole."), retrieval);
        return;
    }
    // Short of blocks, the held volumes that give them are fetched; par2's
    // repair verifies first and tells when they gave fewer (a damaged volume).
    const bool verifyFailed = state.end != Par2Tool::Result::End::RepairPossible
                              && state.end != Par2Tool::Result::End::RepairNotPossible;
    QStringList repairedNames;
    // Fetches and repairs in turn. If 3 blocks are missing and one fetched volume is damaged, the
    // repair may report 1 still needed and a second round fetches for that. It ends because every
    // fetch takes volumes out of set.held and repairNow does not return RepairPossible.
    while (state.end == Par2Tool::Result::End::RepairPossible
           || state.end == Par2Tool::Result::End::RepairNotPossible) {
        // A verify that gives no count is taken as short of one block. A repair without a count
        // does not get here, as repairNow turns it into a failure.
        if (state.end == Par2Tool::Result::End::RepairNotPossible
            && !fetchVolumes(set, state.blocksNeeded.value_or(1), retrieval, fetch))
            return;
        state = repairNow(set, repairedNames, retrieval);
    }
    switch (state.end) {
    case Par2Tool::Result::End::AllCorrect:
        ++retrieval.counts.setsRepaired;
        for (const QString& name : std::as_const(repairedNames)) {
            const QString path = QFileInfo(set.folder + u'/' + name).absoluteFilePath();
            // Told twice: to the outcome for the caller and, when the hook is set, to whoever
            // recorded the file before.
            retrieval.madeWhole(path);
            if (madeWhole)
                madeWhole(path);
        }
        trace(set, QStringLiteral("Repaired: ") + repairedNames.join(QStringLiteral(", ")) + u'.', retrieval);
        break;
    case Par2Tool::Result::End::Stopped:
        retrieval.stopped();
        trace(set, QStringLiteral("Stopped; its files are as they were before."), retrieval);
        break;
    default:
        // verifyFailed was taken before the loop, which overwrites state, so the text can still
        // tell a failed verify from a failed repair.
        unrepairable(set,
                     verifyFailed ? QStringLiteral("its verify failed: ") + state.why
                                  : QStringLiteral("its repair failed (") + state.why
                                        + QStringLiteral("); its files are as they were before it"),
                     retrieval);
        break;
    }
}

// Fetches the held volumes that give `blocks` more recovery blocks in the
// fewest bytes. False when they are not enough, or none came.
bool SetRepair::fetchVolumes(Set& set, qint64 blocks, Outcome& retrieval, const Fetch& fetch)
{
    // Keeps the order of set.held, because volumesFor answers with indexes into this list.
    std::vector<std::pair<qint64, qint64>> offered;
    for (const HeldVolume& volume : set.held)
        offered.emplace_back(volume.blocks, volume.post.bytes());
    const std::vector<size_t> chosen = volumesFor(blocks, offered);
    if (chosen.empty()) {
        qint64 all = 0;
        for (const auto& volume : offered)
            all += volume.first;
        unrepairable(set,
                     QStringLiteral("it needs %1 more recovery blocks and the held recovery volumes give %2")
                         .arg(blocks)
                         .arg(all),
                     retrieval);
        return false;
    }
    // The subjects are collected before anything is erased, since erasing shifts the indexes in
    // chosen.
    QSet<QString> subjects;
    for (const size_t v : chosen)
        subjects.insert(set.held[v].post.parts.constFirst().subject);
    // Removed before the fetch, so a volume that fails to come or comes damaged is not chosen
    // again in a later round.
    std::erase_if(set.held, [&](const HeldVolume& volume) {
        return subjects.contains(volume.post.parts.constFirst().subject);
    });
    // Kept across sets and rounds for stillHeld; a volume counts as asked for even when its fetch
    // fails.
    asked_ += subjects;
    status_.setArticleStatus(QStringLiteral("Retrieving %1 recovery volumes of %2....")
                                 .arg(subjects.size())
                                 .arg(setLabel(set.indexName)));
    // Set just around the fetch: holds reads it for each post, and left set it would hold back the
    // posts of later retrievals.
    only_ = subjects;
    const Outcome round = fetch();
    only_.reset();
    // Every round counts the articles still flagged: the last one's count is the operation's.
    const qint64 left = round.counts.articlesLeftFlagged;
    retrieval.take(round);
    retrieval.counts.articlesLeftFlagged = left;
    // No reason is added for the set; afterRetrieval sees the stopped outcome and ends its loop.
    if (round.end == Outcome::End::Stopped)
        return false;  // the retrieval's outcome says so
    if (round.end == Outcome::End::Failed) {
        unrepairable(set, QStringLiteral("its recovery volumes could not be fetched"), retrieval);
        return false;
    }
    return true;
}

QStringList SetRepair::damagedCopies(const Set& set) const
{
    QStringList copies;
    for (const QString& name : set.index.fileNames) {
        if (exists(set.folder, name + DamagedSuffix))
            copies.append(name + DamagedSuffix);
    }
    return copies;
}

// Repairs the set from the files and volumes in its folder. Unless it ends
// repaired, every file is put back as it was; `names` gets the repaired ones.
Par2Tool::Result SetRepair::repairNow(const Set& set, QStringList& names, Outcome& retrieval)
{
    // Every file is prepared before par2 starts, because its state can no longer be told once par2
    // has moved or written files.
    std::vector<Target> targets;
    for (const QString& name : set.index.fileNames)
        targets.push_back(prepare(set.folder, name));
    status_.setArticleStatus(QStringLiteral("Repairing ") + setLabel(set.indexName) + QStringLiteral("...."));
    Par2Tool::Result repaired = runPar2(set, [&] { return tool.repair(set.folder, set.indexName); });
    if (repaired.end == Par2Tool::Result::End::AllCorrect) {
        for (const Target& target : targets) {
            // Called for every file, not just repaired ones, since it also removes the backup par2
            // left.
            if (keepRepaired(set.folder, target, retrieval))
                names.append(target.name);
        }
        names.sort(Qt::CaseInsensitive);
        return repaired;
    }
    // A stopped, failed or short repair gets here, so a following round starts from the same files
    // as this one did.
    for (const Target& target : targets)
        putBack(set.folder, target);
    // Turned into a failure so that the loop in repairSet ends; as RepairPossible it would run the
    // same repair again and again.
    if (repaired.end == Par2Tool::Result::End::RepairPossible) {
        repaired.end = Par2Tool::Result::End::Failed;  // a repair that did not repair
        repaired.why = QStringLiteral("par2 ended with exit status 1 and repaired nothing");
    } else if (repaired.end == Par2Tool::Result::End::RepairNotPossible && !repaired.blocksNeeded) {
        // Without a count the next round would not know how many blocks to fetch.
        repaired.end = Par2Tool::Result::End::Failed;
        repaired.why = QStringLiteral("par2 found too few recovery blocks");
    }
    return repaired;
}

// A damaged copy goes back under its own name as par2's input, never over a file.
SetRepair::Target SetRepair::prepare(const QString& folder, const QString& name) const
{
    // Notes whether the file and a ".1" were there before anything is renamed; putBack and
    // keepRepaired decide by these notes.
    Target target{name, exists(folder, name), false, exists(folder, name + QStringLiteral(".1"))};
    // fromDamaged is set just when the rename worked, so putBack does not rename back what was not
    // moved.
    if (!target.wasThere && exists(folder, name + DamagedSuffix))
        target.fromDamaged = QFile::rename(folder + u'/' + name + DamagedSuffix, folder + u'/' + name);
    return target;
}

// par2 keeps a damaged file as "<name>.1" and writes the repaired one under its name.
void SetRepair::putBack(const QString& folder, const Target& target) const
{
    const QString path = folder + u'/' + target.name;
    // The name the original had before prepare: for a file taken from "a.bin.damaged" that is
    // where it returns, otherwise "a.bin".
    const QString before = target.fromDamaged ? path + DamagedSuffix : path;
    const QString backup = path + QStringLiteral(".1");
    // A ".1" that was not there before is the original par2 moved aside. What stands under the
    // file's own name must go first, because QFile::rename does not replace an existing file.
    if (!target.hadBackup && QFileInfo::exists(backup)) {
        QFile::remove(path);
        QFile::rename(backup, before);
    } else if (target.fromDamaged) {
        // par2 made no backup, so the file under its own name is still the damaged copy and just
        // needs its suffix back.
        QFile::rename(path, before);
    } else if (!target.wasThere) {
        QFile::remove(path);  // what par2 began to write
    }
}

// Records a file the repair made whole; true when it was one.
bool SetRepair::keepRepaired(const QString& folder, const Target& target, Outcome& retrieval)
{
    const QString path = folder + u'/' + target.name;
    const QString backup = path + QStringLiteral(".1");
    // A file that was missing, or was renamed from its damaged copy, counts as repaired; one that
    // was there counts when par2 made a new backup of it. A whole file has neither sign and is not
    // recorded.
    const bool repaired = !target.wasThere || (!target.hadBackup && QFileInfo::exists(backup));
    // The backup is dropped after the test above has used it; a ".1" from before the repair is
    // left alone.
    if (!target.hadBackup)
        QFile::remove(backup);
    if (!repaired)
        return false;
    // The guard covers the database write, and its result is taken into the outcome; the file
    // counts as repaired either way.
    Guard step(errors_, Location);
    step([&] { binaries_.add(target.name, QFileInfo(path).size()); });
    retrieval.take(step);
    return true;
}

void SetRepair::unrepairable(const Set& set, const QString& why, Outcome& retrieval)
{
    const QString text = QStringLiteral("Could not repair ") + setLabel(set.indexName) + QStringLiteral(": ") + why;
    // Counts the set and marks the outcome as partly done, so the remaining sets are still tried.
    ++retrieval.counts.setsUnrepairable;
    retrieval.partly(text);
    trace(set, text, retrieval);
}

void SetRepair::trace(const Set& set, const QString& note, Outcome& retrieval)
{
    // Nothing is written unless the setting is "1".
    if (settings_.TraceLog != QLatin1String("1"))
        return;
    Guard step(errors_, Location);
    step([&] {
        appendTraceLine(settings_.programFolder(), {set.indexName, setLabel(set.indexName), QString(), note});
    });
    retrieval.take(step);
}

// par2 runs with Stop enabled and its progress on the status bar.
Par2Tool::Result SetRepair::runPar2(const Set& set, const std::function<Par2Tool::Result()>& run)
{
    // The callback refers to this call's `set`, so it is removed again before returning.
    tool.progress = [&](const QString& stage, int percent) { showProgress(set, stage, percent); };
    // Stop is enabled before the flag is tested, so a stop that comes in at that moment is seen by
    // the test.
    status_.setStopEnabled(true);
    // A stop asked before par2 started (while Stop was being enabled) stops it as well.
    Par2Tool::Result result;
    if (stopAsked_) {
        result.end = Par2Tool::Result::End::Stopped;
        result.why = QStringLiteral("par2 was stopped");
    } else {
        result = run();
    }
    status_.setStopEnabled(false);
    status_.setGaugeValue(0);
    tool.progress = nullptr;
    return result;
}

void SetRepair::showProgress(const Set& set, const QString& stage, int percent)
{
    status_.setArticleStatus(QStringLiteral("%1 %2: %3%").arg(stage, setLabel(set.indexName)).arg(percent));
    status_.setGauge(0, 100, percent);
}

}  // namespace tolvane
