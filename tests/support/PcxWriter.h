#pragma once

#include <QByteArray>
#include <QList>
#include <QRgb>

#include <algorithm>
#include <functional>

namespace tolvane::testing {

// A picture to be written as PCX. `pixel` gives a palette index, or for 8 bits
// in 3 or 4 planes the colour as 0xAARRGGBB.
struct PcxPicture {
    int width = 0;
    int height = 0;
    int bitsPerPlane = 8;
    int planes = 1;
    int version = 5;
    QList<QRgb> palette;  // up to 16 go into the header; 256 are appended for 8 bits in one plane
    std::function<quint32(int x, int y)> pixel;
    bool runsAcrossLines = false;  // code the whole picture as one stream, as some writers do
};

// ZSoft's run-length code: a byte of 0xC0 or more, or any repeated byte, goes
// out as a count byte (0xC0 | n, n up to 63) followed by the value.
inline void appendRuns(QByteArray& out, const QByteArray& raw)
{
    for (qsizetype i = 0; i < raw.size();) {
        const char value = raw[i];
        qsizetype n = 1;
        while (i + n < raw.size() && raw[i + n] == value && n < 63)
            ++n;
        if (n > 1 || (uchar(value) & 0xc0) == 0xc0)
            out.append(char(0xc0 | n));
        out.append(value);
        i += n;
    }
}

inline void putWord(QByteArray& out, int at, int value)
{
    out[at] = char(value & 0xff);
    out[at + 1] = char((value >> 8) & 0xff);
}

// Bytes per plane of one line: whole bytes, rounded up to an even count.
inline int pcxBytesPerLine(const PcxPicture& p)
{
    const int bytes = (p.width * p.bitsPerPlane + 7) / 8;
    return bytes + (bytes & 1);
}

inline QByteArray pcxHeader(const PcxPicture& p)
{
    QByteArray header(128, '\0');
    header[0] = 0x0a;
    header[1] = char(p.version);
    header[2] = 1;
    header[3] = char(p.bitsPerPlane);
    putWord(header, 4, 0);
    putWord(header, 6, 0);
    putWord(header, 8, p.width - 1);
    putWord(header, 10, p.height - 1);
    putWord(header, 12, 72);
    putWord(header, 14, 72);
    if (!(p.bitsPerPlane == 8 && p.planes == 1))
        for (int i = 0; i < std::min<int>(16, p.palette.size()); ++i) {
            header[16 + 3 * i] = char(qRed(p.palette[i]));
            header[17 + 3 * i] = char(qGreen(p.palette[i]));
            header[18 + 3 * i] = char(qBlue(p.palette[i]));
        }
    header[65] = char(p.planes);
    putWord(header, 66, pcxBytesPerLine(p));
    putWord(header, 68, 1);
    return header;
}

// One line as it is before coding: each plane in turn, padded to its length.
inline QByteArray pcxLine(const PcxPicture& p, int y)
{
    const int stride = pcxBytesPerLine(p);
    QByteArray line(stride * p.planes, '\0');
    for (int x = 0; x < p.width; ++x) {
        const quint32 value = p.pixel(x, y);
        for (int plane = 0; plane < p.planes; ++plane) {
            if (p.bitsPerPlane == 8 && p.planes > 1) {
                static constexpr int shift[] = {16, 8, 0, 24};  // R, G, B, A
                line[plane * stride + x] = char((value >> shift[plane]) & 0xff);
                continue;
            }
            const int bits = p.bitsPerPlane;
            const quint32 part = (value >> (plane * bits)) & ((1u << bits) - 1);
            const int bit = x * bits;
            char& byte = line[plane * stride + bit / 8];
            byte = char(uchar(byte) | (part << (8 - bits - bit % 8)));
        }
    }
    return line;
}

inline QByteArray writePcx(const PcxPicture& p)
{
    QByteArray file = pcxHeader(p);
    QByteArray whole;
    for (int y = 0; y < p.height; ++y) {
        if (p.runsAcrossLines)
            whole += pcxLine(p, y);
        else
            appendRuns(file, pcxLine(p, y));
    }
    if (p.runsAcrossLines)
        appendRuns(file, whole);
    if (p.bitsPerPlane == 8 && p.planes == 1 && !p.palette.isEmpty()) {
        file.append(char(0x0c));
        for (int i = 0; i < 256; ++i) {
            const QRgb c = p.palette.value(i);
            file.append(char(qRed(c)));
            file.append(char(qGreen(c)));
            file.append(char(qBlue(c)));
        }
    }
    return file;
}

}  // namespace tolvane::testing
