#include "filter/SubjectFile.h"

#include "base/PostSubject.h"
#include "filter/FilterDefinition.h"

namespace tolvane {

namespace {

// Whether the caption stands at `at`, letter case aside (the captions are upper case).
bool captionAt(const QString& text, qsizetype at, QLatin1StringView caption)
{
    if (text.size() - at < caption.size())
        return false;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (text[at + i].toUpper() != QLatin1Char(caption[i]))
            return false;
    }
    return true;
}

}  // namespace

QString ParseSubjectFile(SubjectFileMode mode, const QString& subject, qint64 bodyCounter)
{
    // A yEnc subject quotes its file name, whatever its extension.
    if (QString quoted = yencFileName(subject); !quoted.isEmpty())
        return quoted;
    // One pass over the full stops: the first occurrence of each caption, of
    // which the lowest index decides. Only the boxes of the earlier program
    // count: a newer caption such as .BIN also stands in "alt.binaries".
    constexpr int None = FilterDefinition::OwnLineExtensions;
    int found = None;
    qsizetype e = -1;
    for (qsizetype at = subject.indexOf(u'.'); at >= 0 && found > 0; at = subject.indexOf(u'.', at + 1)) {
        for (int index = 0; index < found; ++index) {
            if (captionAt(subject, at, QLatin1StringView(FilterDefinition::ExtensionCaptions[index]))) {
                found = index;
                e = at;
                break;
            }
        }
    }
    if (found == None) {
        if (mode == SubjectFileMode::BodyRetrieval)
            return QStringLiteral("file") + QString::number(bodyCounter) + QStringLiteral(".tmp");
        return QStringLiteral(" ");  // not Null any more, and the name of no decoded file
    }
    const qsizetype z = e + qstrlen(FilterDefinition::ExtensionCaptions[found]);  // just after the extension
    const qsizetype lastBlank = subject.lastIndexOf(u' ');
    const qsizetype lastBracket = subject.lastIndexOf(u'[');
    qsizetype start = 0;
    for (qsizetype p = e - 1; p >= 0; --p) {
        const QChar c = subject[p];
        const bool noBlankFromHere = lastBlank < p;
        if (c == u' ' || (c == u'[' && noBlankFromHere) || (c == u'(' && noBlankFromHere && lastBracket < p)) {
            start = p + 1;
            break;
        }
    }
    // An opening bracket or quote in front of the name encloses it: "[CAT.GIF] (1/2)"
    // announces CAT.GIF, as "[CAT.GIF]" does.
    while (start < e && (subject[start] == u'[' || subject[start] == u'(' || subject[start] == u'"'))
        ++start;
    return subject.mid(start, z - start).toUpper();
}

}  // namespace tolvane
