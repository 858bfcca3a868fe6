#include "nntp/ArticleCollector.h"

#include "base/StatusModel.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace tolvane {

namespace {

// Continuation lines join the line they continue, their leading blank kept.
QList<QByteArray> unfolded(const QList<QByteArray>& lines)
{
    QList<QByteArray> fields;
    for (const QByteArray& line : lines) {
        if (!fields.isEmpty() && (line.startsWith(' ') || line.startsWith('\t')))
            fields.last() += line;
        else
            fields.append(line);
    }
    return fields;
}

// The value of the field `name`, when the header has it.
std::optional<QByteArray> fieldValue(const QList<QByteArray>& fields, QByteArrayView name)
{
    for (const QByteArray& field : fields) {
        const qsizetype colon = field.indexOf(':');
        if (colon > 0 && QByteArrayView(field).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return field.sliced(colon + 1).trimmed();
    }
    return std::nullopt;
}

// A decoder for a character set a header names; an invalid one for none.
// ASCII labels leave the choice to the bytes, which are often 8-bit anyway;
// Latin-1 labels read as Windows-1252, whose printable characters it extends.
QStringDecoder decoderFor(QByteArrayView charset)
{
    const QByteArray name = charset.trimmed().toByteArray().toLower();
    if (name.isEmpty() || name == "us-ascii" || name == "ascii")
        return QStringDecoder();
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "l1")
        return QStringDecoder("windows-1252");
    return QStringDecoder(name.constData());
}

// The text of one RFC 2047 encoded word; nothing when its character set is unknown.
std::optional<QString> encodedWordText(const QString& charset, QChar encoding, const QString& encoded)
{
    QStringDecoder decoder = decoderFor(charset.section(u'*', 0, 0).toLatin1());
    if (!decoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoded.toLatin1();
    if (encoding.toUpper() == u'B')
        bytes = QByteArray::fromBase64(bytes);
    else
        bytes = QByteArray::fromPercentEncoding(bytes.replace('_', ' '), '=');
    return decoder.decode(bytes);
}

// Encoded words decoded; the blanks between two of them go, as RFC 2047 says.
QString decodedWords(const QString& value)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?([BbQq])\\?([^?\\s]*)\\?="));
    QString text;
    qsizetype from = 0;
    bool afterWord = false;
    for (const QRegularExpressionMatch& match : word.globalMatch(value)) {
        const std::optional<QString> decoded = encodedWordText(match.captured(1), match.captured(2)[0], match.captured(3));
        const QStringView between = QStringView(value).sliced(from, match.capturedStart() - from);
        if (!(afterWord && decoded && between.trimmed().isEmpty()))
            text += between;
        text += decoded ? *decoded : match.captured();
        afterWord = decoded.has_value();
        from = match.capturedEnd();
    }
    return text + value.sliced(from);
}

QString windows1252(QByteArrayView bytes)
{
    QStringDecoder decoder("windows-1252");
    return decoder.isValid() ? decoder.decode(bytes) : QString::fromLatin1(bytes);
}

}  // namespace

QByteArray namedCharset(const QList<QByteArray>& headerLines)
{
    static const QRegularExpression charset(QStringLiteral("(?:^|;)\\s*charset\\s*=\\s*(?:\"([^\"]*)\"|([^\\s;]+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    const std::optional<QByteArray> type = fieldValue(unfolded(headerLines), "Content-Type");
    if (!type)
        return {};
    const QRegularExpressionMatch match = charset.match(QString::fromLatin1(*type));
    if (!match.hasMatch())
        return {};
    return (match.capturedLength(1) ? match.captured(1) : match.captured(2)).trimmed().toLatin1();
}

QString articleText(QByteArrayView bytes, QByteArrayView charset)
{
    if (QStringDecoder named = decoderFor(charset); named.isValid())
        return named.decode(bytes);
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : windows1252(bytes);
}

QList<ArticleHeaderField> shownHeaders(const QList<QByteArray>& headerLines)
{
    static const char* const shown[] = {"From", "Subject", "Date", "Newsgroups", "Message-ID"};
    const QList<QByteArray> fields = unfolded(headerLines);
    const QByteArray charset = namedCharset(headerLines);
    QList<ArticleHeaderField> headers;
    for (const char* name : shown) {
        if (const std::optional<QByteArray> value = fieldValue(fields, name))
            headers.append({QString::fromLatin1(name), decodedWords(articleText(*value, charset))});
    }
    return headers;
}

ArticleCollector::ArticleCollector(StatusModel& status)
    : status_(status),
      handler_{[this](QByteArrayView) { startArticle(); }, [this](QByteArrayView l) { appendArticleLine(l); },
               [this] { endArticle(); }, {}}
{
}

void ArticleCollector::startArticle()
{
    BodyBytes = 0;
    ArticleBody.clear();
    status_.setGauge(0, ArticleKB, 0);
}

void ArticleCollector::appendArticleLine(QByteArrayView line)
{
    if (ArticleBody.size() < MaxArticleBytes) {
        ArticleBody += line;
        ArticleBody += '\n';
    }
    BodyBytes += line.size();
    status_.setInfoBox(QString::number(BodyBytes) + QStringLiteral(" Bytes"));
    if (ArticleKB > BodyBytes / 1000)
        status_.setGaugeValue(static_cast<int>(BodyBytes / 1000));
}

void ArticleCollector::endArticle()
{
    if (articleSink_) {
        const Article article{ArticleSeq, ArticleSubject, shownHeaders(ArticleHeader),
                              articleText(ArticleBody, namedCharset(ArticleHeader))};
        articleSink_->showArticle(article);
    }
    ArticleBody.clear();
}

}  // namespace tolvane
