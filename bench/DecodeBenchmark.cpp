// decode: Tolvane's uudecoder on one large uuencoded file, timed beside
// sharutils' uudecode and uudeview decoding the same file, and beside the
// floor: reading the input (cat to /dev/null) plus writing the decoded size
// into the output folder.
// ydecode: Tolvane's yEnc decoder on one large yEnc file, beside the same floor.
#include "base/Failure.h"
#include "bench/BenchProgram.h"
#include "bench/Benchmarks.h"
#include "decode/UuDecoder.h"
#include "decode/YencDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <zlib.h>

namespace tolvane::bench {

namespace {

constexpr qint64 Chunk = 1 << 20;
const QString DecodedName = QStringLiteral("bench.bin");

template <class Operation>
double bestOf(int runs, Operation&& operation)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, operation());
    return best;
}

// Random bytes, uuencoded in 45-byte lines ended by CR LF, about `megabytes` MB of text.
bool makeInput(const QString& path, int megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 lines = qint64(megabytes) * 1000000 / 63;
    quint64 state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const auto put = [](unsigned v) { return char(v ? v + 32 : '`'); };
    QByteArray text = "begin 644 " + DecodedName.toLatin1() + "\r\n";
    for (qint64 line = 0; line < lines; ++line) {
        unsigned char bytes[48];
        for (int i = 0; i < 48; i += 8) {
            const quint64 r = next();
            std::memcpy(bytes + i, &r, 8);
        }
        text += 'M';
        for (int i = 0; i < 45; i += 3) {
            const unsigned a = bytes[i], b = bytes[i + 1], c = bytes[i + 2];
            text += put(a >> 2);
            text += put((a << 4 | b >> 4) & 63);
            text += put((b << 2 | c >> 6) & 63);
            text += put(c & 63);
        }
        text += "\r\n";
        if (text.size() >= Chunk) {
            if (file.write(text) != text.size())
                return false;
            text.clear();
        }
    }
    text += "`\r\nend\r\n";
    return file.write(text) == text.size() && file.flush();
}

// The time cat takes to read the file to /dev/null.
double catSeconds(const QString& input)
{
    return timed([&] {
        QProcess cat;
        cat.setStandardOutputFile(QProcess::nullDevice());
        cat.start(QStringLiteral("cat"), {input});
        cat.waitForFinished(-1);
    });
}

// The time to write `size` bytes into a new file of the folder, in large writes.
double writeSeconds(const QString& folder, qint64 size)
{
    const QString path = folder + QStringLiteral("/floor.bin");
    QFile::remove(path);
    const auto block = std::make_unique<char[]>(Chunk);
    std::memset(block.get(), 0x5a, Chunk);
    const double seconds = timed([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (qint64 left = size; fd >= 0 && left > 0;) {
            const ssize_t n = ::write(fd, block.get(), size_t(std::min(left, Chunk)));
            if (n <= 0)
                break;
            left -= n;
        }
        if (fd >= 0)
            ::close(fd);
    });
    QFile::remove(path);
    return seconds;
}

// The time an outside program takes, or -1 when it is not installed or fails.
double toolSeconds(const QString& program, const QStringList& args, const QString& workingFolder)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return -1;
    int exitCode = -1;
    const double seconds = timed([&] {
        QProcess tool;
        tool.setWorkingDirectory(workingFolder);
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.setStandardErrorFile(QProcess::nullDevice());
        tool.start(program, args);
        tool.waitForFinished(-1);
        exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    });
    return exitCode == 0 ? seconds : -1;
}

// VmRSS of this process now, in MiB.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Lets the next peakMegabytes() report the peak from now on.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

bool sameFiles(const QString& a, const QString& b)
{
    QFile one(a);
    QFile two(b);
    if (!one.open(QIODevice::ReadOnly) || !two.open(QIODevice::ReadOnly) || one.size() != two.size())
        return false;
    while (!one.atEnd())
        if (one.read(Chunk) != two.read(Chunk))
            return false;
    return true;
}

QString seconds(double s)
{
    return s < 0 ? QStringLiteral("n/a") : QString::number(s, 'f', 3);
}

