#include "base/FileNames.h"

#include <QFile>

namespace tolvane {

QString plainFileName(const QString& name)
{
    QString plain = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    plain.removeIf([](QChar c) {
        const auto category = c.category();
        return category == QChar::Other_Control || category == QChar::Other_Format || c.isNonCharacter();
    });
    for (;;) {
        const QString before = plain;
        plain = plain.trimmed();
        while (plain.startsWith(u'.'))
            plain.remove(0, 1);
        if (plain == before)
            break;
    }
    // Within the longest name a Linux file system takes, keeping a short extension.
    constexpr qsizetype NameMax = 255;
    if (QFile::encodeName(plain).size() > NameMax) {
        const qsizetype dot = plain.lastIndexOf(u'.');
        const QString extension = dot > 0 && plain.size() - dot <= 16 ? plain.mid(dot) : QString();
        QString stem = plain.left(plain.size() - extension.size());
        while (!stem.isEmpty() && QFile::encodeName(stem + extension).size() > NameMax)
            stem.chop(stem.size() > 1 && stem.back().isLowSurrogate() ? 2 : 1);
        plain = stem.trimmed() + extension;
    }
    return plain;
}

}  // namespace tolvane
