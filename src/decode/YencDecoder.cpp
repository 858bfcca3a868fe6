#include "decode/YencDecoder.h"

#include "base/Failure.h"
#include "decode/Crc32.h"
#include "decode/DecodedFile.h"
#include "decode/UuDecoder.h"

#include <QByteArrayView>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TOLVANE_YENC_AVX2 1
#endif

namespace tolvane {

using decoding::JobQueue;
using decoding::OutputFile;

namespace {

// Eight bytes at a time: the line feed, the carriage return and the escape
// character are the only bytes that are not data. The first byte in memory is
// the lowest of a word.
static_assert(std::endian::native == std::endian::little);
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

constexpr int Padding = 64;  // readable bytes after a block's sentinel line feed, and room after the decoded bytes

// The special byte at `p`. Returns false at a line feed, which stays at `p`.
inline bool special(const unsigned char*& p, unsigned char*& o, bool& escape)
{
    const unsigned char c = *p;
    if (c == '\n')
        return false;
    ++p;
    if (c == '\r')
        return true;
    const unsigned char e = *p;  // after the escape character
    if (e == '\n') {
        escape = true;  // at a block's end its byte follows; at a line's end it is dropped
        return false;
    }
    ++p;
    if (e != '\r')
        *o++ = static_cast<unsigned char>(e - 106);
    return true;
}

// Whether decoding goes on at the line after the line feed at `p`: the line
// is complete (it starts before `whole`) and is no keyword line, which the
// caller sees to. A dot at a line's start is data: the transport's doubled
// dots were undone before the line reached the working file.
inline bool goesOn(const unsigned char* p, const unsigned char* whole)
{
    const unsigned char* next = p + 1;
    return next < whole && !(next[0] == '=' && next[1] == 'y');
}

// An escape character pending from the block before.
inline void pendingEscape(const unsigned char*& p, unsigned char*& o, bool& escape)
{
    if (!escape || *p == '\n')
        return;
    escape = false;
    if (*p != '\r')
        *o++ = static_cast<unsigned char>(*p - 106);
    ++p;
}

// Decodes data from `p` up to a line feed, which is always there: a line's
// own, or the sentinel after the block. Goes on over the lines that follow as
// long as goesOn() says so. Returns where the last line feed is; an escape
// character before it stays pending in `escape`. Eight bytes at a time are
// written; those after the first special byte are written again.
const unsigned char* decodeData(const unsigned char* p, const unsigned char* whole, unsigned char*& out, bool& escape)
{
    unsigned char* o = out;
    pendingEscape(p, o, escape);
    for (;;) {
        quint64 word;
        std::memcpy(&word, p, 8);
        const quint64 found = specials(word);
        word = minus42(word);
        std::memcpy(o, &word, 8);
        const int plain = found ? __builtin_ctzll(found) / 8 : 8;
        o += plain;
        p += plain;
        if (plain == 8)
            continue;
        if (special(p, o, escape))
            continue;
        if (!goesOn(p, whole))
            break;
        ++p;
        escape = false;  // an escape character at the end of a line escapes nothing
    }
    out = o;
    return p;
}

#ifdef TOLVANE_YENC_AVX2
// The same, 32 bytes at a time.
__attribute__((target("avx2"))) const unsigned char* decodeDataAvx2(const unsigned char* p, const unsigned char* whole,
                                                                     unsigned char*& out, bool& escape)
{
    unsigned char* o = out;
    pendingEscape(p, o, escape);
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    const __m256i escapeCharacter = _mm256_set1_epi8('=');
    const __m256i fortyTwo = _mm256_set1_epi8(42);
    for (;;) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i found = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(chars, lineFeed), _mm256_cmpeq_epi8(chars, carriageReturn)),
            _mm256_cmpeq_epi8(chars, escapeCharacter));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_sub_epi8(chars, fortyTwo));
        const unsigned mask = unsigned(_mm256_movemask_epi8(found));
        const int plain = mask ? __builtin_ctz(mask) : 32;
        o += plain;
        p += plain;
        if (plain == 32)
            continue;
        if (special(p, o, escape))
            continue;
        if (!goesOn(p, whole))
            break;
        ++p;
        escape = false;
    }
    out = o;
    return p;
}

