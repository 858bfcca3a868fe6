#include "nzb/NzbFile.h"

#include "base/MessageId.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

const QString NzbNamespace = QStringLiteral("http://www.newzbin.com/DTD/2003/nzb");

// A refusal of the reading, with the place the reader is at.
struct Refusal {
    QString why;
};

class NzbReader {
public:
    explicit NzbReader(const QByteArray& content) : xml_(content) {}

    NzbDocument read()
    {
        NzbDocument document;
        bool rooted = false;
        while (next()) {
            if (xml_.isStartElement()) {
                if (xml_.name() != u"nzb")
                    refuse(QStringLiteral("The root element is <%1>, not <nzb>").arg(xml_.name()));
                rooted = true;
                readNzbElement(document);
            }
        }
        if (!rooted)
            refuse(QStringLiteral("The file holds no <nzb> element"));
        if (document.files.isEmpty())
            refuse(QStringLiteral("The NZB lists no file"));
        return document;
    }

    QString place() const
    {
        return QStringLiteral(" at line %1, column %2").arg(xml_.lineNumber()).arg(xml_.columnNumber());
    }

private:
    [[noreturn]] void refuse(const QString& why) { throw Refusal{why + place()}; }

    // The next token, refusing malformed XML and anything that would bring in text from a DTD.
    bool next()
    {
        xml_.readNext();
        if (xml_.hasError())
            refuse(QStringLiteral("The file is not well-formed XML (%1)").arg(xml_.errorString()));
        if (xml_.isDTD() && (!xml_.entityDeclarations().isEmpty() || xml_.text().contains(u"<!ENTITY")))
            refuse(QStringLiteral("The DOCTYPE declares entities, which are never expanded"));
        if (xml_.isEntityReference())
            refuse(QStringLiteral("The entity &%1; is not declared").arg(xml_.name()));
        return !xml_.atEnd();
    }

    // Calls `child` for each child element of the current one, until its end.
    template <class Child>
    void forEachChild(Child&& child)
    {
        while (next()) {
            if (xml_.isEndElement())
                return;
            if (xml_.isStartElement())
                child(xml_.name());
        }
        refuse(QStringLiteral("The file ends inside an element"));
    }

    void skipElement()
    {
        forEachChild([this](QStringView) { skipElement(); });
    }

    QString elementText()
    {
        QString text;
        while (next()) {
            if (xml_.isEndElement())
                return text;
            if (xml_.isCharacters())
                text += xml_.text();
            else if (xml_.isStartElement())
                refuse(QStringLiteral("<%1> holds an element").arg(xml_.name()));
        }
        refuse(QStringLiteral("The file ends inside an element"));
    }

    void readNzbElement(NzbDocument& document)
    {
        forEachChild([&](QStringView name) {
            if (name == u"head")
                readHead(document);
            else if (name == u"file")
                document.files.append(readFile());
            else
                skipElement();
        });
    }

    void readHead(NzbDocument& document)
    {
        forEachChild([&](QStringView name) {
            if (name != u"meta")
                return skipElement();
            const QString type = xml_.attributes().value(QLatin1String("type")).toString();
            document.meta.append({type, elementText()});
        });
    }

    NzbFile readFile()
    {
        NzbFile file;
        const QXmlStreamAttributes attributes = xml_.attributes();
        file.poster = attributes.value(QLatin1String("poster")).toString();
        file.subject = attributes.value(QLatin1String("subject")).toString();
        if (attributes.hasAttribute(QLatin1String("date")))
            file.date = number(attributes.value(QLatin1String("date")), 0, std::numeric_limits<qint64>::max(), "date");
        forEachChild([&](QStringView name) {
            if (name == u"groups")
                readGroups(file);
            else if (name == u"segments")
                readSegments(file);
            else
                skipElement();
        });
        if (file.groups.isEmpty())
            refuse(QStringLiteral("The file \"%1\" names no group").arg(file.subject));
        if (file.segments.isEmpty())
            refuse(QStringLiteral("The file \"%1\" lists no segment").arg(file.subject));
        keepEachNumberOnce(file.segments);
        return file;
    }

    void readGroups(NzbFile& file)
    {
        forEachChild([&](QStringView name) {
            if (name != u"group")
                return skipElement();
            const QString group = elementText().trimmed();
            if (!group.isEmpty() && !file.groups.contains(group, Qt::CaseInsensitive))
                file.groups.append(group);
        });
    }

