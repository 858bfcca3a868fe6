#include "base/Settings.h"

#include "base/CredentialStore.h"
#include "base/Failure.h"
#include "base/Guard.h"
#include "base/Prompter.h"
#include "base/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <limits>

namespace tolvane {

namespace {
const QString Group = QStringLiteral("UserSettings");
const QStringList ProgramSubFolders{QStringLiteral("Filters"), QStringLiteral("Binaries"),
                                    QStringLiteral("Data"), QStringLiteral("Articles")};
}  // namespace

Settings::Settings(const QString& iniPath, const QString& programFolder, CredentialStore& credentials,
                   Prompter& prompter)
    : store_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)),
      programFolder_(programFolder),
      credentials_(credentials),
      prompter_(prompter)
{
    store_->beginGroup(Group);
}

QString Settings::value(const QString& key, const QString& absent) const
{
    return store_->value(key, absent).toString();
}

bool Settings::contains(const QString& key) const
{
    return store_->contains(key);
}

void Settings::setValue(const QString& key, const QString& value)
{
    store_->setValue(key, value);
    store_->sync();
    if (store_->status() != QSettings::NoError)
        throw Failure(Err::General, QStringLiteral("The settings file %1 cannot be written.").arg(iniPath()));
}

QString Settings::passwordKey()
{
    return Group + QStringLiteral("/Password");
}

QString Settings::fillPasswordKey()
{
    return Group + QStringLiteral("/FillPassword");
}

QString Settings::readFillPassword()
{
    QString secret;
    if (credentials_.read(fillPasswordKey(), secret) == CredentialStore::Result::Ok)
        return secret;
    return FillPassword;  // kept in memory when the keyring did not answer
}

void Settings::saveFillPassword(const QString& password)
{
    FillPassword = password;
    const CredentialStore::Result stored = credentials_.write(fillPasswordKey(), password);
    if (stored != CredentialStore::Result::Ok)
        tellKeyringMissing(stored);
}

QString Settings::readPassword()
{
    if (contains(key::Password)) {
        const QString plain = value(key::Password);
        // Only once it is safely in the keyring does the plain copy go; without
        // a keyring it stays where it is rather than being lost.
        const CredentialStore::Result moved = credentials_.write(passwordKey(), plain);
        if (moved == CredentialStore::Result::Ok)
            removePlainPassword();
        else if (!plain.isEmpty())
            tellPasswordUnprotected(moved);
        return plain;
    }
    QString secret;
    if (credentials_.read(passwordKey(), secret) == CredentialStore::Result::Ok)
        return secret;
    return Password;  // kept in memory when the keyring did not answer
}

void Settings::removePlainPassword()
{
    store_->remove(key::Password);
    store_->sync();
}

QString Settings::keyringAnswer(CredentialStore::Result result)
{
    return result == CredentialStore::Result::Refused ? QStringLiteral("the desktop keyring was not unlocked")
                                                      : QStringLiteral("no desktop keyring answered");
}

void Settings::tellPasswordUnprotected(CredentialStore::Result result)
{
    if (toldPasswordUnprotected_)
        return;
    toldPasswordUnprotected_ = true;
    prompter_.message(QStringLiteral("Your news server password is stored unprotected, as plain text, in the "
                                     "settings file %1, because %2.  To protect it, start (or unlock) a desktop "
                                     "keyring such as GNOME Keyring or KWallet, then enter the password again in "
                                     "Options > Preferences: Tolvane then moves it into the keyring and removes "
                                     "it from the settings file.")
                          .arg(iniPath(), keyringAnswer(result)),
                      Prompter::programTitle(), Prompter::Icon::Exclamation);
}

void Settings::savePassword(const QString& password)
{
    Password = password;
    const CredentialStore::Result stored = credentials_.write(passwordKey(), password);
    if (stored == CredentialStore::Result::Ok) {
        // An older plain copy would otherwise come back at the next start.
        if (contains(key::Password))
            removePlainPassword();
        return;
    }
    tellKeyringMissing(stored);
}

void Settings::tellKeyringMissing(CredentialStore::Result stored)
{
    if (toldKeyringMissing_)
        return;
    toldKeyringMissing_ = true;
    QString told = keyringAnswer(stored);
    told[0] = told[0].toUpper();
    prompter_.message(told + QStringLiteral(", so a news server password could not be stored safely.  Until "
                                            "you quit, Tolvane keeps it in memory only; it is written to no file.  "
                                            "To keep it for later runs, start (or unlock) a desktop keyring such "
                                            "as GNOME Keyring or KWallet, then enter the password again in "
                                            "Options > Preferences."),
                      Prompter::programTitle(), Prompter::Icon::Exclamation);
}

