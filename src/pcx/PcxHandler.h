#pragma once

#include <QImageIOHandler>
#include <QSize>

class QIODevice;

namespace tolvane {

// Reads ZSoft PCX pictures (versions 0 to 5, RLE coded): 1 bit in one plane
// (black and white), 2 or 4 bits in one plane and 1 bit in 3 or 4 planes (all
// through the 16-colour header palette), 8 bits in one plane (the 256-colour
// palette after the data of a version 5 file, else grey), and 8 bits in 3 or 4
// planes (RGB, RGBA). Pictures come from strangers: a damaged or
// untruthful file is a read error, and the header's size is checked before
// anything is allocated.
class PcxHandler : public QImageIOHandler {
public:
    // Larger pictures are refused whatever the header says.
    static constexpr int MaxSide = 16384;
    static constexpr qint64 MaxPixels = qint64(1) << 26;

    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // Whether the device's next bytes are a PCX header this reader takes.
    static bool canRead(QIODevice* device);
};

}  // namespace tolvane