    void readSegments(NzbFile& file)
    {
        forEachChild([&](QStringView name) {
            if (name != u"segment")
                return skipElement();
            const QXmlStreamAttributes attributes = xml_.attributes();
            NzbSegment segment;
            segment.number = number(attributes.value(QLatin1String("number")), 1, NzbSegmentMaximum, "segment number");
            constexpr qint64 Largest = std::numeric_limits<qint64>::max();
            const QLatin1String bytes("bytes");
            segment.bytes = attributes.hasAttribute(bytes) ? number(attributes.value(bytes), 0, Largest, "size") : 0;
            segment.messageId = messageId(elementText());
            file.segments.append(std::move(segment));
        });
    }

    qint64 number(QStringView text, qint64 least, qint64 most, const char* what)
    {
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        if (!ok || value < least || value > most)
            refuse(QStringLiteral("The %1 \"%2\" is not a number from %3 to %4")
                       .arg(QLatin1String(what), text.left(40))
                       .arg(least)
                       .arg(most));
        return value;
    }

    // The segment's text is the message-id without its brackets; one given with them is taken too.
    QByteArray messageId(const QString& text)
    {
        const QString trimmed = text.trimmed();
        const QByteArray id = trimmed.startsWith(u'<') ? trimmed.toUtf8() : '<' + trimmed.toUtf8() + '>';
        if (!isMessageId(id))
            refuse(QStringLiteral("The message-id \"%1\" holds blanks, control or non-ASCII characters, or is longer "
                                  "than %2 bytes")
                       .arg(QString::fromUtf8(id.left(60)).toHtmlEscaped().simplified())
                       .arg(MessageIdMaximum));
        return id;
    }

    // A segment listed again under the same number is the first one.
    static void keepEachNumberOnce(QList<NzbSegment>& segments)
    {
        std::stable_sort(segments.begin(), segments.end(),
                         [](const NzbSegment& a, const NzbSegment& b) { return a.number < b.number; });
        const auto end = std::unique(segments.begin(), segments.end(),
                                     [](const NzbSegment& a, const NzbSegment& b) { return a.number == b.number; });
        segments.erase(end, segments.end());
    }

    QXmlStreamReader xml_;
};

}  // namespace

NzbRead readNzb(const QByteArray& content)
{
    if (content.trimmed().isEmpty())
        return {std::nullopt, QStringLiteral("The file is empty")};
    NzbReader reader(content);
    try {
        return {reader.read(), QString()};
    } catch (const Refusal& refusal) {
        return {std::nullopt, refusal.why};
    }
}

QByteArray writeNzb(const NzbDocument& document)
{
    QByteArray content;
    QXmlStreamWriter xml(&content);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral(
        "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.1//EN\" \"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd\">"));
    xml.writeDefaultNamespace(NzbNamespace);
    xml.writeStartElement(NzbNamespace, QStringLiteral("nzb"));
    if (!document.meta.isEmpty()) {
        xml.writeStartElement(NzbNamespace, QStringLiteral("head"));
        for (const auto& [type, text] : document.meta) {
            xml.writeStartElement(NzbNamespace, QStringLiteral("meta"));
            xml.writeAttribute(QStringLiteral("type"), type);
            xml.writeCharacters(text);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    for (const NzbFile& file : document.files) {
        xml.writeStartElement(NzbNamespace, QStringLiteral("file"));
        xml.writeAttribute(QStringLiteral("poster"), file.poster);
        xml.writeAttribute(QStringLiteral("date"), QString::number(file.date));
        xml.writeAttribute(QStringLiteral("subject"), file.subject);
        xml.writeStartElement(NzbNamespace, QStringLiteral("groups"));
        for (const QString& group : file.groups)
            xml.writeTextElement(NzbNamespace, QStringLiteral("group"), group);
        xml.writeEndElement();
        xml.writeStartElement(NzbNamespace, QStringLiteral("segments"));
        for (const NzbSegment& segment : file.segments) {
            xml.writeStartElement(NzbNamespace, QStringLiteral("segment"));
            xml.writeAttribute(QStringLiteral("bytes"), QString::number(segment.bytes));
            xml.writeAttribute(QStringLiteral("number"), QString::number(segment.number));
            xml.writeCharacters(QString::fromLatin1(segment.messageId.sliced(1, segment.messageId.size() - 2)));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return content;
}

}  // namespace tolvane
