#include "nntp/ReplyLines.h"

namespace tolvane {

QString toText(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

QByteArray toUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? bytes.toByteArray() : QString::fromLatin1(bytes).toUtf8();
}

std::optional<qint64> toNumber(QByteArrayView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    while (digits.size() > 1 && digits[0] == '0')
        digits = digits.sliced(1);
    if (digits.size() > 18)  // would not fit 64 bits
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

QString withSkipped(const QString& text, qint64 skipped)
{
    if (skipped == 0)
        return text;
    return text + QStringLiteral("  %1 unreadable %2 skipped.")
                      .arg(skipped)
                      .arg(skipped == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

// The replies that carry data lines up to a terminator (RFC 3977). The
// informational 100 and 101 answer only commands this program never sends;
// coming in answer to another, they end its wait at once.
bool isMultiLine(int code)
{
    switch (code) {
    case 215:
    case 220:
    case 221:
    case 222:
    case 224:
    case 225:
    case 230:
    case 231:
        return true;
    default:
        return false;
    }
}

// Whether an article's status line ("222 <number> <message-id> ...") answers
// a command that asked for `asked`. What the line names is compared: a
// number when it carries one, a message-id when it carries one. A line that
// names neither (some servers answer just "222") cannot be checked and is
// taken as it is; one that names anything else is out of step.
bool namesAsked(QByteArrayView line, const QByteArray& asked)
{
    std::array<QByteArrayView, 3> fields;
    spaceFields(line, fields);
    const std::optional<qint64> number = toNumber(fields[1]);
    const QByteArrayView id = fields[number ? 2 : 1];
    const bool hasId = id.size() > 2 && id.startsWith('<') && id.endsWith('>');
    if (asked.startsWith('<'))
        return !hasId || id == asked;
    return !number || number == toNumber(asked);
}

bool isArticleReply(int code)
{
    return code >= 220 && code <= 223;
}

// Refusals after which the conversation cannot go on: the operation ends with the reason.
QString endingRefusal(int code)
{
    switch (code) {
    case 480:
        return QStringLiteral("News server requires a user name and password.");
    case 481:
    case 482:
        return QStringLiteral("News server refused the user name or password.");
    case 502:
        return QStringLiteral("News server refused access.");
    default:
        return {};
    }
}

}  // namespace tolvane
