#include "decode/UuDecoder.h"

#include "base/Failure.h"
#include "decode/DecodedFile.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TOLVANE_UU_AVX2 1
#endif

namespace tolvane {

using decoding::JobQueue;
using decoding::OutputFile;

namespace {

// The value of each character: space to "`" are 0 to 63 ("`" is 0, as space
// is); every other character is no uuencode character.
constexpr unsigned char Bad = 0x80;
constexpr std::array<unsigned char, 256> makeValues()
{
    std::array<unsigned char, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[c] = c >= 32 && c <= 96 ? static_cast<unsigned char>((c - 32) & 63) : Bad;
    return values;
}
constexpr std::array<unsigned char, 256> Values = makeValues();

constexpr int FullLineBytes = 45;  // a full line, length character "M"
constexpr int FullLineChars = 61;
constexpr int MaxLineBytes = 63;
constexpr int Slack = 64;          // room for whole-group and vector stores past a line's bytes

// Characters of a line of n bytes: the length character and four for every
// three bytes. Mail and news systems cut trailing blanks, and in the old style
// a blank is a 0: the padding of the last group may be missing, and so may up
// to one group of data characters (up to three zero bytes at the line's end;
// a random line loses more in one case of 64^5). The missing characters count
// as 0. A line shorter still is text, such as "-- " or "PART 2 OF 3".
constexpr int fullChars(int n) { return 1 + (n + 2) / 3 * 4; }
constexpr int exactChars(int n) { return 1 + (n * 4 + 2) / 3; }
constexpr int CutChars = 4;

// Decodes the characters of one line into whole groups of three bytes.
// Returns false when a character is no uuencode character.
bool decodeGroups(const unsigned char* c, int groups, unsigned char* out)
{
    unsigned char bad = 0;
    for (int g = 0; g < groups; ++g, c += 4, out += 3) {
        const unsigned a = Values[c[0]], b = Values[c[1]], d = Values[c[2]], e = Values[c[3]];
        bad |= a | b | d | e;
        out[0] = static_cast<unsigned char>(a << 2 | b >> 4);
        out[1] = static_cast<unsigned char>(b << 4 | d >> 2);
        out[2] = static_cast<unsigned char>(d << 6 | e);
    }
    return !(bad & Bad);
}

#ifdef TOLVANE_UU_AVX2
// 32 characters (eight groups) into 24 bytes at `out`, stored as 32; false when one is no uuencode character.
__attribute__((target("avx2"))) inline bool decode32(const unsigned char* in, unsigned char* out)
{
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i shifted = _mm256_sub_epi8(chars, _mm256_set1_epi8(32));
    const __m256i inRange = _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, _mm256_set1_epi8(64)), shifted);
    const __m256i values = _mm256_and_si256(shifted, _mm256_set1_epi8(63));
    // [a b c d] -> a<<6|b, c<<6|d -> a<<18|b<<12|c<<6|d in each 32-bit lane.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(
        words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8,
                                14, 13, 12, -1, -1, -1, -1));
    const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    return _mm256_movemask_epi8(inRange) == -1;
}

// The 60 characters of a full line into its 45 bytes (storing up to out + 53).
__attribute__((target("avx2"))) bool decodeFullLineAvx2(const unsigned char* in, unsigned char* out)
{
    // Groups 0..7 and 7..14: the shared group is written twice with the same bytes.
    const bool first = decode32(in, out);
    const bool second = decode32(in + 28, out + 21);
    return first && second;
}

