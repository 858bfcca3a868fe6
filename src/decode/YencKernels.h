#pragma once

#include <QtGlobal>

// The inner loop of yEnc decoding: the data bytes of a block's lines, in
// eight-byte words, or AVX2 or AVX-512 registers where the processor has them.
namespace tolvane::yenc {

// Readable bytes after a block's sentinel line feed, and room after the decoded bytes.
constexpr int Padding = 64;

// Decodes data from `p` into `out` up to a line feed, which is always there:
// a line's own, or the sentinel at `end` after the block. Goes on over the
// lines that follow while they are complete (start before `whole`) and are no
// keyword lines ("=y" at their start). Returns where the last line feed is,
// with `out` past the bytes decoded; an escape character just before it stays
// pending in `escape`. Writes up to Padding bytes past the decoded ones.
// `mostLanes`: the widest registers to use, in bits (64, 256 or 512).
const unsigned char* decodeData(const unsigned char* p, const unsigned char* whole, const unsigned char* end,
                                unsigned char*& out, bool& escape, int mostLanes);

}  // namespace tolvane::yenc
