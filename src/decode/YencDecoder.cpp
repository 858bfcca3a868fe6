#include "decode/YencDecoder.h"

#include "base/Failure.h"
#include "decode/DecodedFile.h"
#include "decode/UuDecoder.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringList>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

using decoding::BackgroundWork;
using decoding::OutputFile;
using decoding::systemError;

namespace {

// Eight bytes at a time: the line feed, the carriage return and the escape
// character are the only bytes that are not data.
constexpr quint64 Ones = 0x0101010101010101ull;
constexpr quint64 Highs = 0x8080808080808080ull;

inline quint64 zeroBytes(quint64 v)
{
    return (v - Ones) & ~v & Highs;
}

// The high bit of each such byte; the lowest one set is always the first such byte
// (a borrow only marks bytes above a true match).
inline quint64 specials(quint64 v)
{
    return zeroBytes(v ^ (Ones * '\n')) | zeroBytes(v ^ (Ones * '\r')) | zeroBytes(v ^ (Ones * '='));
}

// Each byte less 42, modulo 256, without borrows between the bytes.
inline quint64 minus42(quint64 v)
{
    constexpr quint64 y = Ones * 42;
    return ((v | Highs) - (y & ~Highs)) ^ ((v ^ ~y) & Highs);
}

constexpr int Padding = 16;  // readable bytes after a block's sentinel line feed

// Decodes data from `p` up to the next line feed, which is always there: the
// line's own, or the sentinel after the block. Returns where that line feed is.
// An escape character before it stays pending in `escape`.
const unsigned char* decodeData(const unsigned char* p, unsigned char*& out, bool& escape)
{
    unsigned char* o = out;
    if (escape) {
        if (*p == '\n') {
            out = o;
            return p;
        }
        escape = false;
        if (*p != '\r')
            *o++ = static_cast<unsigned char>(*p - 106);
        ++p;
    }
    for (;;) {
        quint64 word;
        std::memcpy(&word, p, 8);
        const quint64 found = specials(word);
        word = minus42(word);
        std::memcpy(o, &word, 8);  // the bytes up to the first special one count, the rest are written again
        if (!found) {
            o += 8;
            p += 8;
            continue;
        }
        const int plain = __builtin_ctzll(found) / 8;
        o += plain;
        p += plain;
        const unsigned char c = *p;
        if (c == '\n')
            break;
        ++p;
        if (c == '\r')
            continue;
        const unsigned char e = *p;  // after the escape character
        if (e == '\n') {
            escape = true;  // at a block's end its byte follows; at a line's end it is dropped
            break;
        }
        ++p;
        if (e != '\r')
            *o++ = static_cast<unsigned char>(e - 106);
    }
    out = o;
    return p;
}

bool startsWith(QByteArrayView line, const char* word)
{
    return line.startsWith(QByteArrayView(word));
}

// The value of `key=` among the words of a keyword line, or an empty view.
QByteArrayView valueOf(QByteArrayView words, QByteArrayView key)
{
    qsizetype at = 0;
    while (at < words.size()) {
        while (at < words.size() && words[at] == ' ')
            ++at;
        qsizetype stop = at;
        while (stop < words.size() && words[stop] != ' ')
            ++stop;
        const QByteArrayView word = words.sliced(at, stop - at);
        if (word.size() > key.size() && word.startsWith(key) && word[key.size()] == '=')
            return word.sliced(key.size() + 1);
        at = stop;
    }
    return {};
}

// A decimal number of at most 18 digits; nothing else.
std::optional<qint64> numberOf(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<quint32> crcOf(QByteArrayView text)
{
    if (text.startsWith("0x") || text.startsWith("0X"))
        text = text.sliced(2);
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | quint32(digit);
    }
    return value;
}

struct Part {
    qint64 number = 0;  // part=, 0 for a post of one part without it
    qint64 total = 0;   // total=, 0 when not given
    std::optional<qint64> size;  // size= of its =ybegin line
    bool hasPartLine = false;
    qint64 begin = 0;   // 1-based and inclusive, from =ypart (or the whole file)
    qint64 end = 0;
    bool placed = false;   // its range lies inside the file: its bytes are written there
    bool ended = false;    // its =yend line came
    std::optional<qint64> endSize;
    std::optional<qint64> endPart;
    std::optional<quint32> partCrc;
    std::optional<quint32> fileCrc;
    qint64 decoded = 0;    // bytes decoded and handed to the writer
    quint32 crc = 0;       // of those bytes; kept by the writer, read after it is done
    qint64 length() const { return end - begin + 1; }
};

class Decoding {
public:
    Decoding(const YencDecoder::Target& target) : target_(target) {}

