#include "ui/RichText.h"

#include <QList>

namespace tolvane {

QByteArray plainToRtf(const QString& text)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\uc1\\f0\\fs20\n";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            rtf += "\\par\n";
        } else if (u == u'\n') {
            rtf += "\\par\n";
        } else if (u == u'\t') {
            rtf += "\\tab ";
        } else if (u == u'\\' || u == u'{' || u == u'}') {
            rtf += '\\';
            rtf += char(u);
        } else if (u >= 32 && u < 127) {
            rtf += char(u);
        } else if (u >= 127) {
            // \u takes a signed 16-bit number; a reader without Unicode shows the ?.
            rtf += "\\u" + QByteArray::number(static_cast<qint16>(u)) + '?';
        }
    }
    return rtf + "}\n";
}

bool looksLikeRtf(const QByteArray& bytes)
{
    return bytes.startsWith("{\\rtf");
}

namespace {

// Destinations whose text is not part of the document's text.
bool isHiddenDestination(const QByteArray& word)
{
    static const char* const hidden[] = {"fonttbl", "colortbl", "stylesheet", "info",   "pict",  "object",
                                         "header",  "footer",   "footnote",   "themedata", "datastore",
                                         "latentstyles", "listtable", "listoverridetable", "rsidtbl",
                                         "generator", "xmlnstbl", "mmathPr"};
    for (const char* h : hidden)
        if (word == h)
            return true;
    return false;
}

}  // namespace

QString rtfToPlain(const QByteArray& rtf)
{
    QString text;
    struct Group {
        bool hidden = false;
        int skipAfterUnicode = 1;
    };
    QList<Group> groups{Group{}};
    int skip = 0;  // fallback characters still to drop after a \u
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf[i];
        if (c == '{') {
            groups.append(groups.last());
            continue;
        }
        if (c == '}') {
            if (groups.size() > 1)
                groups.removeLast();
            continue;
        }
        if (c == '\r' || c == '\n')
            continue;
        const bool hidden = groups.last().hidden;
        if (c != '\\') {
            if (skip > 0) {
                --skip;
                continue;
            }
            if (!hidden) {
                    text += QChar::fromLatin1(c);
            }
            continue;
        }
        // A control word or symbol.
        if (i + 1 >= n)
            break;
        const char next = rtf[i + 1];
        if (next == '\\' || next == '{' || next == '}') {
            ++i;
            if (skip > 0)
                --skip;
            else if (!hidden) {
                    text += QChar::fromLatin1(next);
            }
            continue;
        }
        if (next == '\'') {
            const bool ok = i + 3 < n;
            const QByteArray hex = ok ? rtf.mid(i + 2, 2) : QByteArray();
            i += ok ? 3 : 1;
            if (skip > 0)
                --skip;
            else if (!hidden && ok)
                text += QChar(static_cast<char16_t>(hex.toInt(nullptr, 16)));  // Latin-1, close to code page 1252
            continue;
        }
        if (next == '*') {
            ++i;
            groups.last().hidden = true;  // an optional destination this reader does not know
            continue;
        }
        if (next == '~' || next == '-' || next == '_') {
            ++i;
            if (!hidden && next == '~') {
                    text += QChar(0xa0);
            }
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && ((rtf[j] >= 'a' && rtf[j] <= 'z') || (rtf[j] >= 'A' && rtf[j] <= 'Z')))
            ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        qsizetype k = j;
        if (k < n && (rtf[k] == '-' || (rtf[k] >= '0' && rtf[k] <= '9'))) {
            ++k;
            while (k < n && rtf[k] >= '0' && rtf[k] <= '9')
                ++k;
        }
        const QByteArray number = rtf.mid(j, k - j);
        if (k < n && rtf[k] == ' ')
            ++k;  // the blank that ends a control word belongs to it
        i = k - 1;
        if (word.isEmpty())
            continue;  // a control symbol this reader does not know
        if (isHiddenDestination(word)) {
            groups.last().hidden = true;
            continue;
        }
        if (word == "uc") {
            groups.last().skipAfterUnicode = number.toInt();
            continue;
        }
        if (hidden)
            continue;
        if (word == "par" || word == "line") {
            text += u'\n';
        } else if (word == "tab") {
            text += u'\t';
        } else if (word == "u") {
            int code = number.toInt();
            if (code < 0)
                code += 65536;
            text += QChar(static_cast<char16_t>(code));
            skip = groups.last().skipAfterUnicode;
        }
    }
    return text;
}

}  // namespace tolvane
