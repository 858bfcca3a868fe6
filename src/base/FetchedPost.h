#pragma once

#include <QByteArray>
#include <QString>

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
    // Parts of the post that were not there to fetch: what it gives is never a whole file.
    qint64 partsMissing = 0;

    bool inMemory() const { return workingFile.isEmpty(); }
};

// Writes a post's in<N>.hdr in `dataFolder`: the announced file name, the
// group and the subject, a line each, and the number of its parts missing on
// a fourth line when it has any (made anew, as below).
void writeHeaderFile(const FetchedPost& post, const QString& dataFolder);
// Writes a post kept in memory to its working files in `dataFolder` (made
// anew: a name already taken is never written through), so that a post that
// gave no whole file is kept to be decoded again. A failure is thrown as the
// guard's error number; nothing half-written is left then.
void writeWorkingFiles(const FetchedPost& post, const QString& dataFolder);

}  // namespace tolvane
