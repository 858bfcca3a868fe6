#pragma once

#include <QString>

// The names of the settings in the group UserSettings of Tolv32.conf, spelled
// once. The names are stored data: earlier settings files use them as they stand.
namespace tolvane::key {

inline const QString MainLeft = QStringLiteral("MainLeft");
inline const QString MainTop = QStringLiteral("MainTop");
inline const QString MainWidth = QStringLiteral("MainWidth");
inline const QString MainHeight = QStringLiteral("MainHeight");
inline const QString DataFileLoc = QStringLiteral("DataFileLoc");
inline const QString BinaryFileLoc = QStringLiteral("BinaryFileLoc");
inline const QString LineMinimum = QStringLiteral("LineMinimum");
inline const QString LastHost = QStringLiteral("LastHost");
inline const QString Authorization = QStringLiteral("Authorization");
inline const QString UserName = QStringLiteral("UserName");
inline const QString Password = QStringLiteral("Password");
inline const QString DialUpEntry = QStringLiteral("DialUpEntry");
inline const QString ListRetrieved = QStringLiteral("ListRetrieved");
inline const QString RasLog = QStringLiteral("RasLog");
inline const QString BinarySubFolder = QStringLiteral("BinarySubFolder");
inline const QString TraceLog = QStringLiteral("TraceLog");
inline const QString NNTPPort = QStringLiteral("NNTPPort");
inline const QString Connections = QStringLiteral("Connections");
// "none" (or absent), "tls" (TLS from the first byte) or "starttls".
inline const QString NNTPEncryption = QStringLiteral("NNTPEncryption");
// The fill server, asked for the articles the news server lacks: its host
// (empty: none), port, encryption (as NNTPEncryption), user name (empty: no
// log-on) and connection count. Its password is in the keyring only.
inline const QString FillHost = QStringLiteral("FillHost");
inline const QString FillPort = QStringLiteral("FillPort");
inline const QString FillEncryption = QStringLiteral("FillEncryption");
inline const QString FillUser = QStringLiteral("FillUser");
inline const QString FillConnections = QStringLiteral("FillConnections");
inline const QString CompareBin = QStringLiteral("CompareBin");
inline const QString DecodeDelete = QStringLiteral("DecodeDelete");
inline const QString AggressiveFlush = QStringLiteral("AggressiveFlush");
inline const QString MultiSense = QStringLiteral("MultiSense");
inline const QString AutoDecode = QStringLiteral("AutoDecode");
inline const QString ShowThumbs = QStringLiteral("ShowThumbs");
inline const QString ArticleExpire = QStringLiteral("ArticleExpire");
inline const QString NewHeaders = QStringLiteral("NewHeaders");
inline const QString Version = QStringLiteral("Version");

// A group of its own beside UserSettings: the SHA-256 fingerprints of server
// certificates the user chose to trust, keyed by "host:port".
inline const QString TrustedCertificates = QStringLiteral("TrustedCertificates");

}  // namespace tolvane::key