const bool HasAvx2 = [] {
    __builtin_cpu_init();  // this may run before the library's own constructors
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

bool decodeFullLine(const unsigned char* in, unsigned char* out)
{
#ifdef TOLVANE_UU_AVX2
    if (HasAvx2)
        return decodeFullLineAvx2(in, out);
#endif
    return decodeGroups(in, FullLineBytes / 3, out);
}

bool startsWithNoCase(const char* p, qsizetype length, const char* word)
{
    const qsizetype n = qsizetype(std::strlen(word));
    if (length < n)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if ((p[i] | 0x20) != word[i])
            return false;
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// "begin", a mode in octal, the name. "begin-base64" and a begin without a mode are not.
bool parseBegin(const char* p, qsizetype length, QByteArray& name)
{
    if (!startsWithNoCase(p, length, "begin"))
        return false;
    qsizetype i = 5;
    if (i >= length || !isBlank(p[i]))
        return false;
    while (i < length && isBlank(p[i]))
        ++i;
    const qsizetype digits = i;
    while (i < length && p[i] >= '0' && p[i] <= '7')
        ++i;
    if (i == digits || (i < length && !isBlank(p[i])))
        return false;
    while (i < length && isBlank(p[i]))
        ++i;
    qsizetype last = length;
    while (last > i && isBlank(p[last - 1]))
        --last;
    name = QByteArray(p + i, last - i);
    return true;
}

bool isEndLine(const char* p, qsizetype length)
{
    while (length > 0 && isBlank(p[length - 1]))
        --length;
    return length == 3 && startsWithNoCase(p, length, "end");
}

// One decode: the lines of the input in, the file out.
class Decoding {
public:
    Decoding(const UuDecoder::Target& target) : target_(target)
    {
        if (!target_.fileName.isEmpty()) {
            fileName_ = plainFileName(target_.fileName);
            if (fileName_.isEmpty())
                throw Failure(Err::DecoderNoName,
                              QStringLiteral("The name \"%1\" is no usable file name.").arg(target_.fileName));
        }
    }

    bool done() const { return phase_ == Phase::Done; }

    // Works through the complete lines of [p, end); returns where the unfinished last line starts.
    const char* lines(const char* p, const char* end)
    {
        while (p < end && phase_ != Phase::Done) {
            // A full line, as nearly every line of a large file is.
            if (phase_ == Phase::InData && end - p > FullLineChars && p[0] == 'M') {
                const char* after = p + FullLineChars;
                const int ending = after[0] == '\n' ? 1 : after[0] == '\r' && end - after > 1 && after[1] == '\n' ? 2 : 0;
                if (ending) {
                    makeRoom();
                    if (decodeFullLine(reinterpret_cast<const unsigned char*>(p + 1), out_[current_].get() + used_)) {
                        hasPending_ = false;  // a short line before a full one was a stray line
                        used_ += FullLineBytes;
                        ++dataLines_;
                        lastWasEmpty_ = false;
                        p = after + ending;
                        continue;
                    }
                }
            }
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!newline)
                return p;
            line(p, newline - p);
            p = newline + 1;
        }
        return end;
    }

    struct Written {
        QString path;
        bool endLineMissing = false;
    };

    // The input has ended; `rest` is its last line when that has no line feed.
    Written finish(const char* rest, qsizetype length)
    {
        if (length > 0 && phase_ != Phase::Done)
            line(rest, length);
        if (phase_ == Phase::Done && dataLines_ > 0)
            return {commit()};
        if (phase_ == Phase::BeforeBegin) {
            if (fileName_.isEmpty())
                throw Failure(Err::DecoderNoBegin, QStringLiteral("The input holds no begin line."));
            throw Failure(Err::DecoderBadData, QStringLiteral("The input holds no encoded data."));
        }
        if (dataLines_ == 0 && !hasPending_)
            throw Failure(Err::DecoderBadData, QStringLiteral("The input holds no encoded data after its begin line."));
        if (!lastWasEmpty_)
            throw Failure(Err::DecoderTruncated, QStringLiteral("The input ends inside the encoded data."));
        return {commit(), true};
    }

private:
    enum class Phase { BeforeBegin, InData, Done };

    void line(const char* p, qsizetype length)
    {
        while (length > 0 && p[length - 1] == '\r')
            --length;
        if (length > UuDecoder::LineCap)
            return;
        if (dataLine(p, length))
            return;
        QByteArray name;
        if (phase_ == Phase::BeforeBegin && parseBegin(p, length, name)) {
            begin(name);
            return;
        }
        if (phase_ == Phase::InData && isEndLine(p, length)) {
            commitPending();
            phase_ = Phase::Done;
        }
    }

    // A line whose length matches its length character and whose characters
    // are all uuencode characters. Returns false for any other line.
    bool dataLine(const char* p, qsizetype length)
    {
        if (length == 0)
            return false;
        const unsigned char* c = reinterpret_cast<const unsigned char*>(p);
        const int n = Values[c[0]];
        if (n & Bad)
            return false;
        const int full = fullChars(n);
        qsizetype have = length;
        while (have > full && isBlank(p[have - 1]))
            --have;
        if (have > full || have < std::max(1, exactChars(n) - CutChars))
            return false;
        unsigned char chars[fullChars(MaxLineBytes)];
        std::memcpy(chars, c + 1, size_t(have - 1));
        std::memset(chars + have - 1, '`', size_t(full - have));
        unsigned char bytes[MaxLineBytes + 3];
        if (!decodeGroups(chars, (n + 2) / 3, bytes))
            return false;
        if (phase_ == Phase::BeforeBegin) {
            if (fileName_.isEmpty())
                return true;  // data before any begin line is not the file's
            start();
        }
        data(bytes, n, have < exactChars(n));
        return true;
    }

    // A line that was cut (it lacks data characters) is weaker evidence than
    // one of its exact length: it tells no line length, and as a short line it
    // does not displace a short line that was not cut.
    void data(const unsigned char* bytes, int n, bool cut)
    {
        lastWasEmpty_ = n == 0;
        const bool exactPending = hasPending_ && !pendingCut_;
        if (n == 0) {
            commitPending();
            ++dataLines_;
        } else if (n >= fullLine_) {
            hasPending_ = false;
            append(bytes, n);
            ++dataLines_;
        } else if (exactPending && pendingBytes_ == n) {
            // Two short lines of one length: this input's lines are shorter than usual.
            fullLine_ = n;
            commitPending();
            append(bytes, n);
            ++dataLines_;
        } else if (exactPending && dataLines_ == 0 && n < pendingBytes_) {
            // The first data line, then a shorter one: the lines are of the first one's
            // length, and the shorter one is the last (or a stray line the next one drops).
            fullLine_ = pendingBytes_;
            commitPending();
            hold(bytes, n, cut);
        } else if (!(cut && exactPending)) {
            hold(bytes, n, cut);
        }
    }

    // A short line is the last line of the data only when the data ends after it.
    void hold(const unsigned char* bytes, int n, bool cut)
    {
        std::memcpy(pending_, bytes, size_t(n));
        pendingBytes_ = n;
        pendingCut_ = cut;
        hasPending_ = true;
    }

    void commitPending()
    {
        if (!hasPending_)
            return;
        hasPending_ = false;
        append(pending_, pendingBytes_);
        ++dataLines_;
    }

    void begin(const QByteArray& announced)
    {
        if (fileName_.isEmpty()) {
            fileName_ = plainFileName(textFromBytes(announced));
            if (fileName_.isEmpty())
                throw Failure(Err::DecoderNoName, QStringLiteral("The begin line names no usable file (\"%1\").")
                                                      .arg(textFromBytes(announced)));
        }
        start();
    }

    void start()
    {
        file_ = std::make_unique<OutputFile>(target_.folder, target_.subFolder, fileName_);
        phase_ = Phase::InData;
    }

    // A full buffer goes to the writer and decoding goes on in the other one,
    // once the writer is done with it.
    void makeRoom()
    {
        if (used_ + MaxLineBytes <= UuDecoder::WriteSize)
            return;
        if (!writer_)
            writer_ = std::make_unique<JobQueue>();
        writer_->wait();
        writer_->run([file = file_.get(), data = out_[current_].get(), length = used_] { file->write(data, length); });
        current_ ^= 1;
        used_ = 0;
    }

    void append(const unsigned char* bytes, int n)
    {
        makeRoom();
        std::memcpy(out_[current_].get() + used_, bytes, size_t(n));
        used_ += n;
    }

    QString commit()
    {
        if (writer_)
            writer_->wait();
        writer_.reset();
        file_->write(out_[current_].get(), used_);
        used_ = 0;
        return file_->commit();
    }

    const UuDecoder::Target& target_;
    QString fileName_;
    Phase phase_ = Phase::BeforeBegin;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<unsigned char[]> out_[2] = {
        std::make_unique_for_overwrite<unsigned char[]>(UuDecoder::WriteSize + Slack),
        std::make_unique_for_overwrite<unsigned char[]>(UuDecoder::WriteSize + Slack)};
    std::unique_ptr<JobQueue> writer_;  // after the file and the buffers: it is stopped before they go
    int current_ = 0;
    qsizetype used_ = 0;
    qint64 dataLines_ = 0;
    bool lastWasEmpty_ = false;
    int fullLine_ = FullLineBytes;
    bool hasPending_ = false;
    bool pendingCut_ = false;
    int pendingBytes_ = 0;
    unsigned char pending_[MaxLineBytes + 3];
};

}  // namespace

