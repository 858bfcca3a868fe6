#include "pcx/PcxHandler.h"

#include <QIODevice>
#include <QImage>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace tolvane {

namespace {

constexpr int HeaderSize = 128;
constexpr int PaletteSize = 1 + 256 * 3;  // 0x0C, then 256 RGB triples
constexpr uchar PaletteMarker = 0x0C;
// Lines need no more padding than this; more is a damaged header, and would
// only make the reader grind through empty bytes.
constexpr int MaxLinePadding = 64;

// The colours of pictures that carry no palette of their own.
constexpr QRgb EgaColours[16] = {0xff000000, 0xff0000aa, 0xff00aa00, 0xff00aaaa, 0xffaa0000, 0xffaa00aa,
                                 0xffaa5500, 0xffaaaaaa, 0xff555555, 0xff5555ff, 0xff55ff55, 0xff55ffff,
                                 0xffff5555, 0xffff55ff, 0xffffff55, 0xffffffff};

struct Header {
    int version = 0;
    int bitsPerPlane = 0;
    int planes = 0;
    int bytesPerLine = 0;
    int width = 0;
    int height = 0;
    std::array<uchar, 48> palette16{};  // a copy: the header's bytes do not outlive parsing

    bool indexed() const { return !(bitsPerPlane == 8 && planes > 1); }
    int lineBytes() const { return bytesPerLine * planes; }
    QImage::Format imageFormat() const
    {
        return indexed() ? QImage::Format_Indexed8 : planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    }
};

int word(const uchar* at)
{
    return at[0] | (at[1] << 8);
}

// The kinds ZSoft's format knows: a few bits in one plane, one bit in several
// planes (EGA), or whole bytes per colour channel.
bool knownLayout(int bitsPerPlane, int planes)
{
    switch (bitsPerPlane) {
    case 1: return planes == 1 || planes == 3 || planes == 4;
    case 2:
    case 4: return planes == 1;
    case 8: return planes == 1 || planes == 3 || planes == 4;
    }
    return false;
}

// The signature part of the header: enough to tell a PCX file from others.
bool looksLikePcx(const uchar* h)
{
    const int version = h[1];
    return h[0] == 0x0a && (version == 0 || (version >= 2 && version <= 5)) && h[2] == 1 && knownLayout(h[3], h[65]);
}

std::optional<Header> parseHeader(const QByteArray& raw)
{
    if (raw.size() < HeaderSize)
        return std::nullopt;
    const auto* h = reinterpret_cast<const uchar*>(raw.constData());
    if (!looksLikePcx(h))
        return std::nullopt;
    Header header;
    header.version = h[1];
    header.bitsPerPlane = h[3];
    header.planes = h[65];
    header.bytesPerLine = word(h + 66);
    const int xMin = word(h + 4), yMin = word(h + 6), xMax = word(h + 8), yMax = word(h + 10);
    if (xMax < xMin || yMax < yMin)
        return std::nullopt;
    header.width = xMax - xMin + 1;
    header.height = yMax - yMin + 1;
    const int needed = (header.width * header.bitsPerPlane + 7) / 8;
    if (header.bytesPerLine < needed || header.bytesPerLine > needed + MaxLinePadding)
        return std::nullopt;
    std::copy_n(h + 16, header.palette16.size(), header.palette16.begin());
    return header;
}

// The compressed data, read in large pieces and never past `end`.
class ByteSource {
public:
    ByteSource(QIODevice& device, qint64 end) : device_(device), end_(end) {}

    int next()
    {
        if (at_ == buffer_.size() && !refill())
            return -1;
        ++consumed_;
        return uchar(buffer_[at_++]);
    }

    // How many bytes were taken from the device so far.
    qint64 consumed() const { return consumed_; }

private:
    bool refill()
    {
        qint64 wanted = 64 * 1024;
        if (end_ >= 0)
            wanted = std::min(wanted, end_ - device_.pos());
        if (wanted <= 0)
            return false;
        buffer_ = device_.read(wanted);
        at_ = 0;
        return !buffer_.isEmpty();
    }

    QIODevice& device_;
    qint64 end_;
    QByteArray buffer_;
    qsizetype at_ = 0;
    qint64 consumed_ = 0;
};

// Undoes the run-length coding. A run may go on into the next plane or line
// (some writers code the picture as one stream), but not past the picture.
class RunDecoder {
public:
    explicit RunDecoder(ByteSource& source) : source_(source) {}

    bool fill(uchar* out, int count)
    {
        int i = 0;
        while (i < count) {
            if (runLeft_ > 0) {
                const int n = std::min(runLeft_, count - i);
                std::memset(out + i, runValue_, n);
                i += n;
                runLeft_ -= n;
                continue;
            }
            const int byte = source_.next();
            if (byte < 0)
                return false;  // the file ends inside the picture
            if ((byte & 0xc0) != 0xc0) {
                out[i++] = uchar(byte);
                continue;
            }
            runLeft_ = byte & 0x3f;
            const int value = source_.next();
            if (runLeft_ == 0 || value < 0)
                return false;
            runValue_ = uchar(value);
        }
        return true;
    }

