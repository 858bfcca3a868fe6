#pragma once

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace tolvane::testing {

// A file the local news server was seeded with, as the seeder's manifest
// (tests/integration/inn2/seed-manifest.tsv) describes it.
struct PostedFile {
    QString name;
    int parts = 0;
    qint64 size = 0;
    QString crc;           // CRC-32 of the whole file, 8 hex digits
    QString firstSubject;  // the subject of its first part
};

// The files posted to `group`, by name.
inline QMap<QString, PostedFile> postedFiles(const QString& group)
{
    QFile manifest(QStringLiteral(TOLVANE_SOURCE_DIR "/tests/integration/inn2/seed-manifest.tsv"));
    EXPECT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    manifest.readLine();  // heading
    QMap<QString, PostedFile> files;
    while (!manifest.atEnd()) {
        const QStringList f = QString::fromUtf8(manifest.readLine()).trimmed().split(u'\t');
        if (f.size() >= 12 && f[0] == group && f[6] == "1")
            files.insert(f[5], {f[5], f[7].toInt(), f[10].toLongLong(), f[11], f[4]});
    }
    return files;
}

// One article of a posted file, as the manifest lists it.
struct PostedPart {
    QString messageId;
    QString subject;
    QString file;
    int part = 0;
    qint64 bytes = 0;  // of the file that its part holds
};

// The articles of the files posted to `group`, in the manifest's order.
inline QList<PostedPart> postedParts(const QString& group)
{
    QFile manifest(QStringLiteral(TOLVANE_SOURCE_DIR "/tests/integration/inn2/seed-manifest.tsv"));
    EXPECT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    manifest.readLine();  // heading
    QList<PostedPart> parts;
    while (!manifest.atEnd()) {
        const QStringList f = QString::fromUtf8(manifest.readLine()).trimmed().split(u'\t');
        if (f.size() >= 12 && f[0] == group && !f[5].isEmpty())
            parts.append({f[2], f[4], f[5], f[6].toInt(), f[9].toLongLong() - f[8].toLongLong() + 1});
    }
    return parts;
}

// CRC-32 as the manifest writes it: 8 lower-case hex digits.
inline QString crc32Text(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= static_cast<uchar>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return QString::number(~crc, 16).rightJustified(8, u'0');
}

}  // namespace tolvane::testing
