#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

namespace tolvane {

class Prompter;
class Settings;

// What to do with a news server's certificate that the system's authorities
// do not vouch for: one the user trusted before for that server passes
// unasked; any other is shown to the user, who may trust it from then on.
class CertificateTrust {
public:
    CertificateTrust(Settings& settings, Prompter& prompter);

    // "host:port", the key a trusted certificate is kept under.
    static QString server(const QString& host, quint16 port);
    // SHA-256 of the certificate, as upper-case hex pairs joined by colons.
    static QString fingerprint(const QSslCertificate& certificate);

    bool isTrusted(const QString& server, const QSslCertificate& certificate) const;
    // Shows why the certificate fails and asks whether to trust it for this
    // server; true when the user says yes.
    bool ask(const QString& server, const QSslCertificate& certificate, const QList<QSslError>& errors);
    // Keeps the fingerprint for the server.
    void trust(const QString& server, const QSslCertificate& certificate);

    static QString question(const QString& server, const QSslCertificate& certificate,
                            const QList<QSslError>& errors, const QString& trustedBefore);
    static QString title(bool changed);

private:
    Settings& settings_;
    Prompter& prompter_;
};

}  // namespace tolvane