// A wrong port would otherwise show only as a server that cannot be reached.
void Settings::tellPortOutOfRange(const QString& stored)
{
    if (toldPortOutOfRange_)
        return;
    toldPortOutOfRange_ = true;
    const QString kept = NNTPPort > 0 ? QStringLiteral("port %1").arg(NNTPPort)
                                      : QStringLiteral("none yet, so Tolvane cannot connect to the news server");
    prompter_.message(QStringLiteral("The setting NNTPPort in the settings file %1 holds \"%2\", which is not a "
                                     "port number from 1 to %3.  The old value is kept: %4.  Enter the port in "
                                     "Options > Preferences, on the Network tab.")
                          .arg(iniPath(), stored, QString::number(std::numeric_limits<quint16>::max()), kept),
                      Prompter::programTitle(), Prompter::Icon::Exclamation);
}

void Settings::tellUnknownEncryption(const QString& stored)
{
    if (toldUnknownEncryption_)
        return;
    toldUnknownEncryption_ = true;
    prompter_.message(QStringLiteral("The setting NNTPEncryption in the settings file %1 holds \"%2\", which is "
                                     "none of \"none\", \"tls\" or \"starttls\".  The connection stays %3.  "
                                     "Choose the encryption in Options > Preferences, on the Network tab.")
                          .arg(iniPath(), stored,
                               NNTPEncryption == Encryption::None ? QStringLiteral("unencrypted")
                                                                  : QStringLiteral("encrypted as before")),
                      Prompter::programTitle(), Prompter::Icon::Exclamation);
}

QString Settings::encryptionText(Encryption encryption)
{
    switch (encryption) {
    case Encryption::Tls: return QStringLiteral("tls");
    case Encryption::StartTls: return QStringLiteral("starttls");
    case Encryption::None: break;
    }
    return QStringLiteral("none");
}

std::optional<Encryption> Settings::encryptionFrom(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("none"))
        return Encryption::None;
    if (t == QLatin1String("tls"))
        return Encryption::Tls;
    if (t == QLatin1String("starttls"))
        return Encryption::StartTls;
    return std::nullopt;
}

quint16 Settings::defaultPort(Encryption encryption)
{
    return encryption == Encryption::Tls ? 563 : 119;
}

QString Settings::trustedCertificate(const QString& server) const
{
    store_->endGroup();
    const QString fingerprint = store_->value(key::TrustedCertificates + u'/' + server).toString();
    store_->beginGroup(Group);
    return fingerprint;
}

void Settings::trustCertificate(const QString& server, const QString& fingerprint)
{
    store_->endGroup();
    store_->setValue(key::TrustedCertificates + u'/' + server, fingerprint);
    store_->beginGroup(Group);
    store_->sync();
    if (store_->status() != QSettings::NoError)
        throw Failure(Err::General, QStringLiteral("The settings file %1 cannot be written.").arg(iniPath()));
}

QString Settings::dataFolder() const
{
    return DataFileLoc.isEmpty() ? programFolder_ + QStringLiteral("/Data") : DataFileLoc;
}

QString Settings::binaryFolder() const
{
    return BinaryFileLoc.isEmpty() ? programFolder_ + QStringLiteral("/Binaries") : BinaryFileLoc;
}

double Settings::leadingNumber(const QString& text)
{
    const QString s = text.trimmed();
    int end = 0;
    if (end < s.size() && (s[end] == u'+' || s[end] == u'-'))
        ++end;
    const int digitsFrom = end;
    while (end < s.size() && s[end].isDigit())
        ++end;
    if (end < s.size() && s[end] == u'.') {
        ++end;
        while (end < s.size() && s[end].isDigit())
            ++end;
    }
    if (end == digitsFrom || (end == digitsFrom + 1 && s[digitsFrom] == u'.'))
        return 0;
    return s.left(end).toDouble();
}

qint16 Settings::toInt16(const QString& text)
{
    const double rounded = std::nearbyint(leadingNumber(text));  // halves go to the even neighbour
    if (rounded < std::numeric_limits<qint16>::min() || rounded > std::numeric_limits<qint16>::max())
        throw Failure(Err::Overflow, QStringLiteral("Overflow: %1").arg(text));
    return static_cast<qint16>(rounded);
}

QDateTime Settings::toDateTime(const QString& text)
{
    QDateTime when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        when = QLocale::system().toDateTime(text, QLocale::ShortFormat);
    if (!when.isValid())
        throw Failure(Err::General, QStringLiteral("Not a date: %1").arg(text));
    return when;
}

QString Settings::fromDateTime(const QDateTime& when)
{
    return when.toString(Qt::ISODate);
}

