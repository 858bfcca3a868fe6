// Tolvane's own PCX reader, used as the image viewer uses it: through QImageReader.
#include "pcx/PcxHandler.h"
#include "support/PcxWriter.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtPlugin>
#include <gtest/gtest.h>

Q_IMPORT_PLUGIN(TolvanePcxPlugin)

using namespace tolvane;
using tolvane::testing::PcxPicture;
using tolvane::testing::pcxHeader;
using tolvane::testing::writePcx;

namespace {

QImage readPcx(const QByteArray& bytes, const QByteArray& format = "pcx")
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return reader.read();
}

QList<QRgb> somePalette(int count)
{
    QList<QRgb> colours;
    for (int i = 0; i < count; ++i)
        colours.append(qRgb((i * 37 + 11) % 256, (i * 91 + 200) % 256, (255 - i * 13) % 256));
    return colours;
}

// A picture, and the colour each of its pixels must read back as.
struct Case {
    const char* name;
    PcxPicture picture;
    std::function<QRgb(int x, int y)> expected;
};

// Indexed pictures read back as their palette's colours.
Case indexed(const char* name, int bits, int planes, int width, int height, std::function<quint32(int, int)> pixel)
{
    PcxPicture p{width, height, bits, planes, 5, somePalette(1 << (bits * planes)), pixel};
    const QList<QRgb> palette = p.palette;
    return {name, p, [palette, pixel](int x, int y) { return palette[pixel(x, y)]; }};
}

std::vector<Case> cases()
{
    // Widths are odd and lines padded; the long rows make runs of more than 63
    // bytes, and byte values of 0xC0 and more must go out escaped.
    std::vector<Case> all = {
        indexed("4 colours, 2 bits", 2, 1, 13, 5, [](int x, int y) { return quint32((x + y) % 4); }),
        indexed("16 colours, 4 bits", 4, 1, 13, 5, [](int x, int y) { return quint32((x + 2 * y) % 16); }),
        indexed("8 colours, 3 planes", 1, 3, 11, 4, [](int x, int y) { return quint32((x * 3 + y) % 8); }),
        indexed("16 colours, 4 planes", 1, 4, 21, 3, [](int x, int y) { return quint32((x * 5 + y) % 16); }),
        indexed("256 colours", 8, 1, 141, 6, [](int x, int y) { return quint32(y % 2 ? 0xc5 : (x * 7 + y) % 256); }),
    };
    all.push_back({"black and white", PcxPicture{70, 5, 1, 1, 5, {qRgb(9, 9, 9), qRgb(200, 0, 0)},
                                                 [](int x, int y) { return quint32(y == 2 || x % 3 == 0); }},
                   [](int x, int y) { return y == 2 || x % 3 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); }});
    const auto rgb = [](int x, int y) { return quint32(qRgb(x * 3, 255 - y * 20, y < 2 ? 0xc7 : x ^ y)); };
    all.push_back(
        {"24-bit colour", PcxPicture{75, 7, 8, 3, 5, {}, rgb}, [rgb](int x, int y) { return QRgb(rgb(x, y)); }});
    const auto rgba = [](int x, int y) { return quint32(qRgba(x, y * 30, 200, x < 3 ? 0 : 255 - x)); };
    all.push_back({"32-bit colour with alpha", PcxPicture{9, 4, 8, 4, 5, {}, rgba},
                   [rgba](int x, int y) { return QRgb(rgba(x, y)); }});
    const auto level = [](int x, int y) { return quint32((x + y * 10) % 256); };
    all.push_back({"8 bits without a palette are grey", PcxPicture{33, 5, 8, 1, 5, {}, level},
                   [level](int x, int y) { return qRgb(level(x, y), level(x, y), level(x, y)); }});
    const QRgb ega[] = {0xff000000, 0xff0000aa, 0xff00aa00, 0xff00aaaa, 0xffaa0000, 0xffaa00aa, 0xffaa5500, 0xffaaaaaa,
                        0xff555555, 0xff5555ff, 0xff55ff55, 0xff55ffff, 0xffff5555, 0xffff55ff, 0xffffff55, 0xffffffff};
    const auto nibble = [](int x, int y) { return quint32((x + y) % 16); };
    all.push_back({"version 3 carries no palette: the EGA colours",
                   PcxPicture{17, 3, 4, 1, 3, somePalette(16), nibble},
                   [ega, nibble](int x, int y) { return ega[nibble(x, y)]; }});
    Case stream = indexed("runs across lines", 8, 1, 5, 40, [](int, int y) { return quint32(y / 20); });
    stream.picture.runsAcrossLines = true;
    all.push_back(stream);
    return all;
}

}  // namespace

TEST(PcxReader, PicturesReadBackPixelExact)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QImage image = readPcx(writePcx(c.picture));
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(c.picture.width, c.picture.height));
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != c.expected(x, y) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << image.pixel(x, y)
                                  << " instead of " << c.expected(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// As the viewer opens a file: the format found by its name or, under another
// name, by its content.
TEST(PcxReader, FilesAreKnownByNameAndByContent)
{
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("pcx"));
    const Case c = indexed("256 colours", 8, 1, 40, 30, [](int x, int y) { return quint32((x * y) % 256); });
    QTemporaryDir dir;
    for (const QString name : {"picture.pcx", "PICTURE.PCX", "misnamed.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writePcx(c.picture));
        file.close();
        QImageReader reader(file.fileName());
        EXPECT_EQ(reader.format(), "pcx");
        EXPECT_EQ(reader.size(), QSize(40, 30));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.pixel(39, 29), c.expected(39, 29));
    }
}

