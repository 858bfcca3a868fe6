#include "decode/Crc32.h"

#include <libdeflate.h>

#include <array>

namespace tolvane::decoding {

namespace {

// The CRC's polynomial, bits reversed: the lowest bit is the highest power.
constexpr quint32 Polynomial = 0xedb88320u;
constexpr quint32 One = 1u << 31;  // the polynomial 1

// a times b, modulo the CRC's polynomial.
constexpr quint32 multiply(quint32 a, quint32 b)
{
    quint32 product = 0;
    for (quint32 bit = One; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = b & 1 ? (b >> 1) ^ Polynomial : b >> 1;
    }
    return product;
}

// x to the power 2^k, for k from 0 to 63.
constexpr std::array<quint32, 64> makePowers()
{
    std::array<quint32, 64> powers{};
    powers[0] = One >> 1;  // x
    for (size_t k = 1; k < powers.size(); ++k)
        powers[k] = multiply(powers[k - 1], powers[k - 1]);
    return powers;
}
constexpr std::array<quint32, 64> Powers = makePowers();

}  // namespace

quint32 crc32(const void* data, qsizetype length, quint32 crc)
{
    return quint32(libdeflate_crc32(crc, data, size_t(length)));
}

// Appending n bytes of zeros multiplies a CRC by x^(8n); the second piece's CRC then adds on.
quint32 crc32Combine(quint32 first, quint32 second, qint64 secondLength)
{
    quint32 shifted = first;
    quint64 bits = quint64(secondLength) * 8;
    for (size_t k = 0; bits != 0; ++k, bits >>= 1)
        if (bits & 1)
            shifted = multiply(Powers[k], shifted);
    return shifted ^ second;
}

}  // namespace tolvane::decoding
