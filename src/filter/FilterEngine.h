#pragma once

#include "filter/FilterDefinition.h"
#include "filter/HeaderCleanup.h"

#include <QtGlobal>
#include <functional>

namespace tolvane {

class ArticleStore;
class ErrorHandler;
class FlaggedArticles;
class Options;
class Settings;
class StatusModel;

// The status text that ends a filter run, made from its outcome.
QString filterStatusText(const Outcome& outcome);

// Turns a filter into flags on the Articles table and lists the flagged rows.
// Flags only accumulate: several filters flag the union of their matches.
class FilterEngine {
public:
    FilterEngine(ArticleStore& articles, Settings& settings, Options& options, StatusModel& status,
                 ErrorHandler& errors, FlaggedArticles& flagged);

    // The header clean-up that runs before the first filter after a header
    // retrieval: the removal of useless headers, then (with multi-part
    // sensing) the marking of complete posts. Before every later filter only
    // the headers of files recorded since are removed. Set by its owner; while
    // `flushExtraHeaders` is not set, or refuses to run, the clean-up stays pending.
    // A clean-up that fails (one that is refused does) stays pending too.
    std::function<Outcome()> flushExtraHeaders;
    std::function<Outcome()> skipPartialPosts;
    std::function<Outcome()> eliminateRecordedFiles;

    // The pending clean-up, then every row the filter matches flagged for
    // download. Its outcome counts the rows flagged now (articlesFlagged) and
    // what the clean-up removed; a clean-up that failed leaves it partly done.
    Outcome ProcessNewHeaders(const FilterDefinition& filter);
    // Runs the clean-up when a header retrieval has started since it last ran,
    // else removes the headers of files recorded meanwhile.
    Outcome runPendingCleanUp();
    // Lists the flagged rows and shows the counts of flagged and of all rows.
    void FillFilterList();
    // The list filled anew after another operation changed flags: that
    // operation's status text stays.
    void refillFlaggedList();
    // Unflags every flagged row; the caller lists them anew.
    void FlushOldFilter();

    // How long the work goes on before the window may paint again, at the end
    // of the transaction that runs then (each takes about 20 ms).
    int paintEveryMs = 50;

private:
    void letWindowPaint();

    ArticleStore& articles_;
    Settings& settings_;
    Options& options_;
    StatusModel& status_;
    ErrorHandler& errors_;
    FlaggedArticles& flagged_;
    bool filling_ = false;
    bool fillAgain_ = false;
};

}  // namespace tolvane
