#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace tolvane {

// A post whose parts have all come whole, handed from body retrieval to
// decoding: what its working files hold (or would hold, had they been written).
struct FetchedPost {
    int seq = 0;            // N of its working files in<N>.uue and in<N>.hdr
    QString announcedName;  // the plain file name its header or first =ybegin line gave, else file<N>.tmp
    QString group;
    QString subject;        // of its first part
    // The data lines of all its parts in order, each ended by CR LF, when
    // they were kept in memory; empty when they went to the working file.
    QByteArray data;
    // The working file's name in the data folder ("in12.uue") when the post
    // was written there; empty when it was kept in memory only.
    QString workingFile;
    // The MIME fields of its header (base/MimeFields), one a line; empty when it had none.
    QByteArray mimeFields;
    // The articles of its parts that no server had (message-ids, else numbers):
    // such a post can never give a whole file.
    QStringList missingArticles;
    // Parts of the post that were not there to fetch (not listed): what it gives is never a whole file.
    qint64 partsMissing = 0;

    bool inMemory() const { return workingFile.isEmpty(); }
};

// "2 articles no server had: <a@x>, 1234"; a few are named, then "and n more".
QString missingArticlesText(const QStringList& missing);

// Writes a post's in<N>.hdr in `dataFolder`: the announced file name, the
// group and the subject, a line each; then, when there are any, the articles
// missing from it on a line "Missing-Articles: <a@x> 1234", the number of
// its parts not listed on a line "Parts-Missing: 2", and its MIME fields a
// line each (made anew, as below).
void writeHeaderFile(const FetchedPost& post, const QString& dataFolder);
// Takes a header file's line into `post` when it is one of what the post
// lacks (missing articles, parts missing); false for any other line.
bool takeLackingLine(QByteArrayView line, FetchedPost& post);
// Writes a post kept in memory to its working files in `dataFolder` (made
// anew: a name already taken is never written through), so that a post that
// gave no whole file is kept to be decoded again. A failure is thrown as the
// guard's error number; nothing half-written is left then.
void writeWorkingFiles(const FetchedPost& post, const QString& dataFolder);

}  // namespace tolvane
