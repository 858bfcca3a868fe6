#include "decode/YencDecoder.h"

#include "base/Failure.h"
#include "decode/Crc32.h"
#include "decode/DecodedFile.h"
#include "decode/UuDecoder.h"
#include "decode/YencKernels.h"
#include "decode/YencPostCheck.h"

#include <QByteArrayView>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>

namespace tolvane {

using decoding::JobQueue;
using decoding::OutputFile;

namespace {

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

using Part = yenc::PartFacts;

class Decoding {
public:
    // `inputSize`: the working file's size, or -1 when it is no plain file.
    Decoding(const YencDecoder::Target& target, qint64 inputSize)
        : target_(target), inputSize_(inputSize < 0 ? std::numeric_limits<qint64>::max() : inputSize)
    {
    }

    // Works through [p, end) of a block, whose byte at `end` is a line feed.
    // Returns where an unfinished last line starts that the next block completes.
    const unsigned char* block(const unsigned char* p, const unsigned char* end, bool last)
    {
        makeRoom(end - p);
        const void* lastFeed = memrchr(p, '\n', size_t(end - p));
        const unsigned char* whole = lastFeed ? static_cast<const unsigned char*>(lastFeed) + 1 : p;
        whole_ = whole;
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
        if (writer_) {
            writer_->wait();
            for (auto& summer : summers_)
                summer->wait();
            for (int i = 1; i <= Buffers; ++i)  // the oldest first
                reclaim(buffers_[(current_ + i) % Buffers]);
        }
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

    // A block's decoded bytes, with room for the vector stores past them.
    static constexpr qsizetype Capacity = YencDecoder::ReadSize + YencDecoder::LineCap + yenc::Padding;

    // Decoded bytes on their way out, the CRCs of their halves, and how many of
    // their jobs are not done yet.
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes = std::make_unique_for_overwrite<unsigned char[]>(Capacity + yenc::Padding);
        Part* part = nullptr;
        qsizetype length[2] = {};
        quint32 crc[2] = {};
        std::atomic<int> pending = 0;
        void finished()
        {
            pending.fetch_sub(1);
            pending.notify_all();
        }
    };

    // A data line from its start.
    const unsigned char* dataLineStart(const unsigned char* p, const unsigned char* end)
    {
        if (phase_ == Phase::AfterBegin)
            place();
        escape_ = false;
        return data(p, end);
    }

    const unsigned char* data(const unsigned char* p, const unsigned char* end)
    {
        unsigned char* out = buffers_[current_].bytes.get() + used_;
        const unsigned char* feed = yenc::decodeData(p, whole_, end, out, escape_, YencDecoder::mostLanes);
        used_ = out - buffers_[current_].bytes.get();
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
            const bool emptyFile = size_ == 0 && part.begin == 1 && part.end == 0;
            part.placed = size_ && part.begin >= 1 && (part.end >= part.begin || emptyFile) && part.end <= *size_;
        } else if (part.number == 0 || (part.number == 1 && part.total <= 1)) {
            part.begin = 1;  // a post of one part: the whole file
            part.end = size_.value_or(0);
            part.placed = size_.has_value();
        } else {
            part.placed = false;
        }
        part.placed = part.placed && (part.total == 0 || part.number <= part.total);
        if (part.placed) {
            largestPart_ = std::max(largestPart_, std::min(part.length(), inputSize_));
            claimedParts_ = std::max(claimedParts_, std::min<qint64>(part.total, yenc::MostParts));
        }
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
        const qint64 offset = part->begin - 1 + start;
        const qint64 wanted = part->placed ? std::clamp<qint64>(part->length() - start, 0, used_) : 0;
        const qint64 writes = wanted > 0 ? std::clamp<qint64>(bound() - offset, 0, wanted) : 0;
        written_ = written_ || writes > 0;
        refused_ = refused_ || writes < wanted;
        if (!writer_) {
            writer_ = std::make_unique<JobQueue>();
            for (auto& summer : summers_)
                summer = std::make_unique<JobQueue>();
        }
        // The CRC and the write each take about as long as the decoding: the
        // write has a thread of its own, the CRC two, each for half the bytes.
        Buffer& buffer = buffers_[current_];
        buffer.part = part;
        buffer.length[0] = used_ / 2;
        buffer.length[1] = used_ - buffer.length[0];
        buffer.pending = writes > 0 ? 3 : 2;
        const unsigned char* data = buffer.bytes.get();
        for (int i = 0; i < 2; ++i)
            summers_[i]->run([&buffer, i, from = data + (i ? buffer.length[0] : 0)] {
                const auto done = qScopeGuard([&buffer] { buffer.finished(); });
                buffer.crc[i] = decoding::crc32(from, buffer.length[i]);
            });
        if (writes > 0)
            writer_->run([&buffer, file = file_.get(), data, writes, offset] {
                const auto done = qScopeGuard([&buffer] { buffer.finished(); });
                file->writeAt(data, writes, offset);
            });
        current_ = (current_ + 1) % Buffers;
        used_ = 0;
        reclaim(buffers_[current_]);
    }

