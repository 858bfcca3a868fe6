#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tolvane {

// The files an NZB lists: for each file its header values, the groups it was
// posted to and its segments (its articles), each named by its message-id.
struct NzbSegment {
    qint64 number = 0;     // 1.. : the part of the file it is
    qint64 bytes = 0;
    QByteArray messageId;  // with its brackets: "<...>"
    bool operator==(const NzbSegment&) const = default;
};

struct NzbFile {
    QString poster;
    qint64 date = 0;  // seconds since 1970, 0 when not given
    QString subject;
    QStringList groups;
    QList<NzbSegment> segments;  // in number order, each number once
    bool operator==(const NzbFile&) const = default;
};

struct NzbDocument {
    QList<std::pair<QString, QString>> meta;  // type, text
    QList<NzbFile> files;
    bool operator==(const NzbDocument&) const = default;
};

// What reading an NZB gave: the document, or why it was refused.
struct NzbRead {
    std::optional<NzbDocument> document;
    QString refusal;  // ends with "at line L, column C" where a place is known
};

// The highest segment number taken: a part number that SQL, the subject
// counters and the commands carry without loss.
constexpr qint64 NzbSegmentMaximum = 2147483647;

// Reads an NZB 1.1 file. A DOCTYPE is allowed and never fetched; a DTD that
// declares any entity is refused, and so is a reference to an entity that is
// not one of XML's own, so that no text from elsewhere and no expansion ever
// enters the document. Every value is checked: a segment number outside
// 1..NzbSegmentMaximum, or a message-id that could not be put on a command
// line, refuses the whole file, since fetching part of a file named by a
// broken list would be told as that file. A segment listed twice is kept once.
NzbRead readNzb(const QByteArray& content);

// Writes `document` as NZB 1.1 in UTF-8, with the newzbin DOCTYPE.
QByteArray writeNzb(const NzbDocument& document);

}  // namespace tolvane
