#pragma once

#include "base/CredentialStore.h"
#include "base/Options.h"

#include <QDateTime>
#include <QRect>
#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

class ErrorHandler;
class Guard;
class Prompter;

// How the connection to the news server is protected.
enum class Encryption {
    None,      // plain NNTP
    Tls,       // TLS from the first byte (NNTPS)
    StartTls,  // plain NNTP switched to TLS with STARTTLS before anything else is sent
};

// The user's settings: the store (group UserSettings of Tolv32.conf) and the
// in-memory copies the rest of the program reads.
class Settings {
public:
    Settings(const QString& iniPath, const QString& programFolder, CredentialStore& credentials,
             Prompter& prompter);

    QString value(const QString& key, const QString& absent = {}) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QString& value);

    // The password lives in protected storage; a plain value left in the store
    // is moved there on the first read. Without a keyring it stays, and the
    // user is told once where and how to protect it.
    QString readPassword();
    void savePassword(const QString& password);
    // The fill server's password, which only ever lives in protected storage
    // (or in memory until the program ends, without a keyring).
    QString readFillPassword();
    void saveFillPassword(const QString& password);

    // Brings the stored settings into memory, sets the option marks, places the
    // main window (layout units) and makes the program folder's sub-folders.
    void loadSettings(ErrorHandler& errors, Options& options,
                     const std::function<void(const QRect&)>& placeMainWindow);

    // Switches an option from the menu: stores it at once. Returns the new state.
    bool toggleOption(ErrorHandler& errors, Options& options, Options::Option option);

    void makeProgramFolders(ErrorHandler& errors, const QString& location);

    const QString& programFolder() const { return programFolder_; }
    // Where working files and decoded files go: the folders of the preferences,
    // or the program folder's Data and Binaries while none is set.
    QString dataFolder() const;
    QString binaryFolder() const;
    QString iniPath() const { return store_->fileName(); }

    // Conversions of stored text: the number at the start of the text, rounded
    // (0 when there is none); a value outside the 16-bit range fails.
    static qint16 toInt16(const QString& text);
    static double leadingNumber(const QString& text);
    static QDateTime toDateTime(const QString& text);
    static QString fromDateTime(const QDateTime& when);
    // The stored text of an encryption and back; an unknown text gives nothing.
    static QString encryptionText(Encryption encryption);
    static std::optional<Encryption> encryptionFrom(const QString& text);
    // The port a server usually listens on for that encryption: 563 for NNTPS, else 119.
    static quint16 defaultPort(Encryption encryption);

    // The fingerprint of the certificate the user trusts for `server`
    // ("host:port"); empty when none.
    QString trustedCertificate(const QString& server) const;
    void trustCertificate(const QString& server, const QString& fingerprint);

    static constexpr int DefaultConnections = 4;
    static constexpr int MostConnections = 50;
    // A stored connection count within 1 to MostConnections; `absent` for what is absent or no number.
    static int connectionsFrom(const QString& stored, int absent = DefaultConnections);
    static constexpr int DefaultFillConnections = 2;

    // In-memory copies.
    QString DataFileLoc;
    QString BinaryFileLoc;
    QString LineMinimum;
    QString LastHost;
    QString Authorization;
    QString UserName;
    QString Password;
    QString DialUpEntry;
    QDateTime ListRetrieved;  // invalid while never stored
    QString RasLog;
    QString BinarySubFolder;
    QString TraceLog;
    quint16 NNTPPort = 0;
    // How many connections body retrieval opens at once.
    int Connections = DefaultConnections;
    Encryption NNTPEncryption = Encryption::None;
    // The fill server; none while FillHost is empty.
    QString FillHost;
    quint16 FillPort = 119;
    Encryption FillEncryption = Encryption::None;
    QString FillUser;
    QString FillPassword;
    int FillConnections = DefaultFillConnections;

private:
    static QString passwordKey();
    static QString fillPasswordKey();
    void tellKeyringMissing(CredentialStore::Result result);
    void makeSubFolders(Guard& step);
    void loadFillServer(Guard& step);
    void tellPortOutOfRange(const QString& stored);
    void tellUnknownEncryption(const QString& stored);
    void removePlainPassword();
    void tellPasswordUnprotected(CredentialStore::Result result);
    // Why the password is not in the keyring, as part of a sentence.
    static QString keyringAnswer(CredentialStore::Result result);

    std::unique_ptr<QSettings> store_;
    QString programFolder_;
    CredentialStore& credentials_;
    Prompter& prompter_;
    bool toldKeyringMissing_ = false;
    bool toldPortOutOfRange_ = false;
    bool toldUnknownEncryption_ = false;
    bool toldPasswordUnprotected_ = false;
};

}  // namespace tolvane
