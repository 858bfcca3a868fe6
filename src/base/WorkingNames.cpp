#include "base/WorkingNames.h"

#include <QDir>

#include <limits>

namespace tolvane::working {

namespace {

const QLatin1String Prefix("in");

// N of in<N><suffix...>: the digits after "in" up to the first dot.
std::optional<int> leadingNumber(QStringView name)
{
    if (!name.startsWith(Prefix, Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype dot = name.indexOf(u'.');
    if (dot <= Prefix.size())
        return std::nullopt;
    const QStringView digits = name.sliced(Prefix.size(), dot - Prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    if (!ok || n <= 0 || n >= std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(n);
}

}  // namespace

QString dataName(int seq)
{
    return Prefix + QString::number(seq) + QStringLiteral(".uue");
}

QString headerName(int seq)
{
    return Prefix + QString::number(seq) + QStringLiteral(".hdr");
}

QString headerNameOf(const QString& dataName)
{
    return dataName.chopped(std::min<qsizetype>(3, dataName.size())) + QStringLiteral("hdr");
}

QString standInName(int seq)
{
    return QStringLiteral("file") + QString::number(seq) + QStringLiteral(".tmp");
}

QString standInNameOf(const QString& dataName)
{
    const std::optional<int> seq = leadingNumber(dataName);
    return seq ? standInName(*seq) : QStringLiteral("file.tmp");
}

std::optional<int> numberOf(const QString& dataName)
{
    if (!dataName.endsWith(QLatin1String(".uue"), Qt::CaseInsensitive) || dataName.count(u'.') != 1)
        return std::nullopt;
    return leadingNumber(dataName);
}

int highestNumber(const QString& folder)
{
    int highest = 0;
    // Every entry counts, whatever it is or points to: a name taken by a link,
    // dangling or not, or by a folder is never a free number.
    const QStringList names = QDir(folder).entryList({QStringLiteral("in*")},
                                                     QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (const std::optional<int> n = leadingNumber(name))
            highest = std::max(highest, *n);
    }
    return highest;
}

}  // namespace tolvane::working