void Settings::loadSettings(ErrorHandler& errors, Options& options,
                           const std::function<void(const QRect&)>& placeMainWindow)
{
    Guard step(errors, QStringLiteral("Module: SharedCode (InitRegVars)"));

    qint16 left = 0, top = 0, width = 0, height = 0;
    step([&] { left = toInt16(value(key::MainLeft, QStringLiteral("0"))); });
    step([&] { top = toInt16(value(key::MainTop, QStringLiteral("0"))); });
    step([&] { width = toInt16(value(key::MainWidth, QStringLiteral("0"))); });
    step([&] { height = toInt16(value(key::MainHeight, QStringLiteral("0"))); });
    step([&] { placeMainWindow(QRect(left, top, width, height)); });

    step([&] { DataFileLoc = value(key::DataFileLoc); });
    step([&] { BinaryFileLoc = value(key::BinaryFileLoc); });
    step([&] { LineMinimum = value(key::LineMinimum); });
    step([&] { LastHost = value(key::LastHost); });
    step([&] { Authorization = value(key::Authorization); });
    step([&] { UserName = value(key::UserName); });
    step([&] { Password = readPassword(); });
    step([&] { DialUpEntry = value(key::DialUpEntry); });
    step([&] {
        // Absent until the first list retrieval: the date stays unset, which is no failure.
        const QString stored = value(key::ListRetrieved);
        if (!stored.isEmpty())
            ListRetrieved = toDateTime(stored);
    });
    step([&] { RasLog = value(key::RasLog); });
    step([&] { BinarySubFolder = value(key::BinarySubFolder); });
    step([&] { TraceLog = value(key::TraceLog); });
    step([&] {
        const QString stored = value(key::NNTPPort, QStringLiteral("119"));
        const double port = std::nearbyint(leadingNumber(stored));
        if (port >= 1 && port <= std::numeric_limits<quint16>::max())
            NNTPPort = static_cast<quint16>(port);
        else
            tellPortOutOfRange(stored);
    });
    step([&] { Connections = connectionsFrom(value(key::Connections)); });
    step([&] {
        const QString stored = value(key::NNTPEncryption);
        if (const std::optional<Encryption> encryption = encryptionFrom(stored))
            NNTPEncryption = *encryption;
        else
            tellUnknownEncryption(stored);
    });

    loadFillServer(step);

    for (int o = 0; o < Options::Count; ++o) {
        const auto option = static_cast<Options::Option>(o);
        step([&] { options.setChecked(option, value(Options::settingsKey(option)) != QLatin1String("0")); });
    }

    makeSubFolders(step);
}

// A port or encryption stored wrong leaves the fill server's as it was: the
// fill server is asked only for what the news server lacks.
void Settings::loadFillServer(Guard& step)
{
    step([&] { FillHost = value(key::FillHost).trimmed(); });
    step([&] {
        if (const std::optional<Encryption> encryption = encryptionFrom(value(key::FillEncryption)))
            FillEncryption = *encryption;
    });
    step([&] {
        const double port = std::nearbyint(leadingNumber(value(key::FillPort)));
        FillPort = port >= 1 && port <= std::numeric_limits<quint16>::max() ? static_cast<quint16>(port)
                                                                               : defaultPort(FillEncryption);
    });
    step([&] { FillUser = value(key::FillUser); });
    step([&] { FillPassword = FillUser.isEmpty() ? QString() : readFillPassword(); });
    step([&] { FillConnections = connectionsFrom(value(key::FillConnections), DefaultFillConnections); });
}

int Settings::connectionsFrom(const QString& stored, int absent)
{
    const double n = std::nearbyint(leadingNumber(stored));
    if (stored.trimmed().isEmpty() || n < 1)
        return absent;
    return static_cast<int>(std::min<double>(n, MostConnections));
}

void Settings::makeProgramFolders(ErrorHandler& errors, const QString& location)
{
    Guard step(errors, location);
    makeSubFolders(step);
}

void Settings::makeSubFolders(Guard& step)
{
    for (const QString& name : ProgramSubFolders) {
        const QString path = programFolder_ + u'/' + name;
        step([&] {
            if (!QFileInfo::exists(path) && !QDir().mkpath(path))
                throw Failure(Err::General, QStringLiteral("Cannot make %1").arg(path));
        });
    }
}

bool Settings::toggleOption(ErrorHandler& errors, Options& options, Options::Option option)
{
    Guard step(errors, QStringLiteral("Form: MainForm (%1_Click)").arg(Options::menuName(option)));
    const bool on = !options.isChecked(option);
    step([&] { options.setChecked(option, on); });
    step([&] { setValue(Options::settingsKey(option), on ? QStringLiteral("1") : QStringLiteral("0")); });
    return on;
}

}  // namespace tolvane
