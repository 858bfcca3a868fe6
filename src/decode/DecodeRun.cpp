#include "decode/DecodeRun.h"

#include "base/ErrorMapping.h"
#include "base/FetchedPost.h"
#include "base/Guard.h"
#include "base/MimeFields.h"
#include "base/Options.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "base/TraceLog.h"
#include "base/WorkingNames.h"
#include "db/BinaryStore.h"
#include "decode/DecodedFile.h"
#include "decode/MimeDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <cstdio>
#include <optional>

namespace tolvane {

namespace {

const QString Location = QStringLiteral("Module: SharedCode (DecodeUUE)");
const QString DecodingArticles = QStringLiteral("Decoding articles....");
const QString Decoding = QStringLiteral("Decoding...");

bool isFailedDecode(int number)
{
    return number == Err::DecoderBadData || number == Err::DecoderNoBegin || number == Err::DecoderTruncated
           || number == Err::DecoderNoName;
}

}  // namespace

DecodeRun::DecodeRun(Settings& settings, Options& options, BinaryStore& binaries, StatusModel& status,
                     ErrorHandler& errors)
    : settings_(settings), options_(options), binaries_(binaries), status_(status), errors_(errors)
{
}

Outcome DecodeRun::mnuDecodeNow_Click()
{
    if (refusal)
        if (std::optional<Outcome> refused = refusal())
            return *refused;
    return decodeWorkingFiles(DecodeMode::FullRun, QString());
}

void DecodeRun::decodeProgress(int percent)
{
    if (status_.gaugeMaximum() != 100)
        status_.setGaugeMaximum(100);
    status_.setGaugeValue(percent);
    status_.repaint();
}

Outcome DecodeRun::decodeWorkingFiles(DecodeMode mode, const QString& name)
{
    // A run started while one is waiting between its files (a click, or a
    // retrieval started meanwhile) is taken in by that run: it looks for new
    // working files before it ends, and only it deletes them.
    if (running_) {
        Outcome takenIn;
        takenIn.partly(QStringLiteral("A decoding run is already under way; it takes these files in."));
        return takenIn;
    }
    running_ = true;
    notices_.clear();
    const bool fullRun = mode == DecodeMode::FullRun;
    if (fullRun)
        status_.setArticleStatus(DecodingArticles);
    else
        status_.setInfoBox(Decoding);
    const auto finish = qScopeGuard([&] {
        status_.setInfoBox(QString());
        status_.setGaugeValue(0);
        running_ = false;
    });

    Guard step(errors_, Location);
    Outcome outcome;
    QStringList decodedWhole;
    const auto take = [&](const QString& file) {
        if (const std::optional<QString> why = judgedBefore(file)) {
            outcome.partly(*why);
            return;
        }
        if (decodeFile(step, file, outcome)) {
            decodedWhole << file;
        } else {
            ++outcome.counts.postsDamaged;
        }
    };
    if (!name.isEmpty()) {
        // Working files live in the data folder, whatever the name says.
        const QString file = QFileInfo(name).fileName();
        if (!beingWritten(file))
            take(file);
    } else {
        QSet<QString> seen;
        bool first = true;
        for (QStringList files = workingFiles(); !files.isEmpty() && !step.left(); files = workingFiles()) {
            bool any = false;
            for (const QString& file : std::as_const(files)) {
                if (seen.contains(file) || beingWritten(file))
                    continue;
                if (!first)
                    QCoreApplication::processEvents();
                if (step.left())
                    break;
                if (!QFileInfo::exists(settings_.dataFolder() + u'/' + file))
                    continue;  // removed meanwhile (a post found too short)
                first = false;
                any = true;
                seen.insert(file);
                take(file);
            }
            if (!any)
                break;
        }
    }
    if (options_.isChecked(Options::DecodeDelete))
        deleteWorkingFiles(step, decodedWhole);
    outcome.take(step);
    if (fullRun)
        status_.setArticleStatus(statusText(outcome, notices_));
    return outcome;
}

QString DecodeRun::statusText(const Outcome& outcome, const QStringList& notices)
{
    const QString told = outcomeText(outcome);
    return notices.isEmpty() ? told : told + u' ' + notices.join(u' ');
}

QString DecodeRun::outcomeText(const Outcome& outcome)
{
    const qint64 decoded = outcome.counts.filesDecoded;
    const qint64 damaged = outcome.counts.postsDamaged;
    if (decoded + damaged == 0) {
        if (outcome.done())
            return QStringLiteral("Nothing to decode: the data folder holds no finished working files.");
        return outcome.reasons.join(u' ');
    }
    QString counted = decoded == 1 ? QStringLiteral("1 file decoded") : QStringLiteral("%1 files decoded").arg(decoded);
    if (damaged > 0)
        counted += damaged == 1 ? QStringLiteral(", 1 post gave no whole file")
                                : QStringLiteral(", %1 posts gave no whole file").arg(damaged);
    counted += u'.';
    switch (outcome.end) {
    case Outcome::End::Done:
        return QStringLiteral("Decoding complete: ") + counted;
    case Outcome::End::Failed:
        counted = QStringLiteral("Decoding stopped by a failure: ") + counted;
        break;
    default:
        counted = QStringLiteral("Decoded in part: ") + counted;
        break;
    }
    const QString more = outcome.reasons.size() > 1
                             ? QStringLiteral(" (and %1 more)").arg(outcome.reasons.size() - 1)
                             : QString();
    return counted + u' ' + outcome.reasons.value(0) + more;
}



namespace {

// Why the uudecoder gave no file: a missing begin line or an unusable name
// stops its first attempt before the data, so the second attempt (under the
// announced name, 0 when there was none) tells what the data was like.
QString noFileReason(int refused, int refusedAgain)
{
    QString after;
    if (refusedAgain == Err::DecoderBadData)
        after = refused == Err::DecoderNoBegin ? QStringLiteral(" and no uuencoded or yEnc data")
                                               : QStringLiteral(" and no encoded data");
    else if (refusedAgain == Err::DecoderTruncated)
        after = QStringLiteral(", and the encoded data breaks off before its end");
    else if (refusedAgain == Err::DecoderNoName)
        after = QStringLiteral(", and the announced name is no usable file name either");
    switch (refused) {
    case Err::DecoderBadData:
        return QStringLiteral("a begin line but no encoded data");
    case Err::DecoderTruncated:
        return QStringLiteral("truncated: the encoded data breaks off before its end");
    case Err::DecoderNoName:
        return QStringLiteral("the begin line names no usable file") + after;
    default:
        return QStringLiteral("no begin line") + after;
    }
}

// Why a failure that the central handler answered left no file.
QString failedReason(const Failure& failure)
{
    const bool writing = failure.number() == Err::DecoderCannotWrite || failure.number() == Err::DecoderUnsafeTarget
                         || failure.number() == Err::DiskFull;
    return (writing ? QStringLiteral("not written (%1)") : QStringLiteral("failed (%1)"))
        .arg(oneLineText(failure.description()));
}

// A post's data: the working file at `path`, else `bytes` in memory.
struct PostData {
    QString path;
    QByteArrayView bytes;
};

using Progress = std::function<void(int percent)>;

// Runs a decode, keeping its failure in the result: it may run on any thread,
// where no guard answers.
template <class Work>
void keepFailure(DecodedPost& decoded, Work&& work)
{
    try {
        work();
    } catch (const Failure& failure) {
        decoded.failure = failure;
    } catch (const std::exception& unexpected) {
        decoded.failure = Failure(Err::General, QString::fromUtf8(unexpected.what()));
    }
}

// `file` names the working file, for the second attempt of body retrieval's own.
DecodedPost decodeUu(const PostData& data, const QString& file, const QString& announced, UuDecoder::Target target,
                     const Progress& progress)
{
    UuDecoder decoder;
    decoder.progress = progress;
    // 0 when it gave the file, else the decoder's number for an input that gives no file.
    const auto attempt = [&]() -> int {
        try {
            if (data.path.isEmpty())
                decoder.decode(data.bytes, target);
            else
                decoder.decode(data.path, target);
            return 0;
        } catch (const Failure& failure) {
            if (failure.number() == Err::DecoderNoEnd)
                return 0;  // the data is complete; only its end line is missing
            if (isFailedDecode(failure.number()))
                return failure.number();
            throw;
        }
    };
    DecodedPost decoded;
    decoding::NameClashWatch clash;
    keepFailure(decoded, [&] {
        const int refused = attempt();
        int refusedAgain = 0;
        // Body retrieval's own working files have a name to try the data under.
        if (refused && working::numberOf(file)) {
            target.fileName = plainFileName(announced);
            if (target.fileName.isEmpty())
                target.fileName = working::standInNameOf(file);
            refusedAgain = attempt();  // a second failure leaves no file behind either
        }
        if (decoder.OutputFile.isEmpty())
            decoded.reason = noFileReason(refused, refusedAgain);
    });
    decoded.path = decoder.OutputFile;
    decoded.whole = !decoded.path.isEmpty();
    decoded.coding = QStringLiteral("uuencoded");
    decoded.nameTaken = clash.wanted;
    return decoded;
}

DecodedPost decodeYenc(const PostData& data, const YencDecoder::Target& target, const Progress& progress)
{
    YencDecoder decoder;
    decoder.progress = progress;
    DecodedPost decoded;
    decoding::NameClashWatch clash;
    keepFailure(decoded, [&] {
        const YencDecoder::Result result =
            data.path.isEmpty() ? decoder.decode(data.bytes, target) : decoder.decode(data.path, target);
        decoded.path = result.path;
        decoded.whole = result.whole() && !result.path.isEmpty();
        decoded.coding = QStringLiteral("yEnc");
        decoded.damagedName = result.name;
        decoded.damage = result.damage;
        if (result.whole() && result.path.isEmpty())
            decoded.reason = QStringLiteral("no file was written");
    });
    decoded.nameTaken = clash.wanted;
    return decoded;
}

// Its attachments: the first whole one is the post's file when all came
// whole; else the first damaged one is told, and the whole ones are kept.
DecodedPost decodeMime(const PostData& data, const QByteArray& mimeFields, const MimeDecoder::Target& target,
                       const Progress& progress)
{
    MimeDecoder decoder;
    decoder.progress = progress;
    DecodedPost decoded;
    keepFailure(decoded, [&] {
        const QList<MimeDecoder::File> files = data.path.isEmpty() ? decoder.decode(data.bytes, mimeFields, target)
                                                                    : decoder.decode(data.path, mimeFields, target);
        QStringList damages;
        for (const MimeDecoder::File& file : files) {
            if (!file.whole() && damages.isEmpty()) {
                decoded.damagedName = file.name;
                decoded.path = file.path;
                damages << file.damage;
            } else if (!file.whole()) {
                damages << file.name + QStringLiteral(": ") + file.damage;
            } else {
                decoded.otherFiles.append({file.path, file.nameTaken});
            }
        }
        decoded.coding = QStringLiteral("MIME");
        decoded.damage = damages.join(QStringLiteral("; "));
        if (files.isEmpty())
            decoded.reason = QStringLiteral("a MIME message without an attachment (text only)");
        else if (damages.isEmpty()) {
            const DecodedPost::OtherFile first = decoded.otherFiles.takeFirst();
            decoded.path = first.path;
            decoded.nameTaken = first.nameTaken;
            decoded.whole = true;
        }
    });
    return decoded;
}

// A damaged post is known by the place of the whole file it was to give,
// which a repair of its file names.
QString wholePlaceOf(const DecodedPost& decoded)
{
    const QString damagedSuffix = QStringLiteral(".damaged");
    const QString whole = decoded.path.endsWith(damagedSuffix) ? decoded.path.chopped(damagedSuffix.size()) : decoded.path;
    return whole.isEmpty() ? QString() : QFileInfo(whole).absoluteFilePath();
}

// What a post lacks: the articles no server had, and the parts that were not
// there to fetch (not listed); empty when it lacks nothing.
QString lackingText(const DecodeRun::PostHeader& post)
{
    QStringList lacks;
    if (!post.missing.isEmpty())
        lacks << missingArticlesText(post.missing);
    if (post.partsMissing > 0)
        lacks << (post.partsMissing == 1 ? QStringLiteral("1 part is missing")
                                         : QStringLiteral("%1 parts are missing").arg(post.partsMissing));
    return lacks.join(QStringLiteral("; "));
}

// A post that lacks articles or parts is damaged, whatever its data gave: a
// file that looks whole (uuencode cannot tell a missing middle part, a yEnc
// post without sizes neither) goes under its damaged name, and the reason
// says what it lacks.
void markMissing(DecodedPost& decoded, const DecodeRun::PostHeader& post)
{
    const QString what = lackingText(post);
    if (what.isEmpty() || decoded.failure)
        return;
    if (decoded.whole) {
        const QFileInfo written(decoded.path);
        const QString damaged = written.path() + u'/' + YencDecoder::damagedName(written.fileName());
        if (::rename(QFile::encodeName(decoded.path).constData(), QFile::encodeName(damaged).constData()) == 0) {
            decoded.path = damaged;
        } else {
            QFile::remove(decoded.path);
            decoded.path.clear();
        }
        decoded.whole = false;
        decoded.nameTaken.clear();
        decoded.damagedName = written.fileName();
    }
    if (decoded.damagedName.isEmpty()) {  // no file came of it
        decoded.reason = decoded.reason.isEmpty() ? what : what + QStringLiteral("; ") + decoded.reason;
        return;
    }
    decoded.damage = decoded.damage.isEmpty() ? what : what + QStringLiteral("; ") + decoded.damage;
}

// A post whose first "=ybegin " line comes before any uuencode begin line is
// a yEnc post; one with neither is a MIME post when it says so, else it goes
// to the uudecoder, which tells what it lacks.
DecodedPost decodeCoded(const PostData& data, const QString& file, const DecodeRun::PostHeader& post,
                        const DecodePlaces& places, const Progress& progress)
{
    const QString subFolder = places.groupSubFolders ? post.group : QString();
    const YencDecoder::Begin begin =
        data.path.isEmpty() ? YencDecoder::firstBeginOf(data.bytes) : YencDecoder::firstBeginOf(data.path);
    const bool mime = begin == YencDecoder::Begin::None
                      && (data.path.isEmpty() ? MimeDecoder::holdsMime(data.bytes, post.mimeFields)
                                              : MimeDecoder::holdsMime(data.path, post.mimeFields));
    if (begin != YencDecoder::Begin::Yenc && !mime)
        return decodeUu(data, file, post.announced, {places.binaryFolder, subFolder, QString()}, progress);
    // A name that is no usable name gives way to the announced one, as a begin line does.
    QString fallback = plainFileName(post.announced);
    if (fallback.isEmpty())
        fallback = working::standInNameOf(file);
    if (mime)
        return decodeMime(data, post.mimeFields, {places.binaryFolder, subFolder, fallback}, progress);
    return decodeYenc(data, {places.binaryFolder, subFolder, fallback}, progress);
}

DecodedPost decodePost(const PostData& data, const QString& file, const DecodeRun::PostHeader& post,
                       const DecodePlaces& places, const Progress& progress)
{
    DecodedPost decoded = decodeCoded(data, file, post, places, progress);
    markMissing(decoded, post);
    return decoded;
}

}  // namespace

DecodePlaces DecodeRun::places() const
{
    return {settings_.binaryFolder(), settings_.dataFolder(), settings_.BinarySubFolder == QLatin1String("1")};
}

DecodedPost DecodeRun::decodeFetched(const FetchedPost& post, const DecodePlaces& places)
{
    const PostData data{post.inMemory() ? QString() : places.dataFolder + u'/' + workingNameOf(post), post.data};
    return decodePost(data, workingNameOf(post), headerOf(post), places, {});
}

Outcome DecodeRun::recordDecoded(const FetchedPost& post, const DecodedPost& decoded)
{
    Guard step(errors_, Location);
    Outcome outcome;
    const QString file = workingNameOf(post);
    const DecodePlaces where = places();
    const auto again = [&] { return decodeFetched(post, where); };
    const auto kept = [&] { return post.inMemory() ? keepWorkingFiles(step, post) : QString(); };
    QStringList notices;
    if (record(step, file, headerOf(post), decoded, again, kept, outcome, notices)) {
        if (!post.inMemory() && options_.isChecked(Options::DecodeDelete))
            deleteWorkingFiles(step, {file});
    } else {
        ++outcome.counts.postsDamaged;
    }
    outcome.take(step);
    return outcome;
}

bool DecodeRun::decodeFile(Guard& step, const QString& file, Outcome& outcome)
{
    PostHeader post;
    step([&] { post = readHeader(settings_.dataFolder() + u'/' + working::headerNameOf(file)); });
    if (step.left())
        return false;
    const DecodePlaces where = places();
    const PostData data{settings_.dataFolder() + u'/' + file, {}};
    const Progress progress = [this](int percent) { decodeProgress(percent); };
    const auto decode = [&] { return decodePost(data, file, post, where, progress); };
    return record(step, file, post, decode(), decode, [] { return QString(); }, outcome, notices_);
}

bool DecodeRun::record(Guard& step, const QString& file, const PostHeader& post, DecodedPost decoded,
                       const std::function<DecodedPost()>& again, const std::function<QString()>& kept,
                       Outcome& outcome, QStringList& notices)
{
    // The central handler answers a failure; its "repeat" decodes the post once more.
    if (decoded.failure) {
        bool first = true;
        step([&] {
            if (!std::exchange(first, false))
                decoded = again();
            if (decoded.failure)
                throw *decoded.failure;
        });
    }
    const auto recordFile = [&](const QString& path, const QString& nameTaken) {
        const QString notice = recordWhole(step, file, post, path, nameTaken);
        if (!notice.isEmpty())
            notices << notice;
        ++outcome.counts.filesDecoded;
    };
    if (decoded.whole)
        recordFile(decoded.path, decoded.nameTaken);
    for (const DecodedPost::OtherFile& other : std::as_const(decoded.otherFiles))
        recordFile(other.path, other.nameTaken);
    if (decoded.whole)
        return true;
    const QString whereKept = kept();
    if (!decoded.damage.isEmpty()) {
        rememberJudged(file, tellDamaged(step, post, decoded, whereKept, outcome), wholePlaceOf(decoded));
        return false;
    }
    const QString reason = decoded.failure ? failedReason(*decoded.failure) : decoded.reason;
    const QString why = tellNoFile(step, file, post, reason, whereKept, outcome);
    if (!decoded.failure)
        rememberJudged(file, why);  // its data gave nothing; a failure to write may pass
    return false;
}

QString DecodeRun::keepWorkingFiles(Guard& step, const FetchedPost& post)
{
    std::optional<Failure> lost;
    const auto write = [&] {
        try {
            lost.reset();
            writeWorkingFiles(post, settings_.dataFolder());
        } catch (const Failure& failure) {
            lost = failure;
            throw;
        }
    };
    // Even when the guard was left: what was fetched is never thrown away unasked.
    if (!step.left())
        step(write);
    else
        try {
            write();
        } catch (const Failure&) {
        }
    if (!lost)
        return QString();
    return QStringLiteral("its working files could not be written (%1)").arg(oneLineText(lost->description()));
}

void DecodeRun::rememberJudged(const QString& file, const QString& why, const QString& whole)
{
    const QFileInfo input(settings_.dataFolder() + u'/' + file);
    judged_.insert(file, {input.size(), input.lastModified(), why, whole});
}

void DecodeRun::madeWhole(const QString& path)
{
    QStringList made;
    for (auto judged = judged_.cbegin(); judged != judged_.cend(); ++judged)
        if (judged->whole == path)
            made << judged.key();
    for (const QString& file : std::as_const(made))
        judged_.remove(file);
    Guard step(errors_, Location);
    if (options_.isChecked(Options::DecodeDelete))
        deleteWorkingFiles(step, made);
}

std::optional<QString> DecodeRun::judgedBefore(const QString& file) const
{
    const auto judged = judged_.constFind(file);
    if (judged == judged_.constEnd())
        return std::nullopt;
    const QFileInfo input(settings_.dataFolder() + u'/' + file);
    if (input.size() != judged->size || input.lastModified() != judged->modified)
        return std::nullopt;
    return judged->why;
}

// `nameTaken`: the name the file wanted when another file holds it, so that it went under a free one.
QString DecodeRun::recordWhole(Guard& step, const QString& file, const PostHeader& post, const QString& output,
                               const QString& nameTaken)
{
    showIfPicture(output);
    const QFileInfo written(output);
    step([&] { binaries_.add(written.fileName(), written.size()); });
    QString note;
    QString notice;
    if (!nameTaken.isEmpty()) {
        note = QStringLiteral("Name taken: %1 holds another file").arg(nameTaken);
        notice = QStringLiteral("%1 holds another file: the file of %2 is saved as %3.")
                     .arg(nameTaken, postLabel(file, post), written.fileName());
        status_.setCurrentStatus(notice);
    }
    trace(step, output, post, note);
    return notice;
}

QString DecodeRun::tellNoFile(Guard& step, const QString& file, const PostHeader& post, const QString& reason,
                              const QString& kept, Outcome& outcome)
{
    const QString why = QStringLiteral("No file from %1: %2; %3.")
                            .arg(postLabel(file, post), reason,
                                 kept.isEmpty() ? QStringLiteral("its working files are kept") : kept);
    status_.setCurrentStatus(why);
    outcome.partly(why);
    emit decodeFailed(why);
    trace(step, QString(), post, QStringLiteral("No file: ") + reason);
    return why;
}

// Its bytes, when any came, are kept under a name no one takes for the file.
QString DecodeRun::tellDamaged(Guard& step, const PostHeader& post, const DecodedPost& decoded, const QString& kept,
                               Outcome& outcome)
{
    QString what = decoded.path.isEmpty()
                       ? QStringLiteral("nothing was kept")
                       : QStringLiteral("what came is kept as %1").arg(QFileInfo(decoded.path).fileName());
    if (!kept.isEmpty())
        what += QStringLiteral("; ") + kept;
    const QString why =
        QStringLiteral("Damaged %1 post: %2 (%3); %4.").arg(decoded.coding, decoded.damagedName, decoded.damage, what);
    status_.setCurrentStatus(why);
    outcome.damaged(wholePlaceOf(decoded), why);
    emit decodeFailed(why);
    trace(step, decoded.path, post, QStringLiteral("Damaged: ") + decoded.damage);
    return why;
}

void DecodeRun::showIfPicture(const QString& output)
{
    if (!options_.isChecked(Options::Thumbs) || !AutoView)
        return;
    const QString ending = output.right(4).toUpper();
    if (ending == QLatin1String(".JPG") || ending == QLatin1String(".BMP") || ending == QLatin1String(".PCX")
        || ending == QLatin1String(".TIF"))
        emit pictureDecoded(output);
}

void DecodeRun::trace(Guard& step, const QString& output, const PostHeader& post, const QString& note)
{
    if (settings_.TraceLog != QLatin1String("1"))
        return;
    step([&] { appendTraceLine(settings_.programFolder(), {QFileInfo(output).fileName(), post.subject, post.group, note}); });
}

// Only the working files of posts decoded whole go: one that gave no whole
// file may be the only copy of its download. Never those of a post that is
// still being written.
void DecodeRun::deleteWorkingFiles(Guard& step, const QStringList& decodedWhole)
{
    const QDir data(settings_.dataFolder());
    for (const QString& uue : decodedWhole) {
        if (beingWritten(uue))
            continue;
        for (const QString& file : {uue, working::headerNameOf(uue)}) {
            step([&] {
                QFile working(data.filePath(file));
                if (!working.remove() && working.exists())
                    throw fileFailure(working);
            });
        }
    }
}

bool DecodeRun::beingWritten(const QString& uueName) const
{
    return stillBeingWritten && stillBeingWritten(settings_.dataFolder() + u'/' + uueName);
}

QStringList DecodeRun::workingFiles() const
{
    return QDir(settings_.dataFolder()).entryList({QStringLiteral("*.uue")}, QDir::Files, QDir::Name);
}

// Line 1 the announced name, line 2 the group, line 3 the subject, then the
// MIME fields of the post's header, if any (a file written before they were
// kept has none). Without the file (its HEAD was refused) all are empty: the
// file then goes to the binary folder itself, under the name its data gives.
DecodeRun::PostHeader DecodeRun::readHeader(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw fileFailure(file);
    constexpr qint64 LongestLine = 64 * 1024;
    const auto nextLine = [&] {
        QByteArray bytes = file.readLine(LongestLine);
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        return bytes;
    };
    PostHeader header;
    for (QString* line : {&header.announced, &header.group, &header.subject})
        *line = textFromBytes(nextLine());
    MimeFields fields;
    FetchedPost lacking;
    while (!file.atEnd()) {
        const QByteArray line = nextLine();
        if (!takeLackingLine(line, lacking))
            fields.take(line);
    }
    header.mimeFields = fields.text();
    header.missing = lacking.missingArticles;
    header.partsMissing = lacking.partsMissing;
    return header;
}

DecodeRun::PostHeader DecodeRun::headerOf(const FetchedPost& post)
{
    return {post.announcedName, post.group, post.subject, post.mimeFields, post.missingArticles, post.partsMissing};
}

QString DecodeRun::workingNameOf(const FetchedPost& post)
{
    return post.inMemory() ? working::dataName(post.seq) : QFileInfo(post.workingFile).fileName();
}

QString DecodeRun::postLabel(const QString& file, const PostHeader& post)
{
    const QString what = oneLineText(post.subject.isEmpty() ? post.announced : post.subject);
    return what.isEmpty() ? file : QStringLiteral("%1 (%2)").arg(file, what);
}

}  // namespace tolvane
