#pragma once

// par2 sets for tests: packets made by hand, and whole sets made by par2 itself.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QtEndian>

#include <utility>
#include <vector>

namespace tolvane::testing {

inline const QByteArray Par2SetId = QByteArray("0123456789abcdef");

// One packet as the PAR 2.0 format lays it out: magic, length, MD5 of what
// follows it, set id, type, body (padded to four bytes).
inline QByteArray par2Packet(const QByteArray& type, QByteArray body, const QByteArray& setId = Par2SetId)
{
    while (body.size() % 4 != 0)
        body.append('\0');
    const QByteArray checked = setId + type.leftJustified(16, '\0', true) + body;
    QByteArray length(8, '\0');
    qToLittleEndian<quint64>(quint64(32 + checked.size()), length.data());
    return QByteArray("PAR2\0PKT", 8) + length + QCryptographicHash::hash(checked, QCryptographicHash::Md5) + checked;
}

inline QByteArray par2FileDesc(const QByteArray& name, const QByteArray& setId = Par2SetId)
{
    return par2Packet(QByteArray("PAR 2.0\0FileDesc", 16), QByteArray(56, 'f') + name, setId);
}

inline QByteArray par2Main(const QByteArray& setId = Par2SetId)
{
    return par2Packet(QByteArray("PAR 2.0\0Main", 12), QByteArray(12, '\0'), setId);
}

// Bytes that are the same on every run, different for every seed.
inline QByteArray seededBytes(quint32 seed, qsizetype size)
{
    QByteArray bytes(size, '\0');
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

inline bool par2Installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("par2")).isEmpty();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the files into `folder` and has par2 make "<base>.par2" with
// recovery volumes of `recoveryBlocks` blocks of `blockSize` bytes, in
// `volumes` files. True when par2 made them.
inline bool makePar2Set(const QString& folder, const QString& base,
                        const std::vector<std::pair<QString, QByteArray>>& files, int blockSize, int recoveryBlocks,
                        int volumes)
{
    QStringList arguments{QStringLiteral("create"), QStringLiteral("-q"), QStringLiteral("-q"),
                          QStringLiteral("-s%1").arg(blockSize), QStringLiteral("-c%1").arg(recoveryBlocks),
                          QStringLiteral("-n%1").arg(volumes), QStringLiteral("--"), base + QStringLiteral(".par2")};
    for (const auto& [name, bytes] : files) {
        if (!writeFile(folder + u'/' + name, bytes))
            return false;
        arguments << name;
    }
    QProcess par2;
    par2.setWorkingDirectory(folder);
    par2.start(QStringLiteral("par2"), arguments);
    return par2.waitForFinished(120000) && par2.exitStatus() == QProcess::NormalExit && par2.exitCode() == 0;
}

// The recovery volumes of the set in `folder`, by name.
inline QStringList par2Volumes(const QString& folder, const QString& base)
{
    return QDir(folder).entryList({base + QStringLiteral(".vol*.par2")}, QDir::Files, QDir::Name);
}

}  // namespace tolvane::testing
