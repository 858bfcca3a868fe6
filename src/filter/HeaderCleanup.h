#pragma once

#include "base/Outcome.h"

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <optional>

namespace tolvane {

class ArticleStore;
class ErrorHandler;
class Guard;
class Notifications;
class Options;
class StatusModel;

// A reply, a request, a test post or one to ignore: RE: opening the subject
// (after blanks), or REQ, TEST or IGNORE as a whole word of it, letter case
// aside. Any character that is not a letter or digit ends a word, so LATEST,
// GREAT01 and requested are no such words.
bool isExtraneousSubject(const QString& subject);

// The FileName of a row: the file its subject announces, "no_name.tmp" when it names none.
QString fileNameOf(const QString& subject);

// Removes or marks the headers that can never be wanted, before a filter runs.
// Both procedures work through the rows in slices, each slice one statement,
// and let the window run between slices; while one runs, a second call (from
// a command given meanwhile) is refused: its outcome fails, saying so.
// Counts: headersFlushed (replies, requests, tests, posts to ignore deleted),
// headersOfKnownFiles (rows of files decoded before deleted),
// headersMarkedComplete (rows multi-part sensing marked).
class HeaderCleanup {
public:
    HeaderCleanup(ArticleStore& articles, Options& options, StatusModel& status, ErrorHandler& errors,
                  Notifications& notifications);

    // With "Aggressive Header Flush" on: deletes replies, requests, tests and
    // posts to ignore (isExtraneousSubject). With "Eliminate Previously
    // Retrieved Binaries" on: gives every row without a file name the name its
    // subject announces, then deletes every row whose file is recorded in
    // Binaries. The status ends saying how many headers each step removed.
    Outcome FlushExtraHeaders();
    // With "Eliminate Previously Retrieved Binaries" on: the second step of
    // FlushExtraHeaders alone, so that files decoded since the last clean-up
    // are never flagged again. With the switch off there is nothing to do.
    Outcome EliminateRecordedFiles();
    // Sets AllParts on every single-part post and on every multi-part post
    // whose parts are all present; removes nothing.
    Outcome SkipPartialPosts();

    bool running() const { return running_; }

    // Rows per slice.
    static constexpr qint64 FlushSlice = 50000;         // rowids scanned per aggressive-flush statement
    static constexpr int NamingSlice = 50000;           // rows named per statement
    static constexpr qint64 BinariesSlice = 20000;      // Binaries rows compared per statement
    static constexpr int SensingSlice = 10000;          // rows read per multi-part step
    static constexpr std::size_t MarkingSlice = 50000;  // rows marked per statement
    static constexpr qint64 CacheSize = -16384;         // the page cache while cleaning: 16 MiB

private:
    void yield();
    // The outcome of a call refused while another clean-up runs; nullopt when none runs.
    std::optional<Outcome> refusal() const;
    QString removeRecordedFiles(Guard& step, qint64 last, Outcome::Counts& counts);

    ArticleStore& articles_;
    Options& options_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Notifications& notifications_;
    bool running_ = false;
};

}  // namespace tolvane
