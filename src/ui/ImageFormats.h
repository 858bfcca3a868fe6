#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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

}  // namespace tolvane
