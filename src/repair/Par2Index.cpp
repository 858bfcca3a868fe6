/*
 * Reads the set id and the file names out of par2 data held in memory, and tells which names are
 * not plain file names. readPar2Index searches for the packet mark, has packetAt check each find,
 * and collects names from the file description packets. Damaged stretches are counted and passed
 * over, so the packets after them are still read. The names are kept as found; unsafeNames judges
 * them separately through whyNotPlainName.
 */
#include "repair/Par2Index.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace tolvane {

namespace {

// The lengths are given because the literals hold zero bytes, at which a plain C string would end.
const QByteArray Magic("PAR2\0PKT", 8);
const QByteArray MainType("PAR 2.0\0Main\0\0\0\0", 16);
const QByteArray FileDescType("PAR 2.0\0FileDesc", 16);
constexpr qsizetype HeaderBytes = 64;      // magic, length, MD5, set id, type
constexpr qsizetype FileDescFixed = 56;    // file id, two MD5s, length
constexpr quint64 LargestPacket = 1u << 26;  // an index holds no packet near this size

struct Packet {
    QByteArray setId;
    QByteArray type;
    QByteArray body;
};

// The packet at `at`, or none when its header is not whole or its length or
// checksum does not hold; `length` gets its length when it holds.
std::optional<Packet> packetAt(const QByteArray& data, qsizetype at, qsizetype& length)
{
    const qsizetype left = data.size() - at;
    if (left < HeaderBytes)
        return std::nullopt;
    const char* p = data.constData() + at;
    const quint64 announced = qFromLittleEndian<quint64>(p + 8);
    // Compared as unsigned 64-bit before the cast to qsizetype, so a huge announced length is
    // refused here and cannot turn negative.
    if (announced < quint64(HeaderBytes) || announced % 4 != 0 || announced > LargestPacket
        || announced > quint64(left))
        return std::nullopt;
    length = qsizetype(announced);
    // The checksum covers everything from the set id at byte 32 to the packet's end. fromRawData
    // copies nothing; the view is used only while data lives.
    const QByteArray checked = QByteArray::fromRawData(p + 32, length - 32);
    if (QCryptographicHash::hash(checked, QCryptographicHash::Md5) != QByteArray::fromRawData(p + 16, 16))
        return std::nullopt;
    return Packet{QByteArray(p + 32, 16), QByteArray(p + 48, 16), QByteArray(p + HeaderBytes, length - HeaderBytes)};
}

QString fileNameOf(const QByteArray& body)
{
    // The name fills the rest of the body, padded with zeros: "a.rar" and three zero bytes give
    // "a.rar".
    QByteArray name = body.mid(FileDescFixed);
    while (name.endsWith('\0'))
        name.chop(1);
    return QString::fromUtf8(name);
}

}  // namespace

Par2Index readPar2Index(const QByteArray& data)
{
    Par2Index index;
    qsizetype at = data.indexOf(Magic);
    while (at >= 0) {
        qsizetype length = 0;
        const std::optional<Packet> packet = packetAt(data, at, length);
        // The first packet that holds fixes the set id; packets of another set are passed over
        // like damaged ones.
        if (!packet || (!index.setId.isEmpty() && packet->setId != index.setId)) {
            ++index.packetsPassed;
            // One byte on, not a packet length on: a length that failed its check may not be used
            // to skip.
            at = data.indexOf(Magic, at + 1);
            continue;
        }
        index.setId = packet->setId;
        ++index.packets;
        if (packet->type == MainType) {
            index.hasMain = true;
        } else if (packet->type == FileDescType && packet->body.size() >= FileDescFixed) {
            const QString name = fileNameOf(packet->body);
            if (!index.fileNames.contains(name))
                index.fileNames.append(name);
        }
        // Skips the whole packet, so a mark inside its body is not taken for a new packet.
        at = data.indexOf(Magic, at + length);
    }
    return index;
}

std::optional<QString> whyNotPlainName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("an empty file name");
    if (name == u'.' || name == QLatin1String(".."))
        return QStringLiteral("the folder name \"%1\"").arg(name);
    // Both separators count on every platform, so a name with a backslash is reported on Linux
    // too.
    if (name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("the path \"%1\"").arg(name);
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("a file name with control characters");
    }
    return std::nullopt;
}

QString Par2Index::unsafeNames() const
{
    QStringList why;
    for (const QString& name : fileNames) {
        if (const std::optional<QString> reason = whyNotPlainName(name))
            why.append(*reason);
    }
    return why.join(QStringLiteral(", "));
}

}  // namespace tolvane