    // Works through [p, end) of a block, whose byte at `end` is a line feed.
    // Returns where an unfinished last line starts that the next block completes.
    const unsigned char* block(const unsigned char* p, const unsigned char* end, bool last)
    {
        makeRoom(end - p);
        const void* lastFeed = memrchr(p, '\n', size_t(end - p));
        const unsigned char* whole = lastFeed ? static_cast<const unsigned char*>(lastFeed) + 1 : p;
        while (p < end) {
            if (skipping_) {
                const void* feed = std::memchr(p, '\n', size_t(end - p));
                if (!feed)
                    return end;
                p = static_cast<const unsigned char*>(feed) + 1;
                skipping_ = false;
                continue;
            }
            if (midLine_) {
                p = data(p, end);
                continue;
            }
            if (p >= whole && !last && end - p <= YencDecoder::LineCap)
                return p;  // the start of a line the next block completes
            if (phase_ != Phase::Outside && !(p[0] == '=' && p[1] == 'y')) {
                p = dataLineStart(p, end);
                continue;
            }
            // A keyword line, or a line outside the parts: wanted whole.
            const unsigned char* feed =
                p < whole ? static_cast<const unsigned char*>(std::memchr(p, '\n', size_t(whole - p))) : nullptr;
            if (!feed && !last) {
                // Longer than any keyword line: data inside a part, else passed over.
                if (phase_ == Phase::Outside) {
                    skipping_ = true;
                    return end;
                }
                p = dataLineStart(p, end);
                continue;
            }
            const unsigned char* lineEnd = feed ? feed : end;
            QByteArrayView line(p, lineEnd - p);
            while (line.endsWith('\r'))
                line.chop(1);
            if (startsWith(line, "=y") && keywordLine(line)) {
                p = feed ? feed + 1 : end;
                continue;
            }
            if (phase_ == Phase::Outside) {
                p = feed ? feed + 1 : end;
                continue;
            }
            p = dataLineStart(p, end);
        }
        return end;
    }

    YencDecoder::Result finish()
    {
        closePart();
        if (!file_)
            throw Failure(Err::DecoderNoBegin, QStringLiteral("The input holds no =ybegin line."));
        if (writer_)
            writer_->wait();
        YencDecoder::Result result;
        result.name = name_;
        result.size = size_.value_or(0);
        const QStringList problems = check();
        if (problems.isEmpty()) {
            result.path = file_->commit();
            return result;
        }
        result.damage = problems.first();
        if (problems.size() == 2)
            result.damage += QStringLiteral(" and 1 more problem");
        else if (problems.size() > 2)
            result.damage += QStringLiteral(" and %1 more problems").arg(problems.size() - 1);
        if (written_)
            result.path = file_->commit(YencDecoder::damagedName(name_));
        return result;
    }

private:
    enum class Phase { Outside, AfterBegin, InData };

    // A data line from its start: a doubled dot at its start is one dot.
    const unsigned char* dataLineStart(const unsigned char* p, const unsigned char* end)
    {
        if (phase_ == Phase::AfterBegin)
            place();
        if (p[0] == '.' && p[1] == '.')
            ++p;
        escape_ = false;
        return data(p, end);
    }

    const unsigned char* data(const unsigned char* p, const unsigned char* end)
    {
        unsigned char* out = out_[current_].get() + used_;
        const unsigned char* feed = decodeData(p, out, escape_);
        used_ = out - out_[current_].get();
        midLine_ = feed == end;
        if (midLine_)
            return end;
        escape_ = false;  // an escape character at the end of a line escapes nothing
        return feed + 1;
    }

