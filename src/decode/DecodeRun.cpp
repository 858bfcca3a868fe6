#include "decode/DecodeRun.h"

#include "base/ErrorMapping.h"
#include "base/Guard.h"
#include "base/Options.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "base/TraceLog.h"
#include "db/BinaryStore.h"
#include "decode/DecodedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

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
    decoder_.progress = [this](int percent) { decodeProgress(percent); };
    yenc_.progress = [this](int percent) { decodeProgress(percent); };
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

QString DecodeRun::headerFileOf(const QString& uueName)
{
    return uueName.chopped(std::min<qsizetype>(3, uueName.size())) + QStringLiteral("hdr");
}

QString DecodeRun::fallbackName(const QString& uueName)
{
    const QString base = QFileInfo(uueName).fileName();
    return plainFileName(QStringLiteral("file") + base.mid(2).section(u'.', 0, 0) + QStringLiteral(".tmp"));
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
    RetryMark = false;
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
            ++outcome.counts.filesDecoded;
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

// Runs a decode as one step; the failure that the central handler answers, if any, is kept in `trouble`.
template <class Work>
void decodeStep(Guard& step, std::optional<Failure>& trouble, Work&& work)
{
    step([&] {
        try {
            trouble.reset();
            work();
        } catch (const Failure& failure) {
            trouble = failure;
            throw;
        }
    });
}

}  // namespace

bool DecodeRun::decodeFile(Guard& step, const QString& file, Outcome& outcome)
{
    const QString input = settings_.dataFolder() + u'/' + file;
    PostHeader post;
    step([&] { post = readHeader(settings_.dataFolder() + u'/' + headerFileOf(file)); });
    const QString subFolder = settings_.BinarySubFolder == QLatin1String("1") ? post.group : QString();
    bool yenc = false;
    step([&] { yenc = YencDecoder::holdsYenc(input); });
    if (yenc)
        return decodeYenc(step, file, post, subFolder, outcome);
    UuDecoder::Target target{settings_.binaryFolder(), subFolder, QString()};
    decoder_.OutputFile.clear();
    int refused = 0;
    int refusedAgain = 0;
    std::optional<Failure> trouble;
    decoding::NameClashWatch clash;
    decodeStep(step, trouble, [&] {
        RetryMark = false;
        refusedAgain = 0;
        target.fileName.clear();
        refused = attempt(input, target);
        // Body retrieval's own working files have a name to try the data under.
        if (!refused || !file.startsWith(QLatin1String("in"), Qt::CaseInsensitive))
            return;
        RetryMark = true;
        target.fileName = plainFileName(post.announced);
        if (target.fileName.isEmpty())
            target.fileName = fallbackName(file);
        refusedAgain = attempt(input, target);  // a second failure leaves no file behind either
    });
    RetryMark = false;
    const QString output = decoder_.OutputFile;
    if (output.isEmpty()) {
        const QString why =
            tellNoFile(step, file, post, trouble ? failedReason(*trouble) : noFileReason(refused, refusedAgain), outcome);
        if (!trouble)
            rememberJudged(file, why);  // its data gave nothing; a failure to write may pass
        return false;
    }
    return recordWhole(step, file, post, output, clash.wanted);
}

bool DecodeRun::decodeYenc(Guard& step, const QString& file, const PostHeader& post, const QString& subFolder,
                           Outcome& outcome)
{
    // A name= that is no usable name gives way to the announced one, as a begin line does.
    QString fallback = plainFileName(post.announced);
    if (fallback.isEmpty())
        fallback = fallbackName(file);
    YencDecoder::Result result;
    yenc_.OutputFile.clear();
    std::optional<Failure> trouble;
    decoding::NameClashWatch clash;
    decodeStep(step, trouble, [&] {
        result = yenc_.decode(settings_.dataFolder() + u'/' + file, {settings_.binaryFolder(), subFolder, fallback});
    });
    if (result.whole() && !result.path.isEmpty())
        return recordWhole(step, file, post, result.path, clash.wanted);
    if (result.whole()) {
        tellNoFile(step, file, post, trouble ? failedReason(*trouble) : QStringLiteral("no file was written"), outcome);
        return false;
    }
    // Its bytes, when any came, are kept under a name no one takes for the file.
    const QString kept = result.path.isEmpty()
                             ? QStringLiteral("nothing was kept")
                             : QStringLiteral("what came is kept as %1").arg(QFileInfo(result.path).fileName());
    const QString why = QStringLiteral("Damaged yEnc post: %1 (%2); %3.").arg(result.name, result.damage, kept);
    status_.setCurrentStatus(why);
    outcome.partly(why);
    rememberJudged(file, why);
    emit decodeFailed(why);
    trace(step, result.path, post, QStringLiteral("Damaged: ") + result.damage);
    return false;
}

void DecodeRun::rememberJudged(const QString& file, const QString& why)
{
    const QFileInfo input(settings_.dataFolder() + u'/' + file);
    judged_.insert(file, {input.size(), input.lastModified(), why});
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

int DecodeRun::attempt(const QString& input, const UuDecoder::Target& target)
{
    try {
        decoder_.decode(input, target);
        return 0;
    } catch (const Failure& failure) {
        if (failure.number() == Err::DecoderNoEnd)
            return 0;  // the data is complete; only its end line is missing
        if (isFailedDecode(failure.number()))
            return failure.number();
        throw;
    }
}

// `nameTaken`: the name the file wanted when another file holds it, so that it went under a free one.
bool DecodeRun::recordWhole(Guard& step, const QString& file, const PostHeader& post, const QString& output,
                            const QString& nameTaken)
{
    showIfPicture(output);
    const QFileInfo written(output);
    step([&] { binaries_.add(written.fileName(), written.size()); });
    QString note;
    if (!nameTaken.isEmpty()) {
        note = QStringLiteral("Name taken: %1 holds another file").arg(nameTaken);
        notices_ << QStringLiteral("%1 holds another file: the file of %2 is saved as %3.")
                        .arg(nameTaken, postLabel(file, post), written.fileName());
        status_.setCurrentStatus(notices_.last());
    }
    trace(step, output, post, note);
    return true;
}

QString DecodeRun::tellNoFile(Guard& step, const QString& file, const PostHeader& post, const QString& reason,
                              Outcome& outcome)
{
    const QString why = QStringLiteral("No file from %1: %2; its working files are kept.").arg(postLabel(file, post), reason);
    status_.setCurrentStatus(why);
    outcome.partly(why);
    emit decodeFailed(why);
    trace(step, QString(), post, QStringLiteral("No file: ") + reason);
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
        for (const QString& file : {uue, headerFileOf(uue)}) {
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

// Line 1 the announced name, line 2 the group, line 3 the subject. Without
// the file (its HEAD was refused) all three are empty: the file then goes to
// the binary folder itself, under the name of its begin line.
DecodeRun::PostHeader DecodeRun::readHeader(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw fileFailure(file);
    constexpr qint64 LongestLine = 64 * 1024;
    QString lines[3];
    for (QString& line : lines) {
        QByteArray bytes = file.readLine(LongestLine);
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        line = textFromBytes(bytes);
    }
    return {lines[0], lines[1], lines[2]};
}

QString DecodeRun::postLabel(const QString& file, const PostHeader& post)
{
    const QString what = oneLineText(post.subject.isEmpty() ? post.announced : post.subject);
    return what.isEmpty() ? file : QStringLiteral("%1 (%2)").arg(file, what);
}

}  // namespace tolvane
