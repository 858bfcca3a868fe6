#pragma once

#include "base/Failure.h"
#include "base/Outcome.h"
#include "decode/UuDecoder.h"
#include "decode/YencDecoder.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tolvane {

class BinaryStore;
struct FetchedPost;
class ErrorHandler;
class Guard;
class Options;
class Settings;
class StatusModel;

// What a decoding call covers: every working file of the data folder (shown in
// ArticleStatus), or one working file named by the caller (shown in InfoBox).
enum class DecodeMode { FullRun, OnePost };

// Where decoded files go, read from the settings on the window's thread for a
// decode on any thread.
struct DecodePlaces {
    QString binaryFolder;
    QString dataFolder;
    bool groupSubFolders = false;  // each group's files in a sub-folder of its name
};

// What decoding one post gave, to be recorded on the window's thread.
struct DecodedPost {
    // The file written: the whole file, or what came of a damaged post
    // under its ".damaged" name; empty when none was written.
    QString path;
    bool whole = false;  // the post gave every file it holds whole
    QString nameTaken;  // the name the whole file wanted when another file held it
    // Further whole files of a post that holds several (a MIME post's
    // attachments), recorded whether or not the post is whole.
    struct OtherFile {
        QString path;
        QString nameTaken;
    };
    QList<OtherFile> otherFiles;
    // Why the post gave no whole file, when its data gave none.
    QString reason;
    // A damaged post: its coding ("yEnc", "MIME", "uuencoded"), its file's
    // name and what is wrong with it (a uuencoded post is damaged only when
    // articles of it were missing).
    QString coding;
    QString damagedName;
    QString damage;
    bool uuencoded = false;  // a uuencoded post with parts missing, else a yEnc post
    // The failure that stopped the decode (a full disk, a folder that cannot
    // be written); the guard that records the post answers it.
    std::optional<Failure> failure;
};

// Turns the working files that body retrieval leaves in the data folder
// (in<N>.uue with its in<N>.hdr: announced name, group, subject, MIME
// fields) into the posted files in the binary folder, records each in
// Binaries, and writes Trace.Log when asked to. A working file whose first
// "=ybegin " line comes before any uuencode begin line is a yEnc post; one
// with neither line whose header (or the top of its body) says it is MIME
// coded data is a MIME post, each attachment a file. A damaged one is told in
// the status text and the trace, and is never recorded or shown as a decoded file.
class DecodeRun : public QObject {
    Q_OBJECT
public:
    DecodeRun(Settings& settings, Options& options, BinaryStore& binaries, StatusModel& status, ErrorHandler& errors);

    // name: the working file (in12.uue), or empty for every *.uue file of the
    // data folder. A working file that gives no whole file is told (status,
    // decodeFailed, Trace.Log) with its reason and is kept, with "Delete Coded
    // Files After Decoding" on as well: only the working files of the posts
    // this call decoded whole are deleted.
    // The outcome counts filesDecoded and postsDamaged (working files that
    // gave no whole file), each of those with its reason; a call made while a
    // run goes on is taken in by that run and is partly done, saying so; a
    // failure that left the run fails it. A full run ends with statusText in
    // ArticleStatus.
    Outcome decodeWorkingFiles(DecodeMode mode, const QString& name);

    // The places decodeFetched() writes to, from the settings as they are now.
    DecodePlaces places() const;
    // Decodes a post that body retrieval has fetched whole, from memory or
    // from its working file, into the binary folder, as decoding its working
    // file would. Safe on any thread, for many posts at once: it touches
    // nothing but the disk and tells nothing; recordDecoded() does that.
    static DecodedPost decodeFetched(const FetchedPost& post, const DecodePlaces& places);
    // On the window's thread after decodeFetched(): records, traces and tells
    // the post as decodeWorkingFiles(OnePost, ...) does. A post kept in memory
    // that gave no whole file is written to its working files so that nothing
    // fetched is lost; one decoded whole from memory never is.
    Outcome recordDecoded(const FetchedPost& post, const DecodedPost& decoded);
    // The text that ends a full run, made from its outcome and followed by
    // its notices (a file saved under a free name), which are no failures.
    static QString statusText(const Outcome& outcome, const QStringList& notices = {});
    // "Decode All &Binaries" and the toolbar's Decode: a full run, unless refused.
    Outcome mnuDecodeNow_Click();
    // Asked by the command before its run: the outcome of a refusal (another
    // operation works on the working files or the Binaries table), or empty.
    // Unset: never refused.
    std::function<std::optional<Outcome>()> refusal;
    // The decoder's progress, in Gauge1.
    void decodeProgress(int percent);
    // A repair made whole the file at `path` that damaged posts were to give:
    // their working files are not told again, and go as those of a post
    // decoded whole do.
    void madeWhole(const QString& path);