    // Returns false for a line that only looks like one (it is data then).
    bool keywordLine(QByteArrayView line)
    {
        if (startsWith(line, "=ybegin ")) {
            beginLine(line.sliced(8));
            return true;
        }
        if (phase_ == Phase::AfterBegin && startsWith(line, "=ypart ")) {
            Part& part = parts_.back();
            part.hasPartLine = true;
            const QByteArrayView words = line.sliced(7);
            part.begin = numberOf(valueOf(words, "begin")).value_or(0);
            part.end = numberOf(valueOf(words, "end")).value_or(-1);
            place();
            return true;
        }
        if (phase_ != Phase::Outside && (line == "=yend" || startsWith(line, "=yend "))) {
            if (phase_ == Phase::AfterBegin)
                place();
            Part& part = parts_.back();
            const QByteArrayView words = line.sliced(5);
            part.ended = true;
            part.endSize = numberOf(valueOf(words, "size"));
            part.endPart = numberOf(valueOf(words, "part"));
            part.partCrc = crcOf(valueOf(words, "pcrc32"));
            part.fileCrc = crcOf(valueOf(words, "crc32"));
            closePart();
            return true;
        }
        return false;
    }

    void beginLine(QByteArrayView rest)
    {
        closePart();  // one still open has no =yend line
        const qsizetype nameAt = rest.startsWith("name=") ? 0 : rest.indexOf(" name=");
        const QByteArrayView words = nameAt < 0 ? rest : rest.first(nameAt);
        Part& part = parts_.emplace_back();
        part.number = numberOf(valueOf(words, "part")).value_or(0);
        part.total = numberOf(valueOf(words, "total")).value_or(0);
        part.size = numberOf(valueOf(words, "size"));
        if (!file_) {
            size_ = part.size;
            if (nameAt >= 0)
                name_ = plainFileName(textFromBytes(rest.sliced(nameAt + (nameAt ? 6 : 5)).toByteArray()));
            if (name_.isEmpty())
                name_ = plainFileName(target_.fallbackName);
            if (name_.isEmpty())
                throw Failure(Err::DecoderNoName, QStringLiteral("The =ybegin line names no usable file (\"%1\").")
                                                      .arg(textFromBytes(rest.toByteArray())));
            file_ = std::make_unique<OutputFile>(target_.folder, target_.subFolder, name_);
        }
        phase_ = Phase::AfterBegin;
        midLine_ = false;
    }

    // Where the current part's bytes go, once its =ypart line came or did not.
    void place()
    {
        Part& part = parts_.back();
        if (part.hasPartLine) {
            part.placed = size_ && part.begin >= 1 && part.end >= part.begin && part.end <= *size_;
        } else if (part.number == 0 || (part.number == 1 && part.total <= 1)) {
            part.begin = 1;  // a post of one part: the whole file
            part.end = size_.value_or(0);
            part.placed = size_.has_value();
        } else {
            part.placed = false;
        }
        part.placed = part.placed && (part.total == 0 || part.number <= part.total);
        phase_ = Phase::InData;
    }

    void closePart()
    {
        if (phase_ == Phase::Outside)
            return;
        if (phase_ == Phase::AfterBegin)
            place();
        flush();
        phase_ = Phase::Outside;
        midLine_ = false;
        escape_ = false;
    }

    // A block's bytes decode into at most as many: room for them all first.
    void makeRoom(qsizetype coming)
    {
        if (used_ + coming > Capacity)
            flush();
    }

    // The decoded bytes of the current part go to its place in the file, on the writer's thread.
    void flush()
    {
        if (used_ == 0)
            return;
        Part* part = &parts_.back();
        const qint64 start = part->decoded;
        part->decoded += used_;
        const qint64 room = part->placed ? std::max<qint64>(0, part->length() - start) : 0;
        const qint64 writes = std::min<qint64>(room, used_);
        written_ = written_ || writes > 0;
        if (!writer_)
            writer_ = std::make_unique<BackgroundWork>();
        writer_->run([file = file_.get(), part, data = out_[current_].get(), length = used_, writes, start] {
            part->crc = quint32(crc32(part->crc, data, uInt(length)));
            if (writes > 0)
                file->writeAt(data, writes, part->begin - 1 + start);
        });
        current_ ^= 1;
        used_ = 0;
    }

    static QString label(const Part& part)
    {
        return part.number ? QStringLiteral("part %1").arg(part.number) : QStringLiteral("the data");
    }

