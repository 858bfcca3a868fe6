#pragma once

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
class ErrorHandler;
class Guard;
class Options;
class Settings;
class StatusModel;

// What a decoding call covers: every working file of the data folder (shown in
// ArticleStatus), or the one post body retrieval has just written (shown in InfoBox).
enum class DecodeMode { FullRun, OnePost };

// Turns the working files that body retrieval leaves in the data folder
// (in<N>.uue with its in<N>.hdr: announced name, group, subject) into the
// posted files in the binary folder, records each in Binaries, and writes
// Trace.Log when asked to. A working file whose first "=ybegin " line comes
// before any uuencode begin line is a yEnc post; a damaged one is told in the
// status text and the trace, and is never recorded or shown as a decoded file.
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

    // Whether a running body retrieval is still writing the working file at
    // this path. A run neither decodes nor deletes such a file or its .hdr.
    // Unset: no file is being written.
    std::function<bool(const QString& uuePath)> stillBeingWritten;

    // "&AutoView As Decoded" of the image window, which sets it: on when the
    // window is made, then as the user switches it.
    bool AutoView = true;

    bool isRunning() const { return running_; }

    // The working file's companion: in12.uue pairs with in12.hdr.
    static QString headerFileOf(const QString& uueName);
    // The name a post's file gets when neither its begin line nor its
    // announced name gives a usable one: file<N>.tmp, as body retrieval names
    // a post that announces none.
    static QString fallbackName(const QString& uueName);

signals:
    // A decoded picture to show at once: "&View Images" and AutoView are on and
    // the name ends in .JPG, .BMP, .PCX or .TIF (any case).
    void pictureDecoded(const QString& path);
    // A working file that gave no whole file, and why, in a sentence.
    void decodeFailed(const QString& why);

private:
    struct PostHeader {
        QString announced;
        QString group;
        QString subject;
    };

    // True when the file gave a whole file.
    // A file that gives none adds its reason to `outcome`.
    bool decodeFile(Guard& step, const QString& file, Outcome& outcome);
    bool decodeYenc(Guard& step, const QString& file, const PostHeader& post, const QString& subFolder,
                    Outcome& outcome);
    // One decode; 0 when it gave the file, else the decoder's number for an
    // input that gives no file (the numbers a retry answers).
    int attempt(const QString& input, const UuDecoder::Target& target);
    bool recordWhole(Guard& step, const QString& file, const PostHeader& post, const QString& output,
                     const QString& nameTaken);
    // Gives the sentence it told.
    QString tellNoFile(Guard& step, const QString& file, const PostHeader& post, const QString& reason,
                       Outcome& outcome);
    void showIfPicture(const QString& output);
    void trace(Guard& step, const QString& output, const PostHeader& post, const QString& note = {});
    void deleteWorkingFiles(Guard& step, const QStringList& decodedWhole);
    bool beingWritten(const QString& uueName) const;
    QStringList workingFiles() const;
    static PostHeader readHeader(const QString& path);
    static QString outcomeText(const Outcome& outcome);
    // A working file whose data gave no whole file: decoding it again as it
    // is would only tell the same again (in a batch, after the body step
    // decoded it), so it is kept and told once until it changes.
    struct Judged {
        qint64 size;
        QDateTime modified;
        QString why;
    };
    void rememberJudged(const QString& file, const QString& why);
    std::optional<QString> judgedBefore(const QString& file) const;
    // "in12.uue (Cat (1/1))": the working file and what the post says it is.
    static QString postLabel(const QString& file, const PostHeader& post);

    Settings& settings_;
    Options& options_;
    BinaryStore& binaries_;
    StatusModel& status_;
    ErrorHandler& errors_;
    UuDecoder decoder_;
    YencDecoder yenc_;
    bool RetryMark = false;  // the current file is in its second attempt
    QStringList notices_;    // of the running run
    bool running_ = false;
    QHash<QString, Judged> judged_;  // by working file name
};

}  // namespace tolvane
