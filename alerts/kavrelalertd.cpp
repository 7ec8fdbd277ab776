// kavrel-alertd: the alert service. Sends each group's expiry notices to its
// confirmed users and sets the sent flags, beside the fleet database,
// whether or not any client runs.
//
//   kavrel-alertd [--settings FILE] [--once] [--dry-run]
//
// FILE is a settings file of the installation (kavrel.ini beside the program
// when not given) holding the service's own database account (a member of
// kavrel_alert) in [database], the mail relay in [mail], the bcrypt cost of
// the passwords it mails ([accounts] BcryptCost), and [alerts].
// Besides the notices it sends the account e-mails the clients ask for: a
// registration's first password and a recovery's new one.
// --once makes one pass and exits: 0 when every group went through, 1 when
// one failed, 2 when the service cannot start. Without it the service stays
// running until SIGTERM or SIGINT. --dry-run writes what would be sent to
// standard output and changes nothing. One line per group and pass goes to
// standard error.

#include "accountmailpass.h"
#include "alertpass.h"
#include "alertservice.h"
#include "alertsettings.h"
#include "stopsignal.h"

#include "base/usererror.h"
#include "data/alertstore.h"
#include "data/connection.h"
#include "data/settings.h"
#include "mail/mailmessage.h"
#include "mail/mailsettings.h"
#include "mail/smtpclient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

using namespace kavrel;

namespace {

enum ExitStatus { AllThrough = 0, GroupFailed = 1, CannotStart = 2 };

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavrel-alertd"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVREL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sends the expiry notices of Kavrel Alerts and sets their sent flags."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        { QStringLiteral("settings"),
            QStringLiteral("The settings file (default: kavrel.ini beside the program)."),
            QStringLiteral("file") },
        { QStringLiteral("once"), QStringLiteral("Make one pass and exit.") },
        { QStringLiteral("dry-run"),
            QStringLiteral("Write what would be sent to standard output; change nothing.") },
    });
    parser.process(app);

    QTextStream log(stderr);
    QTextStream out(stdout);
    const QString settingsFile = parser.isSet(QStringLiteral("settings"))
        ? parser.value(QStringLiteral("settings"))
        : QDir(QCoreApplication::applicationDirPath())
              .filePath(data::InstallationSettings::fileName());

    data::Connection connection(QStringLiteral("alerts"), data::Connection::Kind::PostgreSql);
    data::AlertStore store(connection);
    alerts::AlertSettings alertSettings;
    mail::MailSettings mailSettings;
    int bcryptCost = 0;
    try {
        const data::InstallationSettings settings = data::InstallationSettings::load(settingsFile);
        mailSettings = mail::MailSettings::fromInstallation(settings.mail);
        alertSettings = alerts::AlertSettings::fromInstallation(settings.alerts);
        bcryptCost = settings.bcryptCost;
        connection.setDatabaseSettings(settings.database);
    } catch (const UserError& error) {
        log << "kavrel-alertd: " << error.text() << "\n";
        return CannotStart;
    }

    mail::SmtpClient smtp;
    smtp.configure(mailSettings);
    alerts::AlertPass pass(
        store, mailSettings,
        [&smtp](const mail::MailMessage& message) { return smtp.send(message); }, log);
    // Its own client: the account e-mail configures the one it is given.
    mail::SmtpClient accountSmtp;
    alerts::AccountMailPass accountMail(store, mailSettings, bcryptCost, accountSmtp, log);
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    if (dryRun)
        pass.setDryRun(&out);
    alerts::StopSignal stop;

    if (parser.isSet(QStringLiteral("once"))) {
        try {
            connection.connect();
            store.setTimeZone(alertSettings.timeZone);
            // A dry run changes nothing: the account e-mails wait.
            const bool accountsThrough = dryRun || accountMail.run(&stop.flag());
            const alerts::PassSummary summary = pass.run(&stop.flag());
            log << summary.text() << "\n";
            return summary.complete() && accountsThrough ? AllThrough : GroupFailed;
        } catch (const UserError& error) {
            log << "kavrel-alertd: " << error.text() << "\n";
            return GroupFailed;
        }
    }

    try {
        connection.connect();
        store.setTimeZone(alertSettings.timeZone);
    } catch (const UserError& error) {
        // A zone the server does not know is a setting to mend, not a
        // database that is down.
        if (connection.isConnected()) {
            log << "kavrel-alertd: " << error.text() << "\n";
            return CannotStart;
        }
        log << "kavrel-alertd: database unreachable, trying again: " << error.text() << "\n"
            << Qt::flush;
    }
    alerts::AlertService service(store, pass, accountMail, alertSettings, stop.flag(), log);
    service.setDryRun(dryRun);
    QObject::connect(&stop, &alerts::StopSignal::requested, &app, [&log] {
        log << "stopping\n" << Qt::flush;
        QCoreApplication::quit();
    });
    service.start();
    return app.exec();
}
