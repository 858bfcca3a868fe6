#include "nntp/UsenetText.h"

#include "nntp/ReplyLines.h"

namespace tolvane {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

}  // namespace

int replyNumber(QByteArrayView line)
{
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' '))
        return -1;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

bool overviewFields(QByteArrayView line, std::array<QByteArrayView, 8>& fields)
{
    qsizetype from = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (from > line.size())
            return false;
        qsizetype end = line.indexOf('\t', from);
        if (end < 0)
            end = line.size();
        fields[i] = line.sliced(from, end - from);
        from = end + 1;
    }
    return true;
}

std::optional<GroupRange> groupRange(QByteArrayView reply)
{
    std::array<QByteArrayView, 5> fields;
    if (replyNumber(reply) != 211 || !spaceFields(reply, fields))
        return std::nullopt;
    const auto count = toNumber(fields[1]);
    const auto first = toNumber(fields[2]);
    const auto last = toNumber(fields[3]);
    if (!count || !first || !last)
        return std::nullopt;
    return GroupRange{*count, *first, *last, fields[4].toByteArray()};
}

QString StripSpecialChars(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 32 || u == 127 || u == u'|' || u == u'*' || u == u'\'')
            c = u' ';
    }
    return text;
}

QString SortOrderFix(QString text)
{
    // The text grows with every zero, so the end is looked up afresh each time.
    for (qsizetype slash = text.indexOf(u'/'); slash >= 0; slash = text.indexOf(u'/', slash + 1)) {
        // A lone digit, not at the very start: "(1/" but not "(10/" nor "1/".
        if (slash >= 2 && isDigit(text[slash - 1]) && !isDigit(text[slash - 2])) {
            text.insert(slash - 1, u'0');
            ++slash;
        }
    }
    // A bracketed part number of a post of 100 parts or more, "(7/120)",
    // takes as many digits as its total, or part 100 would sort before part 11.
    for (qsizetype slash = text.indexOf(u'/'); slash >= 0; slash = text.indexOf(u'/', slash + 1)) {
        qsizetype start = slash;
        while (start > 0 && isDigit(text[start - 1]))
            --start;
        qsizetype end = slash + 1;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        const qsizetype width = end - slash - 1;
        const bool bracketed = start > 0 && end < text.size()
                               && ((text[start - 1] == u'(' && text[end] == u')')
                                   || (text[start - 1] == u'[' && text[end] == u']'));
        if (!bracketed || start == slash || width < 3 || width > 9 || slash - start >= width)
            continue;
        const qsizetype zeros = width - (slash - start);
        text.insert(start, QString(zeros, u'0'));
        slash += zeros;
    }
    return text;
}

QByteArray cleanSubject(QByteArrayView field)
{
    // The clean-ups never move a character to the left, so the start of a
    // subject decides what is kept; cleaning only that much keeps an endless
    // subject cheap. Twice the length leaves room for every zero and for the
    // character after the last kept one, which decides its padding.
    QString text = SortOrderFix(StripSpecialChars(toText(field).left(2 * SubjectLength)));
    if (text.size() > SubjectLength) {
        qsizetype keep = SubjectLength;
        if (text[keep - 1].isHighSurrogate())
            --keep;  // not half a character
        text.truncate(keep);
    }
    return text.toUtf8();
}

std::optional<QString> fileNameParameter(QStringView line)
{
    const QLatin1StringView key("FILENAME=");
    const qsizetype at = line.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    QStringView value = line.sliced(at + key.size());
    if (value.startsWith(u'"')) {
        value = value.sliced(1);
        const qsizetype close = value.indexOf(u'"');
        return (close < 0 ? value : value.first(close)).toString();
    }
    const qsizetype end = value.indexOf(u';');
    return (end < 0 ? value : value.first(end)).trimmed().toString();
}

namespace {

bool startsWithCaseBlind(QByteArrayView line, QByteArrayView lower)
{
    if (line.size() < lower.size())
        return false;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const char c = line[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != lower[i])
            return false;
    }
    return true;
}

// The keyword stands alone: the end of the line or a blank follows it.
bool keywordLine(QByteArrayView line, QByteArrayView lower)
{
    return startsWithCaseBlind(line, lower) && (line.size() == lower.size() || line[lower.size()] == ' ');
}

}  // namespace

bool isYencBegin(QByteArrayView line)
{
    return keywordLine(line, "=ybegin");
}

bool isYencEnd(QByteArrayView line)
{
    return keywordLine(line, "=yend");
}

std::optional<QString> yencNameParameter(QByteArrayView line)
{
    static constexpr QByteArrayView key(" name=");
    for (qsizetype at = 0; at + key.size() <= line.size(); ++at) {
        if (startsWithCaseBlind(line.sliced(at), key))
            return toText(line.sliced(at + key.size())).trimmed();
    }
    return std::nullopt;
}

}  // namespace tolvane
