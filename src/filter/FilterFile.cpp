#include "filter/FilterFile.h"

#include "base/ErrorMapping.h"
#include "base/Failure.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace tolvane {

namespace {

const QString KeyWords = QStringLiteral("KeyWords=");
const QString AvoidKeyWords = QStringLiteral("AvoidKeyWords=");
const QString ExtensionKey = QStringLiteral("Extension=");
const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five codes it
// leaves undefined map to the control characters of the same number, as
// Windows itself reads them.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

QString fromWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? Windows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString ignored = utf8(bytes);
    return !utf8.hasError();
}

// Lines are positions in the file: a break inside a keyword text would move
// every later line.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || c == QChar::Null)
            c = u' ';
    return text;
}

// The numeric value of the last character: its digit for 0..9, else 0.
bool lastDigitSet(const QString& line)
{
    if (line.isEmpty())
        return false;
    const QChar last = line.back();
    return last >= u'1' && last <= u'9';
}

// The line without its first `count` characters. A character outside the BMP
// counts as one and is never split: half of one would be written back as "?".
QString withoutFirstCharacters(const QString& line, qsizetype count)
{
    qsizetype at = 0;
    for (; count > 0 && at < line.size(); --count)
        at += line[at].isHighSurrogate() && at + 1 < line.size() && line[at + 1].isLowSurrogate() ? 2 : 1;
    return line.mid(at);
}

bool hasOwnLine(const QString& extension)
{
    const int box = FilterDefinition::boxOf(extension);
    return box >= 0 && box < FilterDefinition::OwnLineExtensions;
}

Failure notAFilterFile(const QString& why)
{
    return Failure(Err::General, why);
}

// The key the line at `index` begins with.
QString keyOfLine(int index)
{
    static const QString first[] = {KeyWords, AvoidKeyWords, QStringLiteral("ConditionAnd="),
                                    QStringLiteral("ConditionOr=")};
    if (index < 4)
        return first[index];
    return QStringLiteral("Ext(%1)=").arg(index - 4);
}

}  // namespace

