#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>

namespace tolvane {

// The line that ends a multi-line reply: a lone full stop.
inline bool isTerminator(QByteArrayView line)
{
    return line.size() == 1 && line[0] == '.';
}

// A data line without the full stop that the server doubled in front of it.
inline QByteArrayView unstuffed(QByteArrayView line)
{
    return line.startsWith("..") ? line.sliced(1) : line;
}

// Received text as a string: UTF-8 where it is valid, else Latin-1, which older posts use.
QString toText(QByteArrayView bytes);
// The same text in UTF-8.
QByteArray toUtf8(QByteArrayView bytes);

// A decimal number made of digits only (leading zeros allowed); nothing for anything else.
std::optional<qint64> toNumber(QByteArrayView digits);

// A completion text, with the count of unreadable lines when there were any.
QString withSkipped(const QString& text, qint64 skipped);

// The first fields of a line, split at spaces (a run of spaces counts as one);
// false when the line has fewer.
template <std::size_t count>
bool spaceFields(QByteArrayView line, std::array<QByteArrayView, count>& fields)
{
    std::size_t found = 0;
    qsizetype from = 0;
    while (found < count && from < line.size()) {
        qsizetype end = line.indexOf(' ', from);
        if (end < 0)
            end = line.size();
        if (end > from)
            fields[found++] = line.sliced(from, end - from);
        from = end + 1;
    }
    return found == count;
}

// The code of a status line; 0 when it starts with none.
inline int replyCode(QByteArrayView line)
{
    return line.size() >= 3 ? int(toNumber(line.first(3)).value_or(0)) : 0;
}
// "No such article" (430) and "no article with that number" (423): the
// server does not have it, though another server may.
inline bool isLackingArticle(int code)
{
    return code == 430 || code == 423;
}

// Whether a reply with this code carries data lines up to a terminator.
bool isMultiLine(int code);
// An article's reply (220 to 223).
bool isArticleReply(int code);
// Whether an article's status line ("222 <number> <message-id> ...") answers
// a command that asked for `asked` (a number, or a <message-id>).
bool namesAsked(QByteArrayView line, const QByteArray& asked);
// The reason a refusal ends the conversation (480, 481, 482, 502); empty for any other code.
QString endingRefusal(int code);

}  // namespace tolvane
