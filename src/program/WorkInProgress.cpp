/*
 * Decides whether a command may start by comparing bit sets of the data it touches with those of
 * whatever runs. Two describe functions map local work and online operations to such a set plus
 * the words for the message. conflictWith gathers the online operation, the decoder, the clean-up
 * and the marked local work, and returns the text of the first that shares a bit. refusal turns
 * that text into a status line and a failed outcome.
 */
#include "program/WorkInProgress.h"

#include "base/StatusModel.h"
#include "decode/DecodeRun.h"
#include "filter/HeaderCleanup.h"
#include "nntp/Connection.h"

namespace tolvane {

namespace {

// What an operation or a command reads or writes; two that share a part may not run one inside the other.
enum Data : unsigned {
    // Each part is one bit, so a shared part shows as a nonzero AND. Purge All Unflagged Articles
    // (2) may run during a body retrieval (1 + 8 = 9), as 2 & 9 is 0; Decode All Binaries (8) may
    // not, as 8 & 9 is 8.
    Flags = 1,          // the download marks and the flagged rows
    OtherArticles = 2,  // the article rows not flagged, new headers among them
    Groups = 4,
    Decoded = 8,  // the working files and the Binaries table
    // A new part must be added here too, or work that claims everything would not conflict with
    // it.
    AllData = Flags | OtherArticles | Groups | Decoded,
};

// An entry with a nonzero touches needs a whileRunning text: conflictWith returns that text, and
// an empty one reads as no conflict.
struct Description {
    unsigned touches;
    const char* whileRunning;  // "…" in "Please wait: …;"
    const char* notRun;        // what the refusal says was not done
};

Description describe(WorkInProgress::Work work)
{
    using W = WorkInProgress::Work;
    switch (work) {
    case W::PurgeArticles:
        return {Flags | OtherArticles, "articles are being purged", "Purge All Articles was not run"};
    case W::PurgeUnflagged:
        return {OtherArticles, "articles are being purged", "Purge All Unflagged Articles was not run"};
    case W::MultiSensePurge:
        return {Flags | OtherArticles, "articles are being purged",
                "Purge Articles with Missing Parts was not run"};
    case W::PurgeNewsMask:
        return {Groups, "newsgroups are being purged", "Purge Some NewsGroups was not run"};
    case W::PurgeNewsList:
        return {Groups, "newsgroups are being purged", "Purge All NewsGroups was not run"};
    case W::DecodeAll:
        return {Decoded, "binaries are being decoded", "Decode All Binaries was not run"};
    case W::Compact:
        return {AllData, "the databases are being compacted", "Compact Databases was not run"};
    case W::DeleteFlagged:
        return {Flags, "flagged articles are being deleted", "Delete Selected Articles was not run"};
    case W::UnflagFlagged:
        return {Flags, "flagged articles are being unflagged", "Unflag Selected Articles was not run"};
    case W::UnflagAll:
        return {Flags, "flagged articles are being unflagged", "Unflag All Articles was not run"};
    case W::EditArticles:
        return {Flags | OtherArticles, "the Articles table is being edited",
                "the change to the Articles table was not made"};
    case W::EditGroups:
        return {Groups, "the NewsGroups table is being edited", "the change to the NewsGroups table was not made"};
    case W::EditBinaries:
        return {Decoded, "the Binaries table is being edited", "the change to the Binaries table was not made"};
    case W::ApplyFilter:
        return {Flags | OtherArticles, "the filter is being applied", "the filter was not applied"};
    case W::OpenNzb:
        return {Flags | OtherArticles, "an NZB file is being opened", "the NZB file was not opened"};
    case W::SaveNzb:
        return {Flags, "the flagged articles are being saved as NZB", "Save Flagged as NZB was not run"};
    }
    // Reached for a value without a case above; it claims all the data, so it is refused while
    // anything that touches data runs.
    return {AllData, "another operation runs", "the command was not run"};
}

Description describe(Operation operation)
{
    switch (operation) {
    case Operation::None:
        // No bits, so an idle connection can be listed in conflictWith like a running operation
        // and matches nothing.
        return {0, "", ""};
    case Operation::Headers:
        return {OtherArticles | Groups, "new headers are being retrieved", ""};
    // The article rows not flagged are left out, so work on those alone can run during a body
    // retrieval.
    case Operation::Bodies:
        return {Flags | Decoded, "flagged articles are being retrieved", ""};
    case Operation::NewsgroupList:
        return {Groups, "the newsgroup list is being retrieved", ""};
    case Operation::NewNewsgroups:
        return {Groups, "new newsgroups are being retrieved", ""};
    case Operation::Batch:
        return {AllData, "the batch is running", ""};
    }
    return {AllData, "an online operation runs", ""};
}

constexpr Description Decoding{Decoded, "binaries are being decoded", ""};
// A clean-up deletes and marks article rows, flagged or not.
constexpr Description CleaningUp{Flags | OtherArticles, "the headers are being cleaned up", ""};

}  // namespace

WorkInProgress::WorkInProgress(Connection& connection, DecodeRun& decoder, HeaderCleanup& cleanup,
                               StatusModel& status)
    : connection_(connection), decoder_(decoder), cleanup_(cleanup), status_(status)
{
}

bool WorkInProgress::onlineRuns() const
{
    return connection_.ActiveOperation != Operation::None;
}

QString WorkInProgress::conflictWith(Work work) const
{
    // The order of the list decides which text the user sees when several conflict: the online
    // operation first, then the decoder, the clean-up and the local work, oldest mark first.
    QList<Description> running{describe(connection_.ActiveOperation)};
    if (decoder_.isRunning())
        running.append(Decoding);
    if (cleanup_.running())
        running.append(CleaningUp);
    // A mark conflicts with its own kind of work too, so refusal has to be asked before the
    // Running object for that work is made; asked afterwards, it would refuse the work because of
    // its own mark.
    for (Work local : local_)
        running.append(describe(local));
    const unsigned touches = describe(work).touches;
    for (const Description& operation : std::as_const(running))
        if (operation.touches & touches)
            return QString::fromLatin1(operation.whileRunning);
    return {};
}

std::optional<Outcome> WorkInProgress::refusal(Work work)
{
    const QString running = conflictWith(work);
    if (running.isEmpty())
        return std::nullopt;
    // With a header retrieval running (2 + 4 = 6), Purge All NewsGroups (4) gives "Please wait:
    // new headers are being retrieved; Purge All NewsGroups was not run."
    const QString why =
        QStringLiteral("Please wait: %1; %2.").arg(running, QString::fromLatin1(describe(work).notRun));
    status_.setCurrentStatus(why);
    Outcome refused;
    refused.failed(why);
    return refused;
}

}  // namespace tolvane