    bool runEndsWithPicture() const { return runLeft_ == 0; }

private:
    ByteSource& source_;
    int runLeft_ = 0;
    uchar runValue_ = 0;
};

QList<QRgb> colourTable(const Header& header, const std::optional<QByteArray>& palette256)
{
    const int bits = header.bitsPerPlane * header.planes;
    QList<QRgb> colours;
    if (bits == 1) {
        colours = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    } else if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            if (palette256) {
                const auto* rgb = reinterpret_cast<const uchar*>(palette256->constData()) + 1 + 3 * i;
                colours.append(qRgb(rgb[0], rgb[1], rgb[2]));
            } else {
                colours.append(qRgb(i, i, i));  // no palette: a grey picture
            }
        }
    } else {
        const auto& p = header.palette16;
        // Versions 0 and 3 carry no palette; some writers leave it empty.
        const bool none = header.version == 0 || header.version == 3
            || std::all_of(p.begin(), p.end(), [](uchar b) { return b == 0; });
        for (int i = 0; i < (1 << bits); ++i)
            colours.append(none ? EgaColours[i] : qRgb(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
    }
    return colours;
}

// The palette of an 8-bit picture of version 5: the last 769 bytes, when they
// begin with 0x0C and lie after the picture data (which ends at `dataEnd`). A
// 0x0C there by chance, inside the data, is no palette.
std::optional<QByteArray> readPalette256(const Header& header, QIODevice& device, qint64 dataEnd)
{
    if (header.version != 5 || header.bitsPerPlane != 8 || header.planes != 1 || device.isSequential()
        || device.size() - PaletteSize < dataEnd || !device.seek(device.size() - PaletteSize))
        return std::nullopt;
    QByteArray bytes = device.read(PaletteSize);
    if (bytes.size() != PaletteSize || uchar(bytes[0]) != PaletteMarker)
        return std::nullopt;
    return bytes;
}

// The value of pixel x in one plane of `bits` bits per pixel.
inline int planeValue(const uchar* plane, int x, int bits)
{
    const int bit = x * bits;
    return (plane[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
}

void storeLine(const Header& header, const uchar* line, QImage& image, int y)
{
    const int w = header.width, stride = header.bytesPerLine;
    if (header.indexed()) {
        uchar* out = image.scanLine(y);
        if (header.bitsPerPlane == 8) {
            std::memcpy(out, line, w);
            return;
        }
        for (int x = 0; x < w; ++x) {
            int value = 0;
            for (int p = 0; p < header.planes; ++p)
                value |= planeValue(line + p * stride, x, header.bitsPerPlane) << (p * header.bitsPerPlane);
            out[x] = uchar(value);
        }
        return;
    }
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uchar *r = line, *g = line + stride, *b = line + 2 * stride;
    const uchar* a = header.planes == 4 ? line + 3 * stride : nullptr;
    for (int x = 0; x < w; ++x)
        out[x] = qRgba(r[x], g[x], b[x], a ? a[x] : 255);
}

std::optional<Header> peekHeader(QIODevice* device)
{
    if (!device)
        return std::nullopt;
    return parseHeader(device->peek(HeaderSize));
}

}  // namespace

bool PcxHandler::canRead(QIODevice* device)
{
    if (!device)
        return false;
    const QByteArray start = device->peek(HeaderSize);
    return start.size() == HeaderSize && looksLikePcx(reinterpret_cast<const uchar*>(start.constData()));
}

bool PcxHandler::canRead() const
{
    if (!canRead(device()))
        return false;
    const_cast<PcxHandler*>(this)->setFormat("pcx");
    return true;
}

bool PcxHandler::read(QImage* image)
{
    QIODevice* in = device();
    if (!in)
        return false;
    const std::optional<Header> parsed = parseHeader(in->read(HeaderSize));
    if (!parsed)
        return false;
    const Header& header = *parsed;
    if (header.width > MaxSide || header.height > MaxSide || qint64(header.width) * header.height > MaxPixels)
        return false;

    const qint64 dataStart = in->pos();
    QImage picture;
    if (!QImageIOHandler::allocateImage(QSize(header.width, header.height), header.imageFormat(), &picture))
        return false;

    // The data may run up to the end of the file: where it ends tells whether
    // a palette follows it.
    ByteSource source(*in, in->isSequential() ? -1 : in->size());
    RunDecoder runs(source);
    std::vector<uchar> line(header.lineBytes());
    for (int y = 0; y < header.height; ++y) {
        if (!runs.fill(line.data(), header.lineBytes()))
            return false;
        storeLine(header, line.data(), picture, y);
    }
    if (!runs.runEndsWithPicture())
        return false;
    if (header.indexed())
        picture.setColorTable(colourTable(header, readPalette256(header, *in, dataStart + source.consumed())));
    *image = std::move(picture);
    return true;
}

bool PcxHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat;
}

QVariant PcxHandler::option(ImageOption option) const
{
    const std::optional<Header> header = peekHeader(device());
    if (!header)
        return {};
    if (option == Size)
        return QSize(header->width, header->height);
    if (option == ImageFormat)
        return header->imageFormat();
    return {};
}

}  // namespace tolvane