    // Every reason the post is not whole, the first the most telling.
    QStringList check() const
    {
        QStringList problems;
        if (!size_)
            problems << QStringLiteral("the =ybegin line gives no size");
        qint64 total = 0;
        for (const Part& part : parts_)
            total = std::max(total, part.total);
        for (const Part& part : parts_) {
            const QString which = label(part);
            if (part.size != size_)
                problems << QStringLiteral("%1 gives another file size").arg(which);
            if (!part.placed && part.total && part.number > part.total) {
                problems << QStringLiteral("%1 is numbered above the total of %2").arg(which).arg(part.total);
                continue;
            }
            if (part.number && !part.hasPartLine && !(part.number == 1 && part.total <= 1)) {
                problems << QStringLiteral("%1 has no =ypart line").arg(which);
                continue;
            }
            if (!part.placed) {
                problems << QStringLiteral("%1 lies outside the file").arg(which);
                continue;
            }
            if (!part.ended) {
                problems << QStringLiteral("%1 has no =yend line").arg(which);
                continue;
            }
            if (part.decoded != part.length())
                problems << QStringLiteral("%1 holds %2 bytes, not %3").arg(which).arg(part.decoded).arg(part.length());
            else if (part.endSize && *part.endSize != part.decoded)
                problems << QStringLiteral("%1 holds %2 bytes, its =yend line says %3")
                                .arg(which).arg(part.decoded).arg(*part.endSize);
            if (part.endPart && *part.endPart != part.number)
                problems << QStringLiteral("%1 ends as part %2").arg(which).arg(*part.endPart);
            const std::optional<quint32> expected = part.partCrc ? part.partCrc : part.number ? std::nullopt : part.fileCrc;
            if (expected && *expected != part.crc)
                problems << QStringLiteral("wrong CRC in %1").arg(which);
        }
        if (!problems.isEmpty() || !size_)
            return problems;

        // The parts in file order: the same part twice is harmless, any other overlap or gap is not.
        std::vector<const Part*> order;
        for (const Part& part : parts_)
            order.push_back(&part);
        std::stable_sort(order.begin(), order.end(), [](const Part* a, const Part* b) { return a->begin < b->begin; });
        // Missing parts are told by their numbers when total= gives them, else as the bytes they leave out.
        QStringList gaps;
        qint64 next = 1;
        const Part* before = nullptr;
        std::vector<const Part*> distinct;
        for (const Part* part : order) {
            if (before && part->begin == before->begin && part->end == before->end && part->crc == before->crc)
                continue;
            if (part->begin < next)
                problems << QStringLiteral("%1 and %2 overlap").arg(label(*before), label(*part));
            else if (part->begin > next)
                gaps << missing(next, part->begin - 1);
            next = std::max(next, part->end + 1);
            before = part;
            distinct.push_back(part);
        }
        if (next <= *size_)
            gaps << missing(next, *size_);
        QList<qint64> absent;
        if (total > 0) {
            std::vector<bool> seen(size_t(std::min<qint64>(total, 1 << 20)) + 1);
            for (const Part* part : distinct)
                if (part->number > 0 && part->number < qint64(seen.size()))
                    seen[size_t(part->number)] = true;
            for (qint64 n = 1; n < qint64(seen.size()); ++n)
                if (!seen[size_t(n)])
                    absent << n;
        }
        if (!absent.isEmpty())
            problems.prepend(missingParts(absent, total));
        else
            problems += gaps;
        if (!problems.isEmpty())
            return problems;

        // The whole file's CRC, when a part gives it, from the parts' own.
        std::optional<quint32> fileCrc;
        for (const Part& part : parts_)
            if (part.number && part.fileCrc)
                fileCrc = part.fileCrc;
        if (fileCrc) {
            uLong crc = 0;
            for (const Part* part : distinct)
                crc = crc32_combine(crc, part->crc, z_off_t(part->length()));
            if (quint32(crc) != *fileCrc)
                problems << QStringLiteral("wrong CRC of the whole file");
        }
        return problems;
    }

