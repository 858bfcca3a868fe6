#pragma once

#include "base/Outcome.h"
#include "nzb/NzbFile.h"

#include <QString>
#include <optional>

namespace tolvane {

class ArticleStore;
class ErrorHandler;
class FilterEngine;
class Prompter;
class StatusModel;
class WorkInProgress;

// NZB files in and out of the flagged list. The posts of an opened NZB become
// flagged rows of the Articles table, one a segment, named by message-id and
// without an article number: "Retrieve All Flagged Articles" and the batch's
// body step then fetch them as any flagged post. Each row's subject is the
// file's subject with its part counter set to the segment's number (appended
// when it has none, unless the file is a lone segment 1), cleaned as a
// header's subject is; so opening the same NZB again adds no row twice.
// Saving writes the flagged posts whose rows all have message-ids.
class NzbCommands {
public:
    NzbCommands(ArticleStore& articles, FilterEngine& engine, WorkInProgress& work, StatusModel& status,
                ErrorHandler& errors, Prompter& prompter);

    // The file read and checked; the refusal names it.
    static NzbRead readFile(const QString& path);
    // Flags the posts of a checked document. Counts postsListed (posts with
    // a row added), postsAlreadyListed (posts whose every row was there) and
    // articlesFlagged (rows added). The flagged list is filled anew.
    Outcome addPosts(const NzbDocument& document, const QString& path);
    // Reads `path` and adds its posts; the status line tells the outcome.
    // Refused while an operation works on the flagged rows.
    Outcome openNzb(const QString& path);
    // Writes the flagged posts to `path`, replacing it whole or not at all.
    // Counts postsListed (written) and postsLeftOut (a row without a
    // message-id: headers stored by an older Tolvane); leaving any out is
    // partly done. Refused while an operation works on the flagged rows.
    Outcome saveFlagged(const QString& path);
    // The same, as a step of an operation that takes its steps in turn (the batch).
    Outcome open(const QString& path);
    Outcome save(const QString& path);

    // "Open NZB..." and "Save Flagged as NZB...": the file asked for first; a
    // cancelled dialog does nothing and is stopped.
    Outcome mnuOpenNzb_Click();
    Outcome mnuSaveNzb_Click();

    static QString openedText(const Outcome& outcome, const QString& path);
    static QString savedText(const Outcome& outcome, const QString& path);

private:
    ArticleStore& articles_;
    FilterEngine& engine_;
    WorkInProgress& work_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Prompter& prompter_;
};

}  // namespace tolvane
