#pragma once

#include "base/FileNames.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace tolvane {

// Tolvane's yEnc decoder, for a working file that holds the parts of one
// posted file, each from its "=ybegin" line through its data lines to its
// "=yend" line, in any order, with any text between them.
//
// Each part's bytes are written at the place its "=ypart" line gives, into a
// temporary file in the target folder. A part is checked against its range
// and against the size and CRC of its "=yend" line; the whole file against
// the size of "=ybegin", the parts that "total=" announces, gaps and overlaps
// between the parts, and the whole file's CRC when one is given. No byte is
// written past what the post's parts can hold (about the parts times the
// largest part), whatever size a part claims; an empty file is a whole file.
// Only a file that passes every check is put in place under its own name. A
// damaged one keeps whatever bytes arrived under its name with ".damaged"
// added, so that it can never be taken for the whole file (a repair tool can
// still use it); when no byte arrived at all, nothing is written.
//
// Memory use does not grow with the input (about 3 MiB): the input is read in
// blocks, and the decoded bytes go out through a ring of four buffers, written
// on a thread of their own while two more threads take their CRC, so that the
// decoding, the CRC and the disk overlap.
//
// Failures carry the decoder numbers of base/Failure.h: DecoderNoBegin when
// the input holds no "=ybegin" line, DecoderNoName when neither name= nor the
// fallback gives a usable name, DecoderCannotRead/DecoderCannotWrite, and a
// full disk as DiskFull. A damaged post is no failure: it is told in the result.
class YencDecoder {
public:
    struct Target {
        QString folder;        // the folder the user chose, used as it stands
        QString subFolder;     // from outside (a group): a plain name below `folder`, made when missing, never a link
        QString fallbackName;  // from outside; used when name= gives no usable file name
    };

    struct Result {
        QString path;    // the full path of the file written, empty when none was
        QString name;    // the file's plain name, as name= (or the fallback) gives it
        qint64 size = 0; // the size the post announced
        QString damage;  // why the post is not whole; empty when every check passed
        bool whole() const { return damage.isEmpty(); }
    };

    // Percent of the input read, 0 to 100; each value is reported at most once a decode.
    std::function<void(int percent)> progress;

    Result decode(const QString& inputPath, const Target& target);
    // The same for a post held in memory.
    Result decode(QByteArrayView input, const Target& target);

    // The full path of the file the last decode wrote, empty when it wrote none.
    QString OutputFile;

    // Whether the file holds a "=ybegin " line before any uuencode begin line.
    static bool holdsYenc(const QString& path);
    static bool holdsYenc(QByteArrayView input);
    // Which comes first in the file: a "=ybegin " line, a uuencode begin line, or neither.
    enum class Begin { Yenc, Uu, None };
    static Begin firstBeginOf(const QString& path);
    static Begin firstBeginOf(QByteArrayView input);

    // Added to the name of a damaged post's file.
    static QString damagedName(const QString& name);

    // The widest vector registers decoding may use, in bits (64: none, 256: AVX2,
    // 512: AVX-512), when the processor has them: tests try each way.
    static inline int mostLanes = 512;

    static constexpr qsizetype ReadSize = 512 << 10;
    static constexpr qsizetype WriteSize = 1 << 20;
    // A keyword line longer than this is no keyword line; a data line may be of any length.
    static constexpr qsizetype LineCap = 8 << 10;

private:
    using ReadSome = std::function<qint64(unsigned char* into, qint64 most)>;
    Result run(const ReadSome& read, qint64 size, const Target& target);
};

}  // namespace tolvane
