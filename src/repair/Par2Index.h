#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvane {

// What a par2 index says of its set: the set's id, whether its main packet
// came, and the names of the files it covers, in the order their file
// description packets came. A packet whose length runs past the data, whose
// checksum does not match or that belongs to another set is passed over;
// the reading goes on at the next packet header found after it.
struct Par2Index {
    QByteArray setId;  // 16 bytes; empty when no whole packet was found
    bool hasMain = false;
    QStringList fileNames;
    int packets = 0;        // whole packets of the set
    int packetsPassed = 0;  // truncated, garbled or of another set

    // Whether the index could describe a set at all.
    bool usable() const { return hasMain && !fileNames.isEmpty(); }
    // Why a name of the index cannot be used as a plain file name of the
    // set's folder (par2 would read or write outside it); empty for none.
    QString unsafeNames() const;
};

Par2Index readPar2Index(const QByteArray& data);

// Why `name` is not a plain file name of one folder: empty, "." or "..", a
// path (a '/' or '\' in it), or one with control characters.
std::optional<QString> whyNotPlainName(const QString& name);

}  // namespace tolvane
