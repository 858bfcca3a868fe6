#pragma once

#include <QtGlobal>

// The CRC-32 of yEnc (that of zip and PNG).
namespace tolvane::decoding {

// The CRC of `length` bytes at `data`, going on from `crc`, the CRC of the bytes before them (0 for none).
quint32 crc32(const void* data, qsizetype length, quint32 crc = 0);
// The CRC of two pieces one after the other, from the CRC of each and the second one's length.
quint32 crc32Combine(quint32 first, quint32 second, qint64 secondLength);

}  // namespace tolvane::decoding
