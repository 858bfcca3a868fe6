#include "decode/DecodeRun.h"

#include "base/ErrorMapping.h"
#include "base/Guard.h"
#include "base/Options.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "base/TraceLog.h"
#include "db/BinaryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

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
    decoder_.progress = [this](int percent) { NetCode1_Progress(percent); };
    yenc_.progress = [this](int percent) { NetCode1_Progress(percent); };
}

void DecodeRun::mnuDecodeNow_Click()
{
    DecodeUUE(FullRun, QString());
}

void DecodeRun::NetCode1_Progress(int percent)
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

bool DecodeRun::DecodeUUE(qint16 mode, const QString& name)
{
    // A run started while one is waiting between its files (a click, or a
    // retrieval started meanwhile) is taken in by that run: it looks for new
    // working files before it ends, and only it deletes them.
    if (running_)
        return true;
    running_ = true;
    RetryMark = false;
    const bool fullRun = mode == FullRun;
    if (fullRun)
        status_.setArticleStatus(DecodingArticles);
    else
        status_.setInfoBox(Decoding);
    const auto finish = qScopeGuard([&] {
        // Only this run's own text goes: a failure shown meanwhile stays readable.
        if (fullRun && status_.articleStatus() == DecodingArticles)
            status_.setArticleStatus(QString());
        status_.setInfoBox(QString());
        status_.setGaugeValue(0);
        running_ = false;
    });

    Guard step(errors_, Location);
    bool whole = true;
    if (!name.isEmpty()) {
        // Working files live in the data folder, whatever the name says.
        const QString file = QFileInfo(name).fileName();
        if (!beingWritten(file))
            whole = decodeFile(step, file);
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
                whole = decodeFile(step, file) && whole;
            }
            if (!any)
                break;
        }
    }
    if (options_.isChecked(Options::DecodeDelete))
        deleteWorkingFiles(step);
    return whole && !step.left();
}

bool DecodeRun::decodeFile(Guard& step, const QString& file)
{
    const QString input = settings_.dataFolder() + u'/' + file;
    PostHeader post;
    step([&] { post = readHeader(settings_.dataFolder() + u'/' + headerFileOf(file)); });
    const QString subFolder = settings_.BinarySubFolder == QLatin1String("1") ? post.group : QString();
    bool yenc = false;
    step([&] { yenc = YencDecoder::holdsYenc(input); });
    if (yenc)
        return decodeYenc(step, file, post, subFolder);
    UuDecoder::Target target{settings_.binaryFolder(), subFolder, QString()};
    decoder_.OutputFile.clear();
    step([&] {
        if (attempt(input, target))
            return;
        // Body retrieval's own working files have a name to try the data under.
        if (RetryMark || !file.startsWith(QLatin1String("in"), Qt::CaseInsensitive))
            return;
        RetryMark = true;
        target.fileName = plainFileName(post.announced);
        if (target.fileName.isEmpty())
            target.fileName = fallbackName(file);
        attempt(input, target);  // a second failure leaves no file behind either
    });
    RetryMark = false;
    const QString output = decoder_.OutputFile;
    showIfPicture(output);
    if (!output.isEmpty()) {
        const QFileInfo written(output);
        step([&] { binaries_.add(written.fileName(), written.size()); });
    } else {
        emit decodeFailed(QStringLiteral("Nothing could be decoded from %1 (%2).")
                              .arg(file, post.subject.isEmpty() ? post.announced : post.subject));
    }
    if (settings_.TraceLog == QLatin1String("1"))
        step([&] { trace(output, post); });
    return !output.isEmpty() && !step.left();
}

bool DecodeRun::decodeYenc(Guard& step, const QString& file, const PostHeader& post, const QString& subFolder)
{
    // A name= that is no usable name gives way to the announced one, as a begin line does.
    QString fallback = plainFileName(post.announced);
    if (fallback.isEmpty())
        fallback = fallbackName(file);
    YencDecoder::Result result;
    yenc_.OutputFile.clear();
    step([&] {
        result = yenc_.decode(settings_.dataFolder() + u'/' + file, {settings_.binaryFolder(), subFolder, fallback});
    });
    if (result.whole() && !result.path.isEmpty()) {
        showIfPicture(result.path);
        const QFileInfo written(result.path);
        step([&] { binaries_.add(written.fileName(), written.size()); });
    } else if (!result.whole()) {
        // Its bytes, when any came, are kept under a name no one takes for the file.
        const QString kept = result.path.isEmpty()
                                 ? QStringLiteral("nothing was kept")
                                 : QStringLiteral("what came is kept as %1").arg(QFileInfo(result.path).fileName());
        const QString why = QStringLiteral("Damaged yEnc post: %1 (%2); %3.").arg(result.name, result.damage, kept);
        status_.setCurrentStatus(why);
        emit decodeFailed(why);
    }
    if (settings_.TraceLog == QLatin1String("1"))
        step([&] { trace(result.path, post, result.damage); });
    return result.whole() && !result.path.isEmpty() && !step.left();
}

bool DecodeRun::attempt(const QString& input, const UuDecoder::Target& target)
{
    try {
        decoder_.decode(input, target);
        return true;
    } catch (const Failure& failure) {
        if (failure.number() == Err::DecoderNoEnd)
            return true;  // the data is complete; only its end line is missing
        if (isFailedDecode(failure.number()))
            return false;
        throw;
    }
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

void DecodeRun::trace(const QString& output, const PostHeader& post, const QString& damage)
{
    appendTraceLine(settings_.programFolder(),
                    {QFileInfo(output).fileName(), post.subject, post.group,
                     damage.isEmpty() ? QString() : QStringLiteral("Damaged: ") + damage});
}

// Every working file goes, decoded, failed or left from a read-mode run,
// except those of a post that is still being written.
void DecodeRun::deleteWorkingFiles(Guard& step)
{
    const QDir data(settings_.dataFolder());
    const QStringList files =
        data.entryList({QStringLiteral("*.uue"), QStringLiteral("*.hdr")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const bool header = file.endsWith(QLatin1String(".hdr"), Qt::CaseInsensitive);
        if (beingWritten(header ? file.chopped(3) + QStringLiteral("uue") : file))
            continue;
        step([&] {
            QFile working(data.filePath(file));
            if (!working.remove() && working.exists())
                throw fileFailure(working);
        });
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

}  // namespace tolvane