    static QString missingParts(const QList<qint64>& absent, qint64 total)
    {
        if (absent.size() == 1)
            return QStringLiteral("part %1 of %2 is missing").arg(absent.first()).arg(total);
        QStringList numbers;
        for (qsizetype i = 0; i < std::min<qsizetype>(absent.size(), 5); ++i)
            numbers << QString::number(absent[i]);
        const QString listed = absent.size() > 5 ? numbers.join(QStringLiteral(", ")) + QStringLiteral(", ...")
                                                 : numbers.mid(0, numbers.size() - 1).join(QStringLiteral(", "))
                                                       + QStringLiteral(" and ") + numbers.last();
        return QStringLiteral("%1 of %2 parts are missing (%3)").arg(absent.size()).arg(total).arg(listed);
    }

    static QString missing(qint64 from, qint64 to)
    {
        return from == to ? QStringLiteral("byte %1 is missing").arg(from)
                          : QStringLiteral("bytes %1 to %2 are missing").arg(from).arg(to);
    }

    static constexpr qsizetype Capacity = YencDecoder::ReadSize + YencDecoder::LineCap + Padding;

    const YencDecoder::Target& target_;
    QString name_;
    std::optional<qint64> size_;
    std::deque<Part> parts_;  // a writer's job holds on to its part
    Phase phase_ = Phase::Outside;
    bool midLine_ = false;
    bool skipping_ = false;
    bool escape_ = false;
    bool written_ = false;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<unsigned char[]> out_[2] = {std::make_unique_for_overwrite<unsigned char[]>(Capacity + Padding),
                                                std::make_unique_for_overwrite<unsigned char[]>(Capacity + Padding)};
    std::unique_ptr<BackgroundWork> writer_;  // after the file and the buffers: it is stopped before they go
    int current_ = 0;
    qsizetype used_ = 0;
};

}  // namespace

QString YencDecoder::damagedName(const QString& name)
{
    return plainFileName(name + QStringLiteral(".damaged"));
}

YencDecoder::Result YencDecoder::decode(const QString& inputPath, const Target& target)
{
    OutputFile.clear();
    const int input = ::open(QFile::encodeName(inputPath).constData(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        throw Failure(Err::DecoderCannotRead,
                      QStringLiteral("The file %1 cannot be read: %2").arg(inputPath, systemError(errno)));
    const auto closeInput = std::unique_ptr<const int, void (*)(const int*)>(&input, [](const int* fd) { ::close(*fd); });
    struct stat info {};
    const qint64 size = ::fstat(input, &info) == 0 && S_ISREG(info.st_mode) ? qint64(info.st_size) : -1;
    ::posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL);

    Decoding decoding(target);
    // The unfinished line of one read is moved to the front and completed by the next.
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(LineCap + ReadSize + Padding);
    unsigned char* const start = buffer.get();
    qsizetype kept = 0;
    qint64 consumed = 0;
    int shown = -1;
    const auto report = [&](int percent) {
        if (percent != shown && progress)
            progress(percent);
        shown = percent;
    };
    report(0);
    for (;;) {
        ssize_t got;
        do
            got = ::read(input, start + kept, size_t(ReadSize));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw Failure(Err::DecoderCannotRead,
                          QStringLiteral("The file %1 cannot be read: %2").arg(inputPath, systemError(errno)));
        consumed += got;
        unsigned char* const end = start + kept + got;
        std::memset(end, '\n', Padding);  // a sentinel line end, and room to read a word past it
        const unsigned char* rest = decoding.block(start, end, got == 0);
        if (got == 0)
            break;
        kept = end - rest;
        std::memmove(start, rest, size_t(kept));
        if (size > 0)
            report(int(std::min<qint64>(99, consumed * 100 / size)));
    }
    const Result result = decoding.finish();
    report(100);
    OutputFile = result.path;
    return result;
}

bool YencDecoder::holdsYenc(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool lineStart = true;
    while (!file.atEnd()) {
        const QByteArray piece = file.readLine(LineCap);
        if (piece.isEmpty())
            break;
        if (lineStart) {
            if (piece.startsWith("=ybegin "))
                return true;
            qsizetype length = piece.size();
            while (length > 0 && (piece[length - 1] == '\n' || piece[length - 1] == '\r'))
                --length;
            if (UuDecoder::isBeginLine(piece.constData(), length))
                return false;
        }
        lineStart = piece.endsWith('\n');
    }
    return false;
}

}  // namespace tolvane
