#include "base/Options.h"

#include "base/SettingsKeys.h"

namespace tolvane {

void Options::setChecked(Option option, bool checked)
{
    if (checked_[option] == checked)
        return;
    checked_[option] = checked;
    emit changed(option, checked);
}

QString Options::settingsKey(Option option)
{
    static const std::array<QString, Count> keys{key::CompareBin, key::DecodeDelete, key::AggressiveFlush,
                                                 key::MultiSense, key::AutoDecode,   key::ShowThumbs};
    return keys[option];
}

QString Options::menuName(Option option)
{
    static const std::array<QString, Count> names{
        QStringLiteral("CompareBin"), QStringLiteral("mnuDecodeDelete"), QStringLiteral("ExtraFlush"),
        QStringLiteral("MultiSense"), QStringLiteral("mnuAutoDecode"),   QStringLiteral("mnuThumbs")};
    return names[option];
}

}  // namespace tolvane
