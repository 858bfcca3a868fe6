#pragma once

#include <QByteArray>
#include <QList>

namespace tolvane::testing {

// The standard uuencode line format, made here from known bytes: a length
// character, four characters for every three bytes, each value + 32 with 0
// written as "`" (or as a space, in the old style).
struct UuStyle {
    QByteArray lineEnd = "\n";
    char zero = '`';
    int lineBytes = 45;
};

inline char uuChar(unsigned value, const UuStyle& style)
{
    return value == 0 ? style.zero : char(value + 32);
}

// The data lines of `bytes`, each with its line end, then the zero-length line.
inline QList<QByteArray> uuLines(const QByteArray& bytes, const UuStyle& style = {})
{
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < bytes.size(); at += style.lineBytes) {
        const qsizetype n = std::min<qsizetype>(style.lineBytes, bytes.size() - at);
        QByteArray line(1, uuChar(unsigned(n), style));
        for (qsizetype i = 0; i < n; i += 3) {
            const auto byte = [&](qsizetype k) { return k < n ? unsigned(uchar(bytes[at + k])) : 0u; };
            const unsigned a = byte(i), b = byte(i + 1), c = byte(i + 2);
            line += uuChar(a >> 2, style);
            line += uuChar((a << 4 | b >> 4) & 63, style);
            line += uuChar((b << 2 | c >> 6) & 63, style);
            line += uuChar(c & 63, style);
        }
        lines.append(line + style.lineEnd);
    }
    lines.append(QByteArray(1, style.zero) + style.lineEnd);
    return lines;
}

inline QByteArray uuencode(const QByteArray& bytes, const QByteArray& name, const UuStyle& style = {})
{
    QByteArray text = "begin 644 " + name + style.lineEnd;
    for (const QByteArray& line : uuLines(bytes, style))
        text += line;
    return text + "end" + style.lineEnd;
}

// Known bytes: every byte value, in an order that is no simple count.
inline QByteArray sampleBytes(qsizetype size, unsigned seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    unsigned state = seed * 2654435761u + 12345u;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 23);
    }
    return bytes;
}

}  // namespace tolvane::testing
