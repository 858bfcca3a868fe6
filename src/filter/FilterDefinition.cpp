/*
 * Keeps a filter's extensions as one flag for each box plus a single free text, and sorts a given
 * extension into one or the other. Text should pass through extensionText() before
 * checkExtension(), since boxOf() compares exactly: "rar" matches no box, ".RAR" does.
 */
#include "filter/FilterDefinition.h"

namespace tolvane {

QStringList FilterDefinition::checkedExtensions() const
{
    QStringList captions;
    for (int i = 0; i < ExtensionCount; ++i)
        if (extensions[i])
            captions.append(QString::fromLatin1(ExtensionCaptions[i]));
    if (!typedExtension.isEmpty())
        captions.append(typedExtension);
    return captions;
}

bool FilterDefinition::checkExtension(const QString& extension)
{
    if (extension.isEmpty())
        return false;
    if (const int box = boxOf(extension); box >= 0) {
        extensions[box] = true;
        return true;
    }
    // The one free place is never overwritten: even the same typed extension given twice is
    // refused the second time.
    if (!typedExtension.isEmpty())
        return false;
    typedExtension = extension;
    return true;
}

QString FilterDefinition::extensionText(const QString& text)
{
    QString name = text.trimmed().toUpper();
    if (name.startsWith(u'.'))
        name.remove(0, 1);
    // Measured after upper-casing, which can lengthen a text: "ß" becomes "SS".
    if (name.isEmpty() || name.size() > MaxTypedLength)
        return {};
    for (const QChar c : name)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return {};
    return u'.' + name;
}

int FilterDefinition::boxOf(const QString& extension)
{
    for (int i = 0; i < ExtensionCount; ++i)
        if (extension == QLatin1StringView(ExtensionCaptions[i]))
            return i;
    return -1;
}

}  // namespace tolvane