// The same, 64 bytes at a time, without a branch for each line or escape:
// the escape characters, carriage returns and line feeds of a window are
// squeezed out in the register and the escaped bytes lose 64 more. A window
// stops before a line that goesOn() would not go on with, and before a line
// feed in its last two bytes (the next line's start is looked at in the same
// window). A window with two escape characters in a row, which no usual
// encoder writes, takes the way of the loops above.
__attribute__((target("avx512bw,avx512vbmi2,popcnt,bmi"))) const unsigned char*
decodeDataAvx512(const unsigned char* p, const unsigned char* whole, const unsigned char* end, unsigned char*& out,
                 bool& escape)
{
    unsigned char* o = out;
    pendingEscape(p, o, escape);
    if (escape) {
        out = o;
        return p;  // at a line feed, which the caller sees to
    }
    // The line feed to stop at: the last one of the complete lines, else the sentinel.
    const unsigned char* const stop = p < whole ? whole - 1 : end;
    const __m512i lineFeed = _mm512_set1_epi8('\n');
    const __m512i carriageReturn = _mm512_set1_epi8('\r');
    const __m512i escapeCharacter = _mm512_set1_epi8('=');
    const __m512i letterY = _mm512_set1_epi8('y');
    const __m512i fortyTwo = _mm512_set1_epi8(42);
    const __m512i sixtyFour = _mm512_set1_epi8(64);
    while (p < stop) {
        const __m512i chars = _mm512_loadu_si512(p);
        const __m512i less42 = _mm512_sub_epi8(chars, fortyTwo);
        const qsizetype left = stop - p;
        int n = left < 64 ? int(left) : 64;
        quint64 feeds = _mm512_cmpeq_epi8_mask(chars, lineFeed);
        const quint64 tail = feeds & (3ull << 62);
        if (tail && __builtin_ctzll(tail) < n)
            n = __builtin_ctzll(tail);
        quint64 window = n == 64 ? ~0ull : (1ull << n) - 1;
        feeds &= window;
        const quint64 equals = _mm512_cmpeq_epi8_mask(chars, escapeCharacter);
        const quint64 starts = feeds << 1;  // lines that start inside the window
        const quint64 seen = starts & equals & (_mm512_cmpeq_epi8_mask(chars, letterY) >> 1);
        bool here = false;  // the window ends at a line feed that the caller goes on from
        if (seen) {
            n = __builtin_ctzll(seen) - 1;
            window = (1ull << n) - 1;
            feeds &= window;
            here = true;
        }
        quint64 escapes = equals & window;
        if (escapes & (escapes << 1)) {
            // Byte by byte up to the first byte that is not data, as the loops above go.
            const quint64 found = _mm512_cmpeq_epi8_mask(chars, lineFeed) | _mm512_cmpeq_epi8_mask(chars, carriageReturn)
                                  | equals;
            const int plain = __builtin_ctzll(found);  // there are two escape characters
            _mm512_storeu_si512(o, less42);
            o += plain;
            p += plain;
            if (special(p, o, escape))
                continue;
            if (!goesOn(p, whole))
                break;
            ++p;
            escape = false;
            continue;
        }
        bool lastEscapes = false;  // an escape character just before where the window ends
        if (n > 0 && (escapes >> (n - 1) & 1)) {
            if (n == 64) {
                n = 63;  // its escaped byte is in the next window
                window >>= 1;
                escapes &= window;
                feeds &= window;
            } else {
                lastEscapes = true;
            }
        }
        const quint64 returns = _mm512_cmpeq_epi8_mask(chars, carriageReturn);
        const __m512i bytes = _mm512_mask_sub_epi8(less42, escapes << 1, less42, sixtyFour);
        const quint64 keep = window & ~(escapes | returns | feeds);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, bytes));
        o += __builtin_popcountll(keep);
        p += n;
        if (here || p == stop) {
            escape = lastEscapes;  // pending when `stop` is the sentinel, else dropped by the caller
            break;
        }
    }
    out = o;
    return p;
}