// The 256-colour palette is the 0x0C byte and 768 bytes after the whole picture
// data of a version 5 file; a 0x0C that lies inside the data, or comes after the
// data of an older version, is no palette and the picture stays grey.
TEST(PcxReader, OnlyAPaletteAfterTheDataOfVersion5IsOne)
{
    // No two neighbours alike, so no runs: every odd data byte is 0x0C, and so
    // is the byte 769 from the end.
    const auto level = [](int x, int y) { return quint32(x % 2 ? 0x0c : 0x40 + y); };
    const PcxPicture noPalette{40, 30, 8, 1, 5, {}, level};
    PcxPicture older{21, 4, 8, 1, 4, somePalette(256), level};
    const std::pair<const char*, QByteArray> files[] = {
        {"version 5 without a palette, 0x0C inside the data", writePcx(noPalette)},
        {"version 4 with bytes like a palette after the data", writePcx(older)},
    };
    ASSERT_EQ(files[0].second.at(files[0].second.size() - 769), '\x0c');
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const QImage image = readPcx(bytes);
        EXPECT_FALSE(image.isNull());
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                wrong += image.pixel(x, y) != qRgb(level(x, y), level(x, y), level(x, y));
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PcxReader, DamagedAndUntruthfulFilesAreReadErrors)
{
    PcxPicture base{20, 10, 8, 1, 5, somePalette(256), [](int x, int y) { return quint32(x + y); }};
    const QByteArray good = writePcx(base);
    ASSERT_FALSE(readPcx(good).isNull());
    const auto patched = [&good](int at, std::initializer_list<int> bytes) {
        QByteArray file = good;
        for (int b : bytes)
            file[at++] = char(b);
        return file;
    };
    PcxPicture rgb{20, 10, 8, 3, 5, {}, [](int x, int y) { return quint32(qRgb(x, y, 0)); }};
    const QByteArray rgbFile = writePcx(rgb);
    // A picture whose last run goes on past its end, and one with a run of no bytes.
    PcxPicture tiny{2, 1, 8, 1, 5, {}, [](int, int) { return 7u; }};
    QByteArray overrun = pcxHeader(tiny) + QByteArray("\xc5\x07", 2);
    QByteArray emptyRun = pcxHeader(tiny) + QByteArray("\xc0\x07\xc2\x07", 4);

    const std::pair<const char*, QByteArray> damaged[] = {
        {"nothing", {}},
        {"half a header", good.left(60)},
        {"a header alone", good.left(128)},
        {"cut inside the picture (24-bit, no palette to mistake)", rgbFile.left(rgbFile.size() / 2)},
        {"not a PCX maker byte", patched(0, {0x0b})},
        {"version 1", patched(1, {1})},
        {"no RLE coding", patched(2, {0})},
        {"3 bits per plane", patched(3, {3})},
        {"2 planes", patched(65, {2})},
        {"right edge left of the left edge", patched(4, {30, 0, 10, 0})},
        {"lines shorter than the width", patched(66, {10, 0})},
        {"lines far longer than the width", patched(66, {0x00, 0x40})},
        {"a run past the end of the picture", overrun},
        {"a run of no bytes", emptyRun},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readPcx(bytes).isNull());
    }
}

// A whole picture of colour 0, quick to make at any size.
QByteArray blankPcx(int width, int height, int bits, int planes)
{
    const PcxPicture p{width, height, bits, planes, 5, {}, {}};
    QByteArray line;
    tolvane::testing::appendRuns(line, QByteArray(tolvane::testing::pcxBytesPerLine(p) * planes, '\0'));
    return pcxHeader(p) + line.repeated(height);
}

// The header's size is believed only within limits: a picture too large is
// refused before anything is allocated for it, even when the file holds it all.
TEST(PcxReader, HugeSizesAreRefusedBeforeAllocating)
{
    const int qtLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);  // our own caps alone
    EXPECT_FALSE(readPcx(blankPcx(16384, 1, 1, 1)).isNull());
    EXPECT_TRUE(readPcx(blankPcx(16385, 1, 1, 1)).isNull());
    EXPECT_TRUE(readPcx(blankPcx(1, 16385, 8, 3)).isNull());
    EXPECT_TRUE(readPcx(blankPcx(8192, 8193, 1, 1)).isNull());  // more pixels than the cap
    EXPECT_TRUE(readPcx(pcxHeader(PcxPicture{65535, 65535, 1, 1, 5, {}, {}}) + QByteArray(1000, '\x01')).isNull());

    // Within the caps, Qt's allocation limit holds as well.
    QImageReader::setAllocationLimit(1);  // MB
    EXPECT_FALSE(readPcx(blankPcx(256, 256, 8, 3)).isNull());
    EXPECT_TRUE(readPcx(blankPcx(1024, 512, 8, 3)).isNull());
    QImageReader::setAllocationLimit(qtLimit);
}
