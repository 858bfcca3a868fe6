#pragma once

#include "base/Failure.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvane {

// One post of a body retrieval: its rows among the flagged ones, all of one
// group, in part order.
struct PlannedPost {
    struct Part {
        qint64 articleNumber = 0;  // 0: asked for by its message-id
        QString subject;
        qint64 byteSize = 0;
        QByteArray messageId;      // "<...>", or empty when not known
        // What the commands name: its number in the post's group, else its message-id.
        QByteArray asked() const { return articleNumber > 0 ? QByteArray::number(articleNumber) : messageId; }
    };
    QString group;
    QList<Part> parts;
    qsizetype firstRow = 0;  // its place among the flagged rows, for the progress count
    // A post asked for by message-ids alone needs no group.
    bool needsGroup() const { return !parts.isEmpty() && parts.constFirst().articleNumber > 0; }
    qint64 bytes() const
    {
        qint64 sum = 0;
        for (const Part& part : parts)
            sum += part.byteSize;
        return sum;
    }
};

// What a connection found for one post, handed to the window's thread.
struct PostReport {
    enum class End {
        Fetched,      // every part came whole, but for those no server had (`missing`)
        TooShort,     // its first body held too little data to decode
        Refused,      // the server refused it, or its group
        WriteFailed,  // its working file could not be written: the run ends
        Left,         // cut off with its connection, or stopped: it stays flagged
    };
    // A body as the article reader gets it: its status line and its lines.
    struct ReaderBody {
        QByteArray statusLine;
        QList<QByteArray> lines;
    };

    qsizetype post = -1;  // among the planned posts
    End end = End::Left;
    int seq = 0;          // N of its working files, once its header came

    // What its header says of the file's name: the last Subject line, or the
    // FILENAME= parameter of a later line; and the name= of its first =ybegin line.
    QString subjectLine;
    std::optional<QString> fileNameParameter;
    QString yencName;
    QByteArray mimeFields;  // the MIME fields of its header (base/MimeFields)

    QByteArray data;      // its data lines, when they were kept in memory
    qint64 held = 0;      // the memory the engine gave it, released once decoded
    QString workingFile;  // the name of its working file, when they went there
    bool forReader = false;  // fetched for the article reader: its header and bodies are below
    QList<QByteArray> readerHeader;  // the header lines of its first part
    QList<ReaderBody> reader;

    QStringList missing;  // the articles of its parts no server had: message-ids, else numbers
    int fromFill = 0;     // its articles that the fill server gave

    int refusal = 0;
    QByteArray refusalLine;
    bool otherArticle = false;  // the reply named another article than the one asked for
    bool groupRefused = false;
    qint64 tooShortLines = 0;
    std::optional<Failure> failure;
    QString why;  // of a post left: why its connection ended
};

// A post the main server gave but for some of its parts, on its way to the
// fill server: what came so far, and where each part's data begins in it.
struct FillRequest {
    PostReport report;     // fetched: its data in memory, or its working file written and closed
    QList<int> missing;    // the parts no server has given so far, in order
    QList<qint64> starts;  // of every part: where its data begins in the post's data
    int code = 0;          // the main server's first answer for them (430, 423)
    QByteArray line;
};

}  // namespace tolvane
