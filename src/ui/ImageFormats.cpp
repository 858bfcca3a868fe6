#include "ui/ImageFormats.h"

#include <QLocale>
#include <QStringList>

namespace tolvane {

QList<ImageFormat> requiredImageFormats()
{
    const QString core = QStringLiteral("libqt6gui6");
    return {{"jpeg", QStringLiteral("JPEG"), core},
            {"bmp", QStringLiteral("BMP"), core},
            {"pcx", QStringLiteral("PCX"), QString()},
            {"tiff", QStringLiteral("TIFF"), QStringLiteral("qt6-image-formats-plugins")}};
}

QList<ImageFormat> missingImageFormats(const QList<QByteArray>& supported, const QList<ImageFormat>& required)
{
    QList<ImageFormat> missing;
    for (const ImageFormat& format : required)
        if (!supported.contains(format.name))
            missing.append(format);
    return missing;
}

QString missingFormatsAdvice(const QList<ImageFormat>& missing)
{
    QStringList packaged, packages, ownReaders;
    for (const ImageFormat& format : missing) {
        if (format.package.isEmpty()) {
            ownReaders.append(format.caption);
            continue;
        }
        packaged.append(format.caption);
        if (!packages.contains(format.package))
            packages.append(format.package);
    }
    const QLocale english(QLocale::English);
    QString advice;
    // The command has a line of its own that never wraps, so it can be copied as it stands.
    if (!packaged.isEmpty())
        advice += QStringLiteral("<p>Before you can use Tolvane on your computer you must install the picture support "
                                 "for %1.  The Debian %2 it:</p><p style=\"white-space:pre\"><tt>sudo apt install "
                                 "%3</tt></p>")
                      .arg(english.createSeparatedList(packaged),
                           packages.size() == 1 ? QStringLiteral("package brings") : QStringLiteral("packages bring"),
                           packages.join(u' '));
    if (!ownReaders.isEmpty())
        advice += QStringLiteral("<p>Tolvane's own reader for %1 pictures is missing from this build: "
                                 "please build Tolvane again from its sources.</p>")
                      .arg(english.createSeparatedList(ownReaders));
    return advice + QStringLiteral("<p>Please check our web site for further details.</p>");
}

QList<PictureType> readablePictureTypes(const QList<QByteArray>& supported)
{
    const QList<PictureType> known{
        {"jpeg", QStringLiteral("JPEG Compressed Images"), {"*.jpg", "*.jpeg", "*.jpe"}},
        {"png", QStringLiteral("PNG Images"), {"*.png"}},
        {"gif", QStringLiteral("GIF Images"), {"*.gif"}},
        {"bmp", QStringLiteral("Windows Bitmaps"), {"*.bmp"}},
        {"pcx", QStringLiteral("PCX Images"), {"*.pcx"}},
        {"tiff", QStringLiteral("TIFF Images"), {"*.tif", "*.tiff"}},
        {"webp", QStringLiteral("WebP Images"), {"*.webp"}},
    };
    QList<PictureType> readable;
    for (const PictureType& type : known)
        if (supported.contains(type.format))
            readable.append(type);
    return readable;
}

QStringList picturePatterns(const QList<PictureType>& types)
{
    QStringList patterns;
    for (const PictureType& type : types)
        patterns += type.patterns;
    return patterns;
}

QString pictureFileFilter(const QList<PictureType>& types)
{
    const auto entry = [](const QString& caption, const QStringList& patterns) {
        return QStringLiteral("%1 (%2)").arg(caption, patterns.join(u' '));
    };
    QStringList filter;
    if (!types.isEmpty())
        filter.append(entry(QStringLiteral("All Pictures"), picturePatterns(types)));
    for (const PictureType& type : types)
        filter.append(entry(type.caption, type.patterns));
    filter.append(entry(QStringLiteral("All Files"), {QStringLiteral("*")}));
    return filter.join(QStringLiteral(";;"));
}

}  // namespace tolvane
