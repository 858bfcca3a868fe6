#include "base/FileNames.h"

#include <QFile>

namespace tolvane {

namespace {

// Neither a control nor a format character, nor one that breaks a line.
bool isPlainCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return !QChar::isNonCharacter(c);
    }
}

}  // namespace

QString plainFileName(const QString& name)
{
    const QStringView last = QStringView(name).sliced(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    // Judged by whole code points: a format character beyond the first plane
    // (a tag character, say) is two surrogates, neither of which is one itself.
    QString plain;
    plain.reserve(last.size());
    for (const char32_t c : last.toUcs4()) {
        if (isPlainCharacter(c))
            plain.append(QChar::fromUcs4(c));
    }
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
