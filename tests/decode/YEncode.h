#pragma once

#include <QByteArray>
#include <QList>

namespace tolvane::testing {

// yEnc lines made here from known bytes: each byte plus 42, with NUL, LF, CR
// and "=" written as "=" and the value plus 64.
struct YencStyle {
    int line = 128;                // characters a line, an escape may add one
    QByteArray lineEnd = "\r\n";
    bool escapeEdges = true;       // TAB and space at a line's start or end, "." at its start
    bool escapeEvery = false;      // every byte escaped, as no usual encoder does: "==" among them
};

// The CRC-32 bit by bit, as the standard defines it: no library the decoder uses.
inline quint32 crcOf(const QByteArray& bytes)
{
    quint32 crc = ~0u;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

inline QByteArray hex(quint32 crc)
{
    return QByteArray::number(crc, 16).rightJustified(8, '0');
}

inline QByteArray yencData(const QByteArray& bytes, const YencStyle& style = {})
{
    QByteArray text;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char e = static_cast<unsigned char>(uchar(bytes[i]) + 42);
        const bool first = line.isEmpty();
        const bool last = line.size() + 1 >= style.line || i + 1 == bytes.size();
        bool escape = e == 0 || e == '\n' || e == '\r' || e == '=';
        // Every byte that can be escaped: not those whose escaped form would be a line end.
        if (style.escapeEvery && char(e + 64) != '\n' && char(e + 64) != '\r')
            escape = true;
        if (style.escapeEdges && ((e == '\t' || e == ' ') && (first || last)))
            escape = true;
        if (style.escapeEdges && e == '.' && first)
            escape = true;
        if (escape) {
            line += '=';
            line += char(e + 64);
        } else {
            line += char(e);
        }
        if (line.size() >= style.line) {
            text += line + style.lineEnd;
            line.clear();
        }
    }
    if (!line.isEmpty())
        text += line + style.lineEnd;
    return text;
}

// A post of one part, the form without part= and =ypart.
inline QByteArray yencSingle(const QByteArray& bytes, const QByteArray& name, const YencStyle& style = {})
{
    return "=ybegin line=" + QByteArray::number(style.line) + " size=" + QByteArray::number(bytes.size()) + " name="
           + name + style.lineEnd + yencData(bytes, style) + "=yend size=" + QByteArray::number(bytes.size())
           + " crc32=" + hex(crcOf(bytes)) + style.lineEnd;
}

// Part `number` of `total` of a file cut into parts of `partSize` bytes.
inline QByteArray yencPart(const QByteArray& bytes, const QByteArray& name, int number, qsizetype partSize,
                           const YencStyle& style = {})
{
    const int total = int((bytes.size() + partSize - 1) / partSize);
    const qsizetype from = (number - 1) * partSize;
    const QByteArray piece = bytes.mid(from, partSize);
    QByteArray text = "=ybegin part=" + QByteArray::number(number) + " total=" + QByteArray::number(total)
                      + " line=" + QByteArray::number(style.line) + " size=" + QByteArray::number(bytes.size())
                      + " name=" + name + style.lineEnd;
    text += "=ypart begin=" + QByteArray::number(from + 1) + " end=" + QByteArray::number(from + piece.size())
            + style.lineEnd;
    text += yencData(piece, style);
    text += "=yend size=" + QByteArray::number(piece.size()) + " part=" + QByteArray::number(number)
            + " pcrc32=" + hex(crcOf(piece));
    if (number == total)
        text += " crc32=" + hex(crcOf(bytes));
    return text + style.lineEnd;
}

inline QList<QByteArray> yencParts(const QByteArray& bytes, const QByteArray& name, qsizetype partSize,
                                   const YencStyle& style = {})
{
    QList<QByteArray> parts;
    for (int n = 1; (n - 1) * partSize < bytes.size(); ++n)
        parts << yencPart(bytes, name, n, partSize, style);
    return parts;
}

}  // namespace tolvane::testing
