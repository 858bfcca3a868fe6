/*
 * Picks the coding fields out of a header fed line by line and answers from what it kept. take()
 * appends to one buffer and remembers whether a folded line may extend it, so lines must come in
 * header order. value() searches that buffer anew on each call, and sayCodedData() rests on
 * value().
 */
#include "base/MimeFields.h"

#include <QList>

namespace tolvane {

namespace {

constexpr QByteArrayView Names[] = {"mime-version", "content-type", "content-transfer-encoding",
                                    "content-disposition"};

// The field name of a header line, when it has one: what comes before its colon.
QByteArrayView nameOf(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    return colon > 0 ? line.first(colon).trimmed() : QByteArrayView();
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

MimeFields::MimeFields(QByteArrayView kept)
{
    for (const QByteArrayView line : kept.toByteArray().split('\n')) {
        QByteArrayView plain = line;
        while (plain.endsWith('\r'))
            plain.chop(1);
        if (!plain.isEmpty())
            take(plain);
    }
}

bool MimeFields::opensField(QByteArrayView line)
{
    const QByteArrayView name = nameOf(line);
    for (const QByteArrayView known : Names)
        if (sameName(name, known))
            return true;
    return false;
}

void MimeFields::take(QByteArrayView line)
{
    const bool folded = line.startsWith(' ') || line.startsWith('\t');
    // A folded line counts only while its field is being kept; any other line sets continuing_
    // afresh.
    if (folded ? !continuing_ : !(continuing_ = opensField(line)))
        return;
    const QByteArrayView piece = folded ? line.trimmed() : line;
    // The 3 covers CR LF and the joining blank; clearing continuing_ drops the later folds of a
    // field that did not fit.
    if (text_.size() + piece.size() + 3 > MostBytes) {
        continuing_ = false;
        return;
    }
    if (folded) {
        text_.chop(2);  // its CR LF: the field goes on
        text_.append(' ');
    }
    text_.append(piece).append("\r\n");
}

QByteArray MimeFields::value(QByteArrayView name) const
{
    QByteArray found;
    for (const QByteArrayView line : text_.split('\n')) {
        if (sameName(nameOf(line), name))
            found = line.sliced(line.indexOf(':') + 1).trimmed().toByteArray();
    }
    return found;
}

bool MimeFields::sayCodedData() const
{
    const QByteArray type = value("Content-Type").trimmed().toLower();
    const QByteArray coding = value("Content-Transfer-Encoding").trimmed().toLower();
    // The type is matched by its start because parameters such as a boundary may follow; a coding
    // must match whole.
    return type.startsWith("multipart/") || coding == "base64" || coding == "quoted-printable";
}

}  // namespace tolvane
