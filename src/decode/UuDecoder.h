#pragma once

#include "base/FileNames.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

class QIODevice;

namespace tolvane {


// Text that came from outside as bytes: UTF-8 when it is that, else Latin-1.
QString textFromBytes(const QByteArray& bytes);

// Tolvane's own uudecoder.
//
// Lines are taken as they come, ended by LF with any CR before it. Only the
// begin line, the end line and data lines count; a line is data only when its
// length matches its length character and every character is a uuencode
// character (space to "`"), so blank lines, signatures, "section 2/2" lines
// and the like between the parts of a post are passed over. A line may lack
// the trailing blanks a mail system cut, up to one group of characters: they
// decode as zero bits. A short data line followed by a data line of another
// length is a stray line between parts (a row of dashes, say) and is dropped
// too: in uuencoded data only the last line is short. The first data line
// followed by a shorter one is kept: the input's lines are of its length.
//
// The file is written to a temporary file in the target folder and renamed
// into place once complete, so a failed decode leaves nothing behind and an
// earlier file of the same name stays as it was; a symbolic link in the place
// of the file is replaced, never followed.
//
// Failures carry the decoder numbers of base/Failure.h: DecoderBadData,
// DecoderNoBegin, DecoderTruncated and DecoderNoName mean the input gave no
// file. DecoderNoEnd comes after the file is in place (OutputFile set): the
// data ended with its zero-length line and only the end line is missing.
// A full disk is the guard's DiskFull.
class UuDecoder {
public:
    struct Target {
        QString folder;     // the folder the user chose, used as it stands
        QString subFolder;  // from outside (a group): a plain name below `folder`, made when missing, never a link
        QString fileName;   // from outside; empty takes the name of the begin line, else no begin line is needed
    };

    // Percent of the input read, 0 to 100; each value is reported at most once a decode.
    std::function<void(int percent)> progress;

    // Decodes the first file of the input into the target. Returns the full
    // path of the file written, which OutputFile holds too.
    QString decode(const QString& inputPath, const Target& target);
    QString decode(QIODevice& input, const Target& target);
    QString decode(QByteArrayView input, const Target& target);

    // The full path of the file the last decode wrote, empty when it wrote none.
    QString OutputFile;

    // Whether a line (without its line end) is a begin line this decoder takes.
    static bool isBeginLine(const char* line, qsizetype length);

    // Buffer sizes: memory use does not grow with the input.
    static constexpr qsizetype ReadSize = 1 << 20;
    static constexpr qsizetype WriteSize = 1 << 20;
    // A line longer than this is neither data nor a begin line and is skipped unread.
    static constexpr qsizetype LineCap = 8 << 10;

private:
    using ReadSome = std::function<qint64(char* into, qint64 most)>;
    QString run(const ReadSome& read, qint64 size, const Target& target);
};

}  // namespace tolvane