// What both decoding benchmarks are given: the input file, the folder the
// decoded files go to (a temporary one when none), a size to make the input
// first, and how many runs the best is taken of.
struct DecodeArguments {
    QString input;
    QString out;
    int make = 0;
    int runs = 3;
};

// `extra` takes a benchmark's own options (option, value) and says whether it knew it.
DecodeArguments decodeArguments(const QStringList& args,
                                const std::function<bool(const QString&, const QString&)>& extra = {})
{
    DecodeArguments a;
    for (int i = 0; i < args.size(); ++i) {
        const bool valued = args[i].startsWith(QLatin1String("--")) && i + 1 < args.size();
        if (valued && args[i] == QLatin1String("--out"))
            a.out = args[++i];
        else if (valued && args[i] == QLatin1String("--make"))
            a.make = args[++i].toInt();
        else if (valued && args[i] == QLatin1String("--runs"))
            a.runs = std::max(1, args[++i].toInt());
        else if (valued && extra && extra(args[i], args[i + 1]))
            ++i;
        else
            a.input = args[i];
    }
    return a;
}

// 0 when the input is there (made first when asked), else the exit status after saying why.
int readyInput(const DecodeArguments& a, const char* usage, const std::function<bool()>& makeIt, QTextStream& err)
{
    if (a.input.isEmpty()) {
        err << "usage: tolvane-bench " << usage << '\n';
        return 2;
    }
    if (a.make > 0 && !makeIt()) {
        err << "tolvane-bench: cannot write " << a.input << '\n';
        return 1;
    }
    if (!QFileInfo(a.input).isFile()) {
        err << "tolvane-bench: no file " << a.input << " (make one with --make <MB>)\n";
        return 2;
    }
    return 0;
}

struct TolvaneTime {
    double seconds = 0;
    double peakGrowth = -1;  // MiB, -1 when unknown
};

// The best of `runs` decodes into a fresh `out`/tolvane each time; a failure is told.
TolvaneTime timeTolvane(int runs, const QString& out, const std::function<void(const QString& folder)>& decodeInto,
                        QTextStream& err)
{
    const double before = residentMegabytes();
    const bool peakKnown = resetPeak();
    const QString folder = out + QStringLiteral("/tolvane");
    TolvaneTime t;
    t.seconds = bestOf(runs, [&] {
        QDir(folder).removeRecursively();
        QDir(out).mkpath(QStringLiteral("tolvane"));
        return timed([&] {
            try {
                decodeInto(folder);
            } catch (const Failure& failure) {
                err << "tolvane-bench: decoding failed: error " << failure.number() << ": " << failure.description()
                    << '\n';
            }
        });
    });
    t.peakGrowth = peakKnown ? peakMegabytes() - before : -1;
    return t;
}

// Reading the input plus writing what was decoded, each the best of `runs`.
double floorSeconds(int runs, const QString& input, const QString& out, qint64 decodedBytes)
{
    return bestOf(runs, [&] { return catSeconds(input); }) + bestOf(runs, [&] { return writeSeconds(out, decodedBytes); });
}

QString megabytes(double m)
{
    return m < 0 ? QStringLiteral("n/a") : QString::number(m, 'f', 1);
}