    // Waits until the jobs of a buffer handed over earlier are done, and adds its CRCs to its part's.
    static void reclaim(Buffer& buffer)
    {
        for (int left = buffer.pending.load(); left > 0; left = buffer.pending.load())
            buffer.pending.wait(left);
        if (!buffer.part)
            return;
        quint32 crc = buffer.part->crc;
        for (int i = 0; i < 2; ++i)
            crc = decoding::crc32Combine(crc, buffer.crc[i], buffer.length[i]);
        buffer.part->crc = crc;
        buffer.part = nullptr;
    }

    // Every reason the post is not whole, the first the most telling.
    QStringList check() const
    {
        QStringList problems = yenc::postProblems(size_, parts_);
        if (refused_)
            problems << QStringLiteral("bytes placed past the %1 that the post's parts can hold were not written")
                            .arg(bound());
        return problems;
    }

    // How far into the file the post's parts can reach, whatever size or place a
    // part claims: the parts (the =ybegin parts of the working file, or as many
    // as total= gives when more, up to yenc::MostParts) times the largest part seen
    // (its =ypart range, as long as the working file at most); and never less
    // than the working file's size, which a whole post cannot exceed. It only
    // grows as parts come: a short last part that comes before every other part
    // of a post that lacks parts may be refused bytes the final bound allows.
    qint64 bound() const
    {
        const qint64 parts = std::max(qint64(parts_.size()), claimedParts_);
        qint64 held = 0;
        if (__builtin_mul_overflow(parts, largestPart_, &held))
            held = std::numeric_limits<qint64>::max();
        return std::max(inputSize_, held);
    }

    const YencDecoder::Target& target_;
    const qint64 inputSize_;
    qint64 largestPart_ = 0;
    qint64 claimedParts_ = 0;
    QString name_;
    std::optional<qint64> size_;
    std::deque<Part> parts_;  // a buffer holds on to its part
    Phase phase_ = Phase::Outside;
    const unsigned char* whole_ = nullptr;  // the lines of the block that start before it are complete
    bool midLine_ = false;
    bool skipping_ = false;
    bool escape_ = false;
    bool written_ = false;
    bool refused_ = false;  // bytes past bound() were not written
    std::unique_ptr<OutputFile> file_;
    // A ring of buffers, so that a slow moment of one thread holds up no other;
    // before the threads, which are stopped before the buffers go.
    static constexpr int Buffers = 4;
    Buffer buffers_[Buffers];
    std::unique_ptr<JobQueue> writer_;
    std::unique_ptr<JobQueue> summers_[2];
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
    decoding::InputFile input(inputPath);
    return run([&](unsigned char* into, qint64 most) { return input.read(into, most); }, input.size(), target);
}

YencDecoder::Result YencDecoder::decode(QByteArrayView input, const Target& target)
{
    OutputFile.clear();
    qsizetype at = 0;
    return run(
        [&](unsigned char* into, qint64 most) {
            const qsizetype n = std::min<qsizetype>(most, input.size() - at);
            std::memcpy(into, input.data() + at, size_t(n));
            at += n;
            return qint64(n);
        },
        input.size(), target);
}

YencDecoder::Result YencDecoder::run(const ReadSome& read, qint64 size, const Target& target)
{
    Decoding decoding(target, size);
    // The unfinished line of one read is moved to the front and completed by the next.
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(LineCap + ReadSize + yenc::Padding);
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
        const qint64 got = read(start + kept, ReadSize);
        consumed += got;
        unsigned char* const end = start + kept + got;
        std::memset(end, '\n', yenc::Padding);  // a sentinel line end, and room to read a word past it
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

namespace {

// Which begin line comes first among the pieces `next` gives: lines of at
// most LineCap bytes, the longer ones in pieces, an empty view at the end.
template <class Next>
YencDecoder::Begin firstBegin(Next&& next)
{
    bool lineStart = true;
    for (QByteArrayView piece = next(); !piece.isEmpty(); piece = next()) {
        if (lineStart) {
            if (piece.startsWith("=ybegin "))
                return YencDecoder::Begin::Yenc;
            qsizetype length = piece.size();
            while (length > 0 && (piece[length - 1] == '\n' || piece[length - 1] == '\r'))
                --length;
            if (UuDecoder::isBeginLine(piece.data(), length))
                return YencDecoder::Begin::Uu;
        }
        lineStart = piece.endsWith('\n');
    }
    return YencDecoder::Begin::None;
}

}  // namespace

YencDecoder::Begin YencDecoder::firstBeginOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Begin::None;
    QByteArray piece;
    return firstBegin([&] { return QByteArrayView(piece = file.readLine(LineCap)); });
}

YencDecoder::Begin YencDecoder::firstBeginOf(QByteArrayView input)
{
    return firstBegin([&] {
        const qsizetype most = std::min<qsizetype>(input.size(), LineCap - 1);
        const qsizetype feed = input.first(most).indexOf('\n');
        const QByteArrayView piece = input.first(feed < 0 ? most : feed + 1);
        input = input.sliced(piece.size());
        return piece;
    });
}

bool YencDecoder::holdsYenc(const QString& path)
{
    return firstBeginOf(path) == Begin::Yenc;
}

bool YencDecoder::holdsYenc(QByteArrayView input)
{
    return firstBeginOf(input) == Begin::Yenc;
}

}  // namespace tolvane
