#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>

namespace tolvane {

class ArticleStore;
class ErrorHandler;
class Guard;
class Notifications;
class Options;
class StatusModel;

// What one clean-up did.
struct CleanupCounts {
    bool ran = false;       // false: refused, as another clean-up was running
    qint64 flushed = 0;     // replies, requests, tests and posts to ignore deleted
    qint64 duplicates = 0;  // rows of files decoded before deleted
    qint64 marked = 0;      // rows multi-part sensing marked complete
};

// A reply, a request, a test post or one to ignore: RE: opening the subject
// (after blanks), or REQ, TEST or IGNORE as a whole word of it, letter case
// aside. Any character that is not a letter or digit ends a word, so LATEST,
// GREAT01 and requested are no such words.
bool isExtraneousSubject(const QString& subject);

// Removes or marks the headers that can never be wanted, before a filter runs.
// Both procedures work through the rows in slices, each slice one statement,
// and let the window run between slices; while one runs, a second call (from
// a command given meanwhile) is refused.
class HeaderCleanup {
public:
    HeaderCleanup(ArticleStore& articles, Options& options, StatusModel& status, ErrorHandler& errors,
                  Notifications& notifications);

    // With "Aggressive Header Flush" on: deletes replies, requests, tests and
    // posts to ignore (isExtraneousSubject). With "Eliminate Previously
    // Retrieved Binaries" on: gives every row without a file name the name its
    // subject announces, then deletes every row whose file is recorded in
    // Binaries. The status ends saying how many headers each step removed.
    CleanupCounts FlushExtraHeaders();
    // With "Eliminate Previously Retrieved Binaries" on: the second step of
    // FlushExtraHeaders alone, so that files decoded since the last clean-up
    // are never flagged again. Refused (not ran) when the switch is off.
    CleanupCounts EliminateRecordedFiles();
    // Sets AllParts on every single-part post and on every multi-part post
    // whose parts are all present; removes nothing.
    CleanupCounts SkipPartialPosts();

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
    QString removeRecordedFiles(Guard& step, qint64 last, CleanupCounts& counts);

    ArticleStore& articles_;
    Options& options_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Notifications& notifications_;
    bool running_ = false;
};

}  // namespace tolvane
