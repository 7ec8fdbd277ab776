#pragma once

#include <QMap>
#include <QString>

#include <chrono>

namespace kavrel::mail {

// The mail settings of the installation, read from the [mail] section of the
// settings file. The application has no server, account or address of its
// own: everything here comes from the installation.
//
//   IdSMTP1Host          SMTP server that relays the account e-mails (required)
//   IdSMTP1Port          its port; 25 when not given
//   IdSMTP1Username      user name for AUTH LOGIN (required)
//   IdSMTP1Password      password for AUTH LOGIN; never shown, printed or
//                        written anywhere by the application
//   IdSMTP1CAFile        a PEM file of certificate authorities to trust as
//                        well as the system's, for a server with a private
//                        CA; certificates are verified in every case
//   IdSMTP1Timeout       seconds one whole exchange may take; 60 when not given
//   lMessageFromAddress  sender address of the account e-mails (required)
//   SiteAddress          home page of the service, target of the logo link
//   LogoImageAddress     logo picture; SiteAddress + "images/logoauto.png"
//                        when not given
struct MailSettings {
    QString host;
    int port = 25;
    QString username;
    QString password;
    QString caFile;
    std::chrono::seconds timeout { 60 };
    QString fromAddress;
    QString siteAddress;
    QString logoImageAddress;

    // Reads the settings kept by name; throws UserError naming the setting
    // that is missing or malformed (never its value).
    static MailSettings fromInstallation(const QMap<QString, QString>& mail);
};

} // namespace kavrel::mail
