#include "decode/YencKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TOLVANE_YENC_AVX2 1
#endif

namespace tolvane::yenc {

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
const unsigned char* decodeData64(const unsigned char* p, const unsigned char* whole, unsigned char*& out, bool& escape)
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

// The widest instructions this processor has.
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

}  // namespace

const unsigned char* decodeData(const unsigned char* p, const unsigned char* whole, const unsigned char* end,
                                unsigned char*& out, bool& escape, int mostLanes)
{
#ifdef TOLVANE_YENC_AVX2
    const int lanes = std::min(widestLanes(), mostLanes);
    if (lanes >= 512)
        return decodeDataAvx512(p, whole, end, out, escape);
    if (lanes >= 256)
        return decodeDataAvx2(p, whole, out, escape);
#else
    (void)end;
    (void)mostLanes;
#endif
    return decodeData64(p, whole, out, escape);
}

}  // namespace tolvane::yenc
