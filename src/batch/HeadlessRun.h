#pragma once

#include "batch/CommandLine.h"
#include "batch/HeadlessProgress.h"
#include "db/ArticleStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace tolvane {

class CredentialStore;
class DialUp;
class HeadlessPrompter;
class Program;

// One run of tolvane-batch on a program: start-up as the window program
// starts, without a window, then the steps the command asks for in the
// batch's order, each judged by what it left behind. Returns the exit status.
class HeadlessRun {
public:
    HeadlessRun(Program& program, const DialUp& dialUpEntries, HeadlessPrompter& prompter, QTextStream& out,
                QTextStream& err);

    // Whether the keyring the program reads the password from has failed to
    // answer; unset: it always answers.
    std::function<bool()> keyringUnanswered;

    int run(const BatchCommand& command);
    // A signal asks the run to end (Ctrl-C, systemctl stop): the step under
    // way is stopped as the Stop command stops it, so that what came is kept
    // and no half-fetched post is left to be decoded; no later step starts.
    // The run then ends with 128 + the signal's number, as a shell reports it.
    void stop(int signalNumber);

    // What the run did, counted in the stores.
    struct Summary {
        qint64 headersStored = 0;  // rows added to Articles
        qint64 newlyFlagged = 0;   // rows this run's filters flagged
        qint64 flagged = 0;        // rows flagged after the filters, earlier ones included
        qint64 postsFetched = 0;   // posts whose bodies came
        qint64 filesDecoded = 0;   // files written whole into the binary folder
        qint64 leftFlagged = 0;    // rows still flagged after the body step
        qint64 filesNotDecoded = 0;  // working files that gave no whole file (damaged, or no data)
    };
    const Summary& summary() const { return summary_; }

    // The file a --filter names: as given (from the current folder), else the
    // name in `filtersFolder`. An absolute path.
    static QString resolveFilterFile(const QString& given, const QString& filtersFolder);
    // Why `path` cannot serve as a filter file; empty when it can.
    static QString filterFileProblem(const QString& path);

private:
    // LeftFlagged: the step ran, but flagged articles were not fetched.
    enum class Result { Done, Failed, Unreachable, Stop, LeftFlagged };

    // What a step may have told of a problem besides its own texts: a message
    // or question, or a failure the error handler wrote to Error.log.
    struct ProblemWatch {
        int shown = 0;
        qint64 logSize = -1;
        QDateTime logModified;
    };
    ProblemWatch watch() const;
    bool problemsSince(const ProblemWatch& before) const;

    bool start();
    // ExitSuccess, or why --dial or --hang-up cannot be done.
    int checkDialUp(const BatchCommand& command);
    Result runStep(BatchCommand::Step step, const BatchCommand& command);
    Result dial(const QString& entry);
    Result list();
    Result subscriptions(const QStringList& subscribe, const QStringList& unsubscribe);
    Result subscribe(const QString& name);
    Result headers();
    Result filters();
    Result bodies();
    Result hangUp();
    Result decode();

    bool connect(void (StatusModel::*show)(const QString&));
    Result unreachable(const QString& shown);
    // The log-on could not work: a password is wanted, none was stored, and the keyring did not answer.
    bool passwordUnavailable() const;
    Result failed(const QString& why);
    void printSummary();
    QString headersDetail() const;
    QString plainDetail() const;

    qint64 articleCount();
    QList<ArticleStore::FlaggedRow> flaggedRows();

    Program& p_;
    const DialUp& dialUpEntries_;
    HeadlessPrompter& prompter_;
    QTextStream& out_;
    HeadlessProgress progress_;
    QStringList filterPaths_;
    Summary summary_;
    bool dialled_ = false;
    int stopSignal_ = 0;
};

}  // namespace tolvane
