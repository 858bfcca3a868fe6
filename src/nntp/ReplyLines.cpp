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

}  // namespace tolvane