// The widest instructions this processor has, and the widest a test allows.
int widestLanes()
{
    static const int supported = [] {
        __builtin_cpu_init();  // this may run before the library's own constructors
        if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2"))
            return 512;
        return __builtin_cpu_supports("avx2") ? 256 : 64;
    }();
    return supported;
}
#endif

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
    quint32 crc = 0;       // of those bytes, added up as the CRC threads finish them
    qint64 length() const { return end - begin + 1; }
};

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
    static constexpr qsizetype Capacity = YencDecoder::ReadSize + YencDecoder::LineCap + Padding;

    // Decoded bytes on their way out, the CRCs of their halves, and how many of
    // their jobs are not done yet.
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes = std::make_unique_for_overwrite<unsigned char[]>(Capacity + Padding);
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
#ifdef TOLVANE_YENC_AVX2
        const int lanes = std::min(widestLanes(), YencDecoder::mostLanes);
        const unsigned char* feed = lanes >= 512   ? decodeDataAvx512(p, whole_, end, out, escape_)
                                    : lanes >= 256 ? decodeDataAvx2(p, whole_, out, escape_)
                                                   : decodeData(p, whole_, out, escape_);
#else
        const unsigned char* feed = decodeData(p, whole_, out, escape_);
#endif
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
            claimedParts_ = std::max(claimedParts_, std::min<qint64>(part.total, MostParts));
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

    static QString label(const Part& part)
    {
        return part.number ? QStringLiteral("part %1").arg(part.number) : QStringLiteral("the data");
    }

    // Every reason the post is not whole, the first the most telling.
    QStringList check() const
    {
        QStringList problems = partProblems();
        if (refused_)
            problems << QStringLiteral("bytes placed past the %1 that the post's parts can hold were not written")
                            .arg(bound());
        return problems;
    }

    // How far into the file the post's parts can reach, whatever size or place a
    // part claims: the parts (the =ybegin parts of the working file, or as many
    // as total= gives when more, up to MostParts) times the largest part seen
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

    QStringList partProblems() const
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
            std::vector<bool> seen(size_t(std::min<qint64>(total, MostParts)) + 1);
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
            quint32 crc = 0;
            for (const Part* part : distinct)
                crc = decoding::crc32Combine(crc, part->crc, part->length());
            if (crc != *fileCrc)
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


    static constexpr qint64 MostParts = 1 << 20;  // as many as the missing parts are counted up to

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
        const qint64 got = read(start + kept, ReadSize);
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

namespace {

// Whether a "=ybegin " line comes before any uuencode begin line among the
// pieces `next` gives: lines of at most LineCap bytes, the longer ones in
// pieces, an empty view at the end.
template <class Next>
bool yencBeforeUu(Next&& next)
{
    bool lineStart = true;
    for (QByteArrayView piece = next(); !piece.isEmpty(); piece = next()) {
        if (lineStart) {
            if (piece.startsWith("=ybegin "))
                return true;
            qsizetype length = piece.size();
            while (length > 0 && (piece[length - 1] == '\n' || piece[length - 1] == '\r'))
                --length;
            if (UuDecoder::isBeginLine(piece.data(), length))
                return false;
        }
        lineStart = piece.endsWith('\n');
    }
    return false;
}

}  // namespace

bool YencDecoder::holdsYenc(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray piece;
    return yencBeforeUu([&] { return QByteArrayView(piece = file.readLine(LineCap)); });
}

bool YencDecoder::holdsYenc(QByteArrayView input)
{
    return yencBeforeUu([&] {
        const qsizetype most = std::min<qsizetype>(input.size(), LineCap - 1);
        const qsizetype feed = input.first(most).indexOf('\n');
        const QByteArrayView piece = input.first(feed < 0 ? most : feed + 1);
        input = input.sliced(piece.size());
        return piece;
    });
}

}  // namespace tolvane