    // Whether a running body retrieval is still writing the working file at
    // this path. A run neither decodes nor deletes such a file or its .hdr.
    // Unset: no file is being written.
    std::function<bool(const QString& uuePath)> stillBeingWritten;

    // "&AutoView As Decoded" of the image window, which sets it: on when the
    // window is made, then as the user switches it.
    bool AutoView = true;

    bool isRunning() const { return running_; }

    // What a post's header file tells of it.
    struct PostHeader {
        QString announced;
        QString group;
        QString subject;
        QByteArray mimeFields;  // as base/MimeFields keeps them
        QStringList missing;    // the articles no server had
        qint64 partsMissing = 0;  // the parts not listed
    };

signals:
    // A decoded picture to show at once: "&View Images" and AutoView are on and
    // the name ends in .JPG, .BMP, .PCX or .TIF (any case).
    void pictureDecoded(const QString& path);
    // A working file that gave no whole file, and why, in a sentence.
    void decodeFailed(const QString& why);

private:
    // True when the file gave a whole file.
    // A file that gives none adds its reason to `outcome`.
    bool decodeFile(Guard& step, const QString& file, Outcome& outcome);
    // Records what decoding `file` gave; `again` decodes it once more when the
    // guard repeats a failure. A post that gave no whole file adds its reason
    // to `outcome`, with what `kept` says became of its working files (empty:
    // they are kept, as they were). Each whole file it records counts in
    // `outcome`; `notices` get the notice of each name that another file held.
    bool record(Guard& step, const QString& file, const PostHeader& post, DecodedPost decoded,
                const std::function<DecodedPost()>& again, const std::function<QString()>& kept, Outcome& outcome,
                QStringList& notices);
    // Gives the notice of a name that another file held, else an empty text.
    QString recordWhole(Guard& step, const QString& file, const PostHeader& post, const QString& output,
                        const QString& nameTaken);
    // Gives the sentence it told.
    QString tellNoFile(Guard& step, const QString& file, const PostHeader& post, const QString& reason,
                       const QString& kept, Outcome& outcome);
    QString tellDamaged(Guard& step, const PostHeader& post, const DecodedPost& decoded, const QString& kept,
                        Outcome& outcome);
    // Writes the working files of a post kept in memory; says what became of them.
    QString keepWorkingFiles(Guard& step, const FetchedPost& post);
    void showIfPicture(const QString& output);
    void trace(Guard& step, const QString& output, const PostHeader& post, const QString& note = {});
    void deleteWorkingFiles(Guard& step, const QStringList& decodedWhole);
    bool beingWritten(const QString& uueName) const;
    QStringList workingFiles() const;
    static PostHeader readHeader(const QString& path);
    static PostHeader headerOf(const FetchedPost& post);
    static QString workingNameOf(const FetchedPost& post);
    static QString outcomeText(const Outcome& outcome);
    // A working file whose data gave no whole file: decoding it again as it
    // is would only tell the same again (in a batch, after the body step
    // decoded it), so it is kept and told once until it changes.
    struct Judged {
        qint64 size;
        QDateTime modified;
        QString why;
        QString whole;  // of a damaged post: the place of the whole file it was to give
    };
    void rememberJudged(const QString& file, const QString& why, const QString& whole = {});
    std::optional<QString> judgedBefore(const QString& file) const;
    // "in12.uue (Cat (1/1))": the working file and what the post says it is.
    static QString postLabel(const QString& file, const PostHeader& post);

    Settings& settings_;
    Options& options_;
    BinaryStore& binaries_;
    StatusModel& status_;
    ErrorHandler& errors_;
    QStringList notices_;    // of the running run
    bool running_ = false;
    QHash<QString, Judged> judged_;  // by working file name
};

}  // namespace tolvane
