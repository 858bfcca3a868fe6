#include "ui/ImageFormats.h"

#include <QLocale>
#include <QStringList>

namespace tolvane {

QList<ImageFormat> requiredImageFormats()
{
    const QString core = QStringLiteral("libqt6gui6");
    return {{"jpeg", QStringLiteral("JPEG"), core},
            {"bmp", QStringLiteral("BMP"), core},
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
    QStringList captions, packages;
    for (const ImageFormat& format : missing) {
        captions.append(format.caption);
        if (!packages.contains(format.package))
            packages.append(format.package);
    }
    // The command has a line of its own that never wraps, so it can be copied as it stands.
    return QStringLiteral("<p>Before you can use Tolvane on your computer you must install the picture support "
                          "for %1.  The Debian %2 it:</p><p style=\"white-space:pre\"><tt>sudo apt install "
                          "%3</tt></p><p>Please check our web site for further details.</p>")
        .arg(QLocale(QLocale::English).createSeparatedList(captions),
             packages.size() == 1 ? QStringLiteral("package brings") : QStringLiteral("packages bring"),
             packages.join(u' '));
}

}  // namespace tolvane
