/*
 * Tells recovery volumes from index files by the spelling of the name alone. indexBaseOf asks
 * recoveryVolumeOf first, so one name cannot pass as both, though both end in ".par2".
 */
#include "repair/Par2Names.h"

#include <QRegularExpression>

namespace tolvane {

namespace {

const QRegularExpression& volumePattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(.+)\.vol(\d{1,9})[+-](\d{1,9})\.par2$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

}  // namespace

std::optional<RecoveryVolume> recoveryVolumeOf(const QString& fileName)
{
    const QRegularExpressionMatch match = volumePattern().match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    // Nine digits at most keep both numbers within range: "a.vol03+04.par2" gives base "a", first
    // block 3 and 4 blocks.
    return RecoveryVolume{match.captured(1), match.captured(2).toLongLong(), match.captured(3).toLongLong()};
}

std::optional<QString> indexBaseOf(const QString& fileName)
{
    if (!fileName.endsWith(QLatin1String(".par2"), Qt::CaseInsensitive) || recoveryVolumeOf(fileName))
        return std::nullopt;
    const QString base = fileName.chopped(5);
    if (base.isEmpty())
        return std::nullopt;
    return base;
}

bool sameBase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace tolvane
