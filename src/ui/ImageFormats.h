#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

// An image format the picture viewer needs and the Debian package that brings it.
struct ImageFormat {
    QByteArray name;  // as QImageReader names it
    QString caption;  // as the user knows it
    QString package;  // empty for the PCX reader, which is Tolvane's own
};

// JPEG, BMP, PCX and TIFF. No Debian package gives Qt 6 a PCX reader: Tolvane
// brings its own, as a static plugin the program imports.
QList<ImageFormat> requiredImageFormats();

// The formats of `required` that `supported` lacks.
QList<ImageFormat> missingImageFormats(const QList<QByteArray>& supported,
                                       const QList<ImageFormat>& required = requiredImageFormats());

// The start error's paragraph, as rich text: which formats are missing and what to install.
QString missingFormatsAdvice(const QList<ImageFormat>& missing);

// A kind of picture file the viewer opens and steps through.
struct PictureType {
    QByteArray format;     // as QImageReader names it
    QString caption;       // the open dialog's name for it
    QStringList patterns;  // its file names; matched in any letter case
};

// The kinds of `supported` the viewer knows, in the open dialog's order:
// JPEG, PNG, GIF, BMP, PCX, TIFF and WebP, as far as Qt reads them here.
QList<PictureType> readablePictureTypes(const QList<QByteArray>& supported);

// Every pattern of the types, in their order.
QStringList picturePatterns(const QList<PictureType>& types);

// The open dialog's filter: all of the types at once, each of them, then any file.
QString pictureFileFilter(const QList<PictureType>& types);

}  // namespace tolvane