int decode(const QStringList& args)
{
    DecodeArguments a = decodeArguments(args);
    QTextStream err(stderr);
    if (const int status = readyInput(a, "decode <file.uue> [--make <MB>] [--out <dir>] [--runs <n>]",
                                      [&] { return makeInput(a.input, a.make); }, err))
        return status;
    QTemporaryDir temporary;
    const QString out = a.out.isEmpty() ? temporary.path() : a.out;
    const int runs = a.runs;
    for (const QString& sub : {QStringLiteral("uudecode"), QStringLiteral("uudeview")})
        QDir(out).mkpath(sub);
    const QString absoluteInput = QFileInfo(a.input).absoluteFilePath();
    const qint64 inputBytes = QFileInfo(a.input).size();
    catSeconds(absoluteInput);  // every contender reads from the page cache

    UuDecoder decoder;
    QString written;
    const TolvaneTime measured = timeTolvane(runs, out, [&](const QString& folder) {
        written.clear();
        written = decoder.decode(absoluteInput, {folder, {}, {}});
    }, err);
    const double tolvane = measured.seconds;
    if (written.isEmpty())
        return 1;
    const qint64 decodedBytes = QFileInfo(written).size();

    const QString uudecodeOut = out + QStringLiteral("/uudecode/") + DecodedName;
    const double uudecode = bestOf(runs, [&] {
        QFile::remove(uudecodeOut);
        return toolSeconds(QStringLiteral("uudecode"), {QStringLiteral("-o"), uudecodeOut, absoluteInput}, out);
    });
    const QString uudeviewFolder = out + QStringLiteral("/uudeview");
    const double uudeview = bestOf(runs, [&] {
        QFile::remove(uudeviewFolder + u'/' + DecodedName);
        return toolSeconds(QStringLiteral("uudeview"),
                           {QStringLiteral("-i"), QStringLiteral("-o"), QStringLiteral("-q"), QStringLiteral("-p"),
                            uudeviewFolder, absoluteInput},
                           out);
    });
    const double floor = floorSeconds(runs, absoluteInput, out, decodedBytes);

    QTextStream stdOut(stdout);
    bool same = true;
    if (uudecode >= 0) {
        same = sameFiles(written, uudecodeOut);
        stdOut << "decoded " << decodedBytes << " bytes, " << (same ? "the same as" : "DIFFERENT FROM")
               << " uudecode's output\n";
    } else {
        stdOut << "uudecode or uudeview is missing: run bench/setup-decode.sh as root\n";
    }
    stdOut << QStringLiteral("uudecode/tolvane %1 (goal at least 2.5), tolvane/floor %2 (goal at most 1.5), "
                             "peak growth %3 MiB, best of %4\n")
                  .arg(uudecode < 0 ? QStringLiteral("n/a") : QString::number(uudecode / tolvane, 'f', 2))
                  .arg(tolvane / floor, 0, 'f', 2)
                  .arg(megabytes(measured.peakGrowth))
                  .arg(runs);
    stdOut << QStringLiteral("decode: %1 MB, tolvane %2 s, uudecode %3 s, uudeview %4 s, floor %5 s\n")
                  .arg(inputBytes / 1e6, 0, 'f', 0)
                  .arg(seconds(tolvane), seconds(uudecode), seconds(uudeview), seconds(floor));
    return same ? 0 : 1;
}

const Registration decodeBenchmark(QStringLiteral("decode"), decode);

// Random bytes, about `megabytes` MB of them, yEnc-encoded in lines of 128
// characters ended by CR LF, as one post of `parts` parts in order.
bool makeYencInput(const QString& path, int megabytes, int parts)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 size = qint64(megabytes) * 1000000 * 98 / 100;  // the text runs about 2% longer
    const qint64 partSize = (size + parts - 1) / parts;
    quint64 state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const auto hex = [](uLong crc) { return QByteArray::number(quint32(crc), 16).rightJustified(8, '0'); };
    uLong fileCrc = crc32(0, nullptr, 0);
    QByteArray text;
    unsigned char bytes[8];
    int left = 0;
    for (int part = 1; part <= parts; ++part) {
        const qint64 from = (part - 1) * partSize;
        const qint64 length = std::min(partSize, size - from);
        const QByteArray head = parts > 1 ? "part=" + QByteArray::number(part) + " total=" + QByteArray::number(parts) + ' '
                                          : QByteArray();
        text += "=ybegin " + head + "line=128 size=" + QByteArray::number(size) + " name=" + DecodedName.toLatin1()
                + "\r\n";
        if (parts > 1)
            text += "=ypart begin=" + QByteArray::number(from + 1) + " end=" + QByteArray::number(from + length)
                    + "\r\n";
        uLong partCrc = crc32(0, nullptr, 0);
        int column = 0;
        for (qint64 i = 0; i < length; ++i) {
            if (left == 0) {
                const quint64 r = next();
                std::memcpy(bytes, &r, 8);
                left = 8;
            }
            const unsigned char byte = bytes[8 - left--];
            partCrc = crc32(partCrc, &byte, 1);
            const unsigned char e = static_cast<unsigned char>(byte + 42);
            const bool edge = column == 0 || column >= 127 || i + 1 == length;
            if (e == 0 || e == '\n' || e == '\r' || e == '=' || (edge && (e == '\t' || e == ' ')) || (column == 0 && e == '.')) {
                text += '=';
                text += char(e + 64);
                column += 2;
            } else {
                text += char(e);
                ++column;
            }
            if (column >= 128 || i + 1 == length) {
                text += "\r\n";
                column = 0;
            }
            if (text.size() >= Chunk) {
                if (file.write(text) != text.size())
                    return false;
                text.clear();
            }
        }
        fileCrc = crc32_combine(fileCrc, partCrc, z_off_t(length));
        text += "=yend size=" + QByteArray::number(length) + (parts > 1 ? " part=" + QByteArray::number(part) : QByteArray())
                + (parts > 1 ? " pcrc32=" + hex(partCrc) : QByteArray());
        if (part == parts)
            text += " crc32=" + hex(fileCrc);
        text += "\r\n";
    }
    return file.write(text) == text.size() && file.flush();
}