QString FilterFile::problem(const QString& path)
{
    QStringList lines;
    try {
        lines = readLines(path);
    } catch (const Failure& failure) {
        return failure.description();
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return QStringLiteral("it is empty");
    for (int i = 0; i < std::min<int>(lines.size(), LineCount); ++i) {
        if (!lines[i].startsWith(keyOfLine(i), Qt::CaseInsensitive))
            return QStringLiteral("line %1 does not begin with %2, so it is no Tolvane filter file")
                .arg(i + 1)
                .arg(keyOfLine(i));
    }
    return {};
}

QByteArray FilterFile::text(const FilterDefinition& filter)
{
    QStringList lines;
    lines << KeyWords + oneLine(filter.keywords) << AvoidKeyWords + oneLine(filter.avoidKeywords);
    lines << (filter.conditionAnd ? QStringLiteral("ConditionAnd=1") : QStringLiteral("ConditionAnd=0"));
    lines << (filter.conditionAnd ? QStringLiteral("ConditionOr=0") : QStringLiteral("ConditionOr=1"));
    for (int n = 0; n < FilterDefinition::OwnLineExtensions; ++n)
        lines << QStringLiteral("Ext(%1)=%2").arg(n).arg(filter.extensions[n] ? 1 : 0);
    for (const QString& extension : filter.checkedExtensions())
        if (!hasOwnLine(extension))
            lines << ExtensionKey + extension;
    QByteArray bytes;
    for (const QString& line : std::as_const(lines)) {
        const QByteArray encoded = line.toUtf8();
        // The reader takes no longer line: what is written must load again.
        if (encoded.size() > MaxLineBytes)
            throw Failure(Err::General, QStringLiteral("The keyword text is too long for a filter file."));
        bytes += encoded + LineEnd;
    }
    return bytes;
}

FilterDefinition FilterFile::parse(const QStringList& lines)
{
    FilterDefinition filter;  // cleared: no keywords, OR, no extensions
    const int count = std::min<int>(lines.size(), LineCount);
    for (int i = 0; i < count; ++i) {
        const QString& line = lines[i];
        const int number = i + 1;
        if (number == 1) {
            filter.keywords = withoutFirstCharacters(line, KeyWords.size());
        } else if (number == 2) {
            filter.avoidKeywords = withoutFirstCharacters(line, AvoidKeyWords.size());
        } else if (number == 3) {
            // Selecting one button deselects the other; deselecting one leaves the other as it was.
            filter.conditionAnd = lastDigitSet(line);
            if (filter.conditionAnd)
                filter.conditionOr = false;
        } else if (number == 4) {
            filter.conditionOr = lastDigitSet(line);
            if (filter.conditionOr)
                filter.conditionAnd = false;
        } else {
            filter.extensions[number - 5] = lastDigitSet(line);
        }
    }
    for (int i = count; i < std::min<int>(lines.size(), MostLines); ++i)
        if (lines[i].startsWith(ExtensionKey, Qt::CaseInsensitive))
            filter.checkExtension(FilterDefinition::extensionText(lines[i].mid(ExtensionKey.size())));
    // Lines 3 and 4 both 0 leave neither button selected, which the filter
    // joins with OR: read as OR, so that it is written back as it was meant.
    filter.conditionOr = !filter.conditionAnd;
    return filter;
}

QString FilterFile::decode(const QByteArray& bytes)
{
    if (isUtf8(bytes))
        return QString::fromUtf8(bytes);
    return fromWindows1252(bytes);
}

void FilterFile::write(const QString& path, const FilterDefinition& filter)
{
    const QByteArray bytes = text(filter);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw fileFailure(file);
    if (file.write(bytes) != bytes.size())
        throw fileFailure(file);
    if (!file.commit())
        throw fileFailure(file);
}

QStringList FilterFile::readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileFailure(file);

    // Lines end in CR LF as written, but a lone LF or CR ends one too, so a
    // file edited elsewhere still reads by its lines.
    QList<QByteArray> lines;
    QByteArray line;
    bool inLine = false;   // a line has begun and not ended
    bool afterCr = false;  // an LF right after a CR belongs to the same line end
    bool ended = false;    // what follows is no line to read
    auto endLine = [&] {
        lines.append(line);
        line.clear();
        inLine = false;
        ended = lines.size() == MostLines;
    };
    // Past the nineteenth line, where the earlier program wrote nothing and
    // read nothing, what cannot be text ends the file instead of failing it.
    auto notText = [&](const QString& why) {
        if (lines.size() < LineCount)
            throw notAFilterFile(why);
        line.clear();
        inLine = false;
        ended = true;
    };
    while (!ended) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw fileFailure(file);
            break;
        }
        for (const char c : chunk) {
            if (ended)
                break;
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n') {
                endLine();
            } else if (c == '\0') {
                notText(QStringLiteral("It holds binary data, not the lines of a filter."));
            } else if (line.size() == MaxLineBytes) {
                notText(QStringLiteral("Line %1 is longer than a filter line can be.").arg(lines.size() + 1));
            } else {
                line.append(c);
                inLine = true;
            }
        }
    }
    if (inLine)
        endLine();
    if (lines.isEmpty())
        throw notAFilterFile(QStringLiteral("The file is empty."));

    if (lines.first().startsWith(Utf8Bom))
        lines.first().remove(0, Utf8Bom.size());
    // The lines the earlier program wrote decide: later ones are plain ASCII.
    const bool utf8 = isUtf8(lines.mid(0, LineCount).join('\n'));
    QStringList decoded;
    for (const QByteArray& bytes : std::as_const(lines))
        decoded.append(utf8 ? QString::fromUtf8(bytes) : fromWindows1252(bytes));
    return decoded;
}

FilterDefinition FilterFile::read(const QString& path)
{
    return parse(readLines(path));
}

}  // namespace tolvane