QString textFromBytes(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

bool UuDecoder::isBeginLine(const char* line, qsizetype length)
{
    QByteArray name;
    return parseBegin(line, length, name);
}

QString UuDecoder::decode(const QString& inputPath, const Target& target)
{
    OutputFile.clear();
    decoding::InputFile input(inputPath);
    return run([&](char* into, qint64 most) { return input.read(into, most); }, input.size(), target);
}

QString UuDecoder::decode(QIODevice& input, const Target& target)
{
    OutputFile.clear();
    const qint64 size = input.isSequential() ? -1 : input.size() - input.pos();
    return run(
        [&](char* into, qint64 most) -> qint64 {
            qint64 got = input.read(into, most);
            if (got == 0 && input.isSequential() && input.waitForReadyRead(30000))
                got = input.read(into, most);
            if (got < 0)
                throw Failure(Err::DecoderCannotRead, QStringLiteral("The input cannot be read: %1").arg(input.errorString()));
            return got;
        },
        size, target);
}

QString UuDecoder::decode(QByteArrayView input, const Target& target)
{
    OutputFile.clear();
    qsizetype at = 0;
    return run(
        [&](char* into, qint64 most) {
            const qsizetype n = std::min<qsizetype>(most, input.size() - at);
            std::memcpy(into, input.data() + at, size_t(n));
            at += n;
            return qint64(n);
        },
        input.size(), target);
}

QString UuDecoder::run(const ReadSome& read, qint64 size, const Target& target)
{
    Decoding decoding(target);
    // The unfinished line of one read is moved to the front and completed by the next.
    const auto buffer = std::make_unique_for_overwrite<char[]>(ReadSize + LineCap + 1);
    char* const start = buffer.get();
    qsizetype kept = 0;
    bool skippingLongLine = false;
    qint64 consumed = 0;
    int shown = -1;
    const auto report = [&](int percent) {
        if (percent != shown && progress)
            progress(percent);
        shown = percent;
    };
    report(0);
    while (!decoding.done()) {
        const qint64 got = read(start + kept, ReadSize);
        if (got == 0)
            break;
        consumed += got;
        const char* end = start + kept + got;
        const char* p = start;
        if (skippingLongLine) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            p = newline ? newline + 1 : end;
            skippingLongLine = !newline;
        }
        const char* rest = decoding.lines(p, end);
        kept = end - rest;
        if (kept > LineCap) {
            skippingLongLine = true;  // no line of interest is that long: the rest of it is not read into memory
            kept = 0;
        } else {
            std::memmove(start, rest, size_t(kept));
        }
        if (size > 0)
            report(int(std::min<qint64>(99, consumed * 100 / size)));
    }
    const auto written = decoding.finish(start, skippingLongLine ? 0 : kept);
    report(100);
    OutputFile = written.path;
    if (written.endLineMissing)
        throw Failure(Err::DecoderNoEnd, QStringLiteral("The end line of %1 is missing.").arg(written.path));
    return written.path;
}

}  // namespace tolvane