int ydecode(const QStringList& args)
{
    int parts = 1;
    DecodeArguments a = decodeArguments(args, [&](const QString& option, const QString& value) {
        if (option == QLatin1String("--parts"))
            parts = std::max(1, value.toInt());
        else if (option == QLatin1String("--lanes"))
            YencDecoder::mostLanes = value.toInt();
        else
            return false;
        return true;
    });
    QTextStream err(stderr);
    if (const int status = readyInput(a,
                                      "ydecode <file.yenc> [--make <MB> [--parts <n>]] [--out <dir>] [--runs <n>] "
                                      "[--lanes 64|256|512]",
                                      [&] { return makeYencInput(a.input, a.make, parts); }, err))
        return status;
    QTemporaryDir temporary;
    const QString out = a.out.isEmpty() ? temporary.path() : a.out;
    const int runs = a.runs;
    const QString absoluteInput = QFileInfo(a.input).absoluteFilePath();
    const qint64 inputBytes = QFileInfo(a.input).size();
    catSeconds(absoluteInput);  // read from the page cache, as the floor's cat is

    YencDecoder decoder;
    YencDecoder::Result result;
    const TolvaneTime measured = timeTolvane(runs, out, [&](const QString& folder) {
        result = {};
        result = decoder.decode(absoluteInput, {folder, {}, {}});
    }, err);
    const double tolvane = measured.seconds;
    if (result.path.isEmpty())
        return 1;
    const qint64 decodedBytes = QFileInfo(result.path).size();
    const double floor = floorSeconds(runs, absoluteInput, out, decodedBytes);

    QTextStream stdOut(stdout);
    stdOut << "decoded " << decodedBytes << " bytes, "
           << (result.whole() ? QStringLiteral("whole, its sizes and CRCs checked")
                              : QStringLiteral("DAMAGED: ") + result.damage)
           << '\n';
    stdOut << QStringLiteral("tolvane/floor %1 (goal at most 1.5), %2 MB/s, peak growth %3 MiB, best of %4\n")
                  .arg(tolvane / floor, 0, 'f', 2)
                  .arg(inputBytes / 1e6 / tolvane, 0, 'f', 0)
                  .arg(megabytes(measured.peakGrowth))
                  .arg(runs);
    stdOut << QStringLiteral("ydecode: %1 MB, tolvane %2 s, floor %3 s, ratio %4\n")
                  .arg(inputBytes / 1e6, 0, 'f', 0)
                  .arg(seconds(tolvane), seconds(floor))
                  .arg(tolvane / floor, 0, 'f', 2);
    return result.whole() ? 0 : 1;
}

const Registration ydecodeBenchmark(QStringLiteral("ydecode"), ydecode);

}  // namespace

}  // namespace tolvane::bench
