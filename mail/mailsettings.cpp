/*
 * Builds the mail settings from a map of names and texts, throwing UserError at the first required
 * text that is blank or number that is rejected. Two helpers hold those checks; the other entries
 * are read directly, and a missing one starts as empty text. The logo address comes last because
 * its default is built from the site address.
 */
#include "mailsettings.h"

#include "base/settingnumber.h"
#include "base/usererror.h"

#include <QCoreApplication>

namespace kavrel::mail {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::mail::MailSettings", text);
}

int number(
    const QMap<QString, QString>& mail, const QString& key, int fallback, int lowest, int highest)
{
    const std::optional<int> value = settingNumber(mail, key, fallback, lowest, highest);
    if (!value)
        throw UserError(tr("The mail setting %1 must be a number from %2 to %3.")
                            .arg(key)
                            .arg(lowest)
                            .arg(highest));
    return *value;
}

QString required(const QMap<QString, QString>& mail, const QString& key)
{
    // A missing key yields empty text and a blank value trims to it, so both end in the same
    // error.
    const QString value = mail.value(key).trimmed();
    if (value.isEmpty())
        throw UserError(tr("The installation's mail settings have no %1.").arg(key));
    return value;
}

} // namespace

MailSettings MailSettings::fromInstallation(const QMap<QString, QString>& mail)
{
    MailSettings settings;
    settings.host = required(mail, QStringLiteral("IdSMTP1Host"));
    settings.port = number(mail, QStringLiteral("IdSMTP1Port"), 25, 1, 65535);
    settings.username = required(mail, QStringLiteral("IdSMTP1Username"));
    // Taken as written: a password may well begin or end with a blank.
    settings.password = mail.value(QStringLiteral("IdSMTP1Password"));
    settings.caFile = mail.value(QStringLiteral("IdSMTP1CAFile")).trimmed();
    // A day is far beyond any real exchange, yet still a bound.
    settings.timeout
        = std::chrono::seconds(number(mail, QStringLiteral("IdSMTP1Timeout"), 60, 1, 86400));
    settings.fromAddress = required(mail, QStringLiteral("lMessageFromAddress"));
    settings.siteAddress = mail.value(QStringLiteral("SiteAddress")).trimmed();
    settings.logoImageAddress = mail.value(QStringLiteral("LogoImageAddress")).trimmed();
    // The path is appended as it stands, so the site address must bring its own closing slash;
    // with no site address, only the relative path remains.
    if (settings.logoImageAddress.isEmpty())
        settings.logoImageAddress = settings.siteAddress + QStringLiteral("images/logoauto.png");
    return settings;
}

} // namespace kavrel::mail
