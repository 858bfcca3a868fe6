#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>

namespace tolvane {

// Tolvane's MIME decoder, for a post whose message is MIME: its attachments,
// in base64 or quoted-printable (or as plain 7bit/8bit lines), each become a
// file in the target folder.
//
// The message's own header fields come with the call; when they say nothing
// of coded data, MIME header fields at the top of the body stand for them.
// A multipart message (of any multipart type, nested too) gives a file for
// each part that is not message text: a text part without a file name is
// passed over. A part's name is the filename of its Content-Disposition, else
// the name of its Content-Type, quoted or not, RFC 2231 encoded and
// continued names too, made a plain file name; a part without a usable name
// takes the fallback name.
//
// base64 data is read as RFC 2045 says, characters outside its alphabet
// ignored, except that a line holding any character that is neither in the
// alphabet nor "=" nor a blank is taken for text among the data (a
// signature, a note) and skipped whole; after the padding the part holds no
// more data. The hard line breaks of a quoted-printable (or plain) part are
// written as line feeds, this system's line end: a carriage return that was
// meant is sent as "=0D" and kept. The line break before a boundary belongs
// to the boundary. Lines are read in pieces of at most 64 KiB, so memory use
// does not grow with the input.
//
// A part is damaged when its decoded length cannot be right (base64 data that
// ends inside a group of four characters, or goes on after its padding), when
// its closing boundary never came, or when it is in a transfer encoding this
// decoder does not read. A damaged part's bytes are kept under its name with
// ".damaged" added, never under its own; a whole part's file is put in place
// as the other decoders do (a temporary file renamed, never over another file).
class MimeDecoder {
public:
    struct Target {
        QString folder;        // the folder the user chose, used as it stands
        QString subFolder;     // from outside (a group): a plain name below `folder`, made when missing, never a link
        QString fallbackName;  // a plain name for a part whose own name gives none
    };

    struct File {
        QString path;       // the full path of the file written, empty when none was
        QString name;       // its plain name
        QString damage;     // why it is not whole; empty when it is
        QString nameTaken;  // the name it wanted when another file held it, so that it took a free one
        bool whole() const { return damage.isEmpty(); }
    };

    // Percent of the input file read, 0 to 100; each value is reported at most once a decode.
    std::function<void(int percent)> progress;

    // Each attachment in the order of the message; none when it held only text.
    QList<File> decode(const QString& inputPath, QByteArrayView headerFields, const Target& target);
    QList<File> decode(QByteArrayView input, QByteArrayView headerFields, const Target& target);

    // Whether a post is a MIME message of coded data: its header fields say
    // so, or they say nothing of it and its body opens with MIME header fields.
    static bool holdsMime(const QString& inputPath, QByteArrayView headerFields);
    static bool holdsMime(QByteArrayView input, QByteArrayView headerFields);

private:
    using NextLine = std::function<bool(QByteArray& line)>;
    QList<File> run(const NextLine& next, QByteArrayView headerFields, const Target& target);
};

}  // namespace tolvane
