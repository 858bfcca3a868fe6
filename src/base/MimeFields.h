#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tolvane {

// The header fields that tell how a MIME message or part is coded
// (MIME-Version, Content-Type, Content-Transfer-Encoding, Content-Disposition),
// kept from header lines as they come: each unfolded onto one line ended by
// CR LF, other fields passed over, at most MostBytes in all.
class MimeFields {
public:
    MimeFields() = default;
    // Fields kept before, one a line, as text() gives them.
    explicit MimeFields(QByteArrayView kept);

    // One header line without its line end; a line that starts with a blank
    // goes on with the field before it.
    void take(QByteArrayView line);

    const QByteArray& text() const { return text_; }
    // The value of the last kept field of this name (any letter case), trimmed; empty when none.
    QByteArray value(QByteArrayView name) const;
    // Whether they say the body is coded data: a multipart type, or base64
    // or quoted-printable as the transfer encoding.
    bool sayCodedData() const;

    // Whether a line opens one of these fields.
    static bool opensField(QByteArrayView line);

    static constexpr qsizetype MostBytes = 16 * 1024;

private:
    QByteArray text_;
    bool continuing_ = false;  // the last line taken was a kept field
};

}  // namespace tolvane
