#pragma once

#include <QtGlobal>
#include <cstddef>

namespace tolvane {

class ArticleStore;
class ErrorHandler;
class Notifications;
class Options;
class StatusModel;

// Removes or marks the headers that can never be wanted, before a filter runs.
// Both procedures work through the rows in slices, each slice one statement,
// and let the window run between slices; while one runs, a second call (from
// a command given meanwhile) is refused.
class HeaderCleanup {
public:
    HeaderCleanup(ArticleStore& articles, Options& options, StatusModel& status, ErrorHandler& errors,
                  Notifications& notifications);

    // With "Aggressive Header Flush" on: deletes replies, requests, tests and
    // posts to ignore (RE:, REQ, TEST, IGNORE anywhere in the subject). With
    // "Eliminate Previously Retrieved Binaries" on: gives every row without a
    // file name the name its subject announces, then deletes every row whose
    // file is recorded in Binaries. 1 when it ran, 0 when refused.
    qint16 FlushExtraHeaders();
    // Sets AllParts on every single-part post and on every multi-part post
    // whose parts are all present. 1 when it ran, 0 when refused.
    qint16 SkipPartialPosts();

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

    ArticleStore& articles_;
    Options& options_;
    StatusModel& status_;
    ErrorHandler& errors_;
    Notifications& notifications_;
    bool running_ = false;
};

}  // namespace tolvane
