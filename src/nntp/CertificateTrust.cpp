#include "nntp/CertificateTrust.h"

#include "base/Prompter.h"
#include "base/Settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>

namespace tolvane {

namespace {

QString shownDate(const QDateTime& when)
{
    return when.isValid() ? when.toUTC().toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("?");
}

QString orUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("(not named)") : text;
}

}  // namespace

CertificateTrust::CertificateTrust(Settings& settings, Prompter& prompter) : settings_(settings), prompter_(prompter)
{
}

QString CertificateTrust::server(const QString& host, quint16 port)
{
    return host.trimmed().toLower() + u':' + QString::number(port);
}

QString CertificateTrust::fingerprint(const QSslCertificate& certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

bool CertificateTrust::isTrusted(const QString& server, const QSslCertificate& certificate) const
{
    const QString trusted = settings_.trustedCertificate(server);
    return !certificate.isNull() && !trusted.isEmpty() && trusted.compare(fingerprint(certificate), Qt::CaseInsensitive) == 0;
}

bool CertificateTrust::ask(const QString& server, const QSslCertificate& certificate, const QList<QSslError>& errors)
{
    const QString before = settings_.trustedCertificate(server);
    const auto answer = prompter_.question(question(server, certificate, errors, before), title(!before.isEmpty()),
                                           Prompter::Buttons::YesNo, Prompter::Icon::Exclamation,
                                           Prompter::Answer::No);
    return answer == Prompter::Answer::Yes;
}

void CertificateTrust::trust(const QString& server, const QSslCertificate& certificate)
{
    settings_.trustCertificate(server, fingerprint(certificate));
}

QString CertificateTrust::title(bool changed)
{
    return changed ? QStringLiteral("Server Certificate Changed") : QStringLiteral("Server Certificate Not Trusted");
}

QString CertificateTrust::question(const QString& server, const QSslCertificate& certificate,
                                   const QList<QSslError>& errors, const QString& trustedBefore)
{
    QStringList reasons;
    for (const QSslError& error : errors) {
        const QString reason = QStringLiteral("- ") + error.errorString();
        if (!reasons.contains(reason))
            reasons.append(reason);
    }
    QString text;
    if (trustedBefore.isEmpty())
        text = QStringLiteral("The certificate of the news server %1 cannot be verified:\n").arg(server);
    else
        text = QStringLiteral("The certificate of the news server %1 is not the one you chose to trust before, "
                              "and it cannot be verified:\n")
                   .arg(server);
    text += reasons.join(u'\n');
    text += QStringLiteral("\n\nIssued to: %1\nIssued by: %2\nValid from %3 to %4\nSHA-256 fingerprint:\n%5\n")
                .arg(orUnknown(certificate.subjectDisplayName()), orUnknown(certificate.issuerDisplayName()),
                     shownDate(certificate.effectiveDate()), shownDate(certificate.expiryDate()),
                     fingerprint(certificate));
    if (!trustedBefore.isEmpty())
        text += QStringLiteral("Fingerprint trusted before:\n%1\n").arg(trustedBefore);
    text += QStringLiteral("\nDo you trust this certificate for %1?  Tolvane then accepts it for this server "
                           "without asking again.  Answer No unless you know that it is the server's own "
                           "certificate: someone may be listening in.")
                .arg(server);
    return text;
}

}  // namespace tolvane
