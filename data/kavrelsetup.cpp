// kavrel-setup: the installation tool. Writes the settings file, applies the
// fleet database schema and creates the local store; the client does none of
// this itself.
//
//   kavrel-setup settings --dir DIR [--file-name NAME] --host H --port P
//                         --database D --user U --password-file F
//                         [--ssl-mode MODE] [--ssl-root-cert FILE]
//                         [--mail NAME=VALUE]... [--mail-secret-file NAME=FILE]...
//                         [--bcrypt-cost N] [--alerts NAME=VALUE]...
//   kavrel-setup schema   --settings FILE --owner USER [--owner-password-file F]
//                         [--alert-service] [--verbose]
//   kavrel-setup store    [--dir DIR]
//
// Without --dir, store makes the local store where the client looks for it:
// beside the settings file the client finds, or in the user's data folder
// (data::ClientFiles).
//
// Secrets are read from files, never taken from the command line, and never
// printed. The server's notices (a statement of the schema that found its
// object in place says so) are printed only with --verbose; its warnings
// always are.

#include "base/usererror.h"
#include "data/connection.h"
#include "data/installation.h"
#include "data/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace kavrel::data;
using kavrel::UserError;

namespace {

// The mail settings that are secrets: read from a file (--mail-secret-file),
// never taken from the command line, where other users of the machine see it.
const QStringList secretMailSettings = { QStringLiteral("IdSMTP1Password") };

// A secret as the file holds it, less the one line end an editor or `echo`
// adds; a blank at either end belongs to the secret.
QString readSecretFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QByteArray content = file.readAll();
    if (content.endsWith("\r\n"))
        content.chop(2);
    else if (content.endsWith('\n'))
        content.chop(1);
    return QString::fromUtf8(content);
}

QString required(const QCommandLineParser& parser, const QString& option)
{
    const QString value = parser.value(option);
    if (value.isEmpty())
        throw UserError(QStringLiteral("The option --%1 is required.").arg(option));
    return value;
}

// --ssl-mode and --ssl-root-cert; the authorities' file is kept by its
// full path, so that the client finds it from any working folder.
void readTransportSecurity(const QCommandLineParser& parser, DatabaseSettings& database)
{
    if (parser.isSet(QStringLiteral("ssl-mode"))) {
        database.sslMode = parser.value(QStringLiteral("ssl-mode"));
        if (!DatabaseSettings::sslModes().contains(database.sslMode))
            throw UserError(QStringLiteral("The option --ssl-mode takes one of %1.")
                                .arg(DatabaseSettings::sslModes().join(QStringLiteral(", "))));
    }
    if (parser.isSet(QStringLiteral("ssl-root-cert"))) {
        const QFileInfo file(parser.value(QStringLiteral("ssl-root-cert")));
        if (!file.isFile() || !file.isReadable())
            throw UserError(QStringLiteral("Cannot read %1.").arg(file.filePath()));
        database.sslRootCert = file.absoluteFilePath();
        if (database.sslRootCert.contains(u';'))
            throw UserError(QStringLiteral("The option --ssl-root-cert cannot name a path holding "
                                           "';': the database driver cannot pass it on."));
    }
}

int writeSettings(const QCommandLineParser& parser)
{
    InstallationSettings settings;
    settings.database.hostName = required(parser, QStringLiteral("host"));
    bool ok = false;
    settings.database.port = required(parser, QStringLiteral("port")).toInt(&ok);
    if (!ok)
        throw UserError(QStringLiteral("The option --port needs a number."));
    settings.database.database = required(parser, QStringLiteral("database"));
    settings.database.user = required(parser, QStringLiteral("user"));
    if (parser.isSet(QStringLiteral("password-file")))
        settings.database.password = readSecretFile(parser.value(QStringLiteral("password-file")));
    if (parser.isSet(QStringLiteral("bcrypt-cost"))) {
        settings.bcryptCost = parser.value(QStringLiteral("bcrypt-cost")).toInt(&ok);
        if (!ok || settings.bcryptCost < 4 || settings.bcryptCost > 31)
            throw UserError(
                QStringLiteral("The option --bcrypt-cost needs a number from 4 to 31."));
    }
    readTransportSecurity(parser, settings.database);
    for (const QString& pair : parser.values(QStringLiteral("mail"))) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals <= 0)
            throw UserError(QStringLiteral("--mail takes NAME=VALUE."));
        if (secretMailSettings.contains(pair.left(equals)))
            throw UserError(
                QStringLiteral("%1 is a secret: give it in a file with --mail-secret-file "
                               "%1=FILE, not on the command line.")
                    .arg(pair.left(equals)));
        settings.mail.insert(pair.left(equals), pair.mid(equals + 1));
    }
    for (const QString& pair : parser.values(QStringLiteral("mail-secret-file"))) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals <= 0)
            throw UserError(QStringLiteral("--mail-secret-file takes NAME=FILE."));
        settings.mail.insert(pair.left(equals), readSecretFile(pair.mid(equals + 1)));
    }
    for (const QString& pair : parser.values(QStringLiteral("alerts"))) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals <= 0)
            throw UserError(QStringLiteral("--alerts takes NAME=VALUE."));
        settings.alerts.insert(pair.left(equals), pair.mid(equals + 1));
    }
    const QString dir = required(parser, QStringLiteral("dir"));
    QString fileName = parser.value(QStringLiteral("file-name"));
    if (fileName.isEmpty())
        fileName = InstallationSettings::fileName();
    if (!QDir().mkpath(dir))
        throw UserError(QStringLiteral("Cannot create the folder %1.").arg(dir));
    const QString path = QDir(dir).filePath(fileName);
    settings.save(path);
    QTextStream(stdout) << "wrote " << QDir::toNativeSeparators(path) << '\n';
    return 0;
}

// Runs as the installation's owner account, which owns the tables and makes
// the roles; the settings file's account becomes a client of it, or with
// --alert-service the alert service's account. The two must differ: an
// owner is not held by the row policies.
int applySchemaCommand(const QCommandLineParser& parser)
{
    const InstallationSettings settings
        = InstallationSettings::load(required(parser, QStringLiteral("settings")));
    DatabaseSettings owner = settings.database;
    owner.user = required(parser, QStringLiteral("owner"));
    owner.password = parser.isSet(QStringLiteral("owner-password-file"))
        ? readSecretFile(parser.value(QStringLiteral("owner-password-file")))
        : QString();
    if (owner.user == settings.database.user)
        throw UserError(QStringLiteral("The owner account %1 is the account of the settings file: "
                                       "the client needs an account of its own.")
                            .arg(owner.user));
    Connection connection(QStringLiteral("setup"), Connection::Kind::PostgreSql);
    connection.setDatabaseSettings(owner);
    connection.connect();
    QSqlDatabase db = connection.database();
    if (!parser.isSet(QStringLiteral("verbose")))
        hideServerNotices(db);
    const bool present = schemaPresent(db);
    if (present)
        updateSchema(db);
    else
        applySchema(db);
    const bool alertService = parser.isSet(QStringLiteral("alert-service"));
    if (alertService)
        admitAlertAccount(db, settings.database.user);
    else
        admitClientAccount(db, settings.database.user, settings.bcryptCost);
    QTextStream(stdout) << (present ? "brought the fleet schema of database "
                                    : "applied the fleet schema to database ")
                        << settings.database.database << (present ? " up to date" : "")
                        << "; account " << settings.database.user
                        << (alertService ? " is its alert service\n" : " is its client\n");
    return 0;
}

int createStore(const QCommandLineParser& parser)
{
    QString dir = parser.value(QStringLiteral("dir"));
    if (dir.isEmpty()) {
        // The client's own search: this tool is installed beside it.
        const ClientFiles files = ClientFiles::locate(QCoreApplication::applicationDirPath());
        if (files.settingsFile.isEmpty())
            throw UserError(files.missingSettingsText()
                + QStringLiteral("\nWrite it first (settings), or give --dir."));
        dir = files.storeDir;
    }
    if (!QDir().mkpath(dir))
        throw UserError(QStringLiteral("Cannot create the folder %1.").arg(dir));
    const QString path = QDir(dir).filePath(ClientFiles::storeFileName());
    createLocalStore(path);
    QTextStream(stdout) << "local store ready: " << QDir::toNativeSeparators(path) << '\n';
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavrel-setup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVREL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Installation tool of Kavrel Alerts."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("command"), QStringLiteral("settings, schema, store or client-tables"));
    parser.addOptions({
        { QStringLiteral("dir"),
            QStringLiteral("Folder of the settings file (settings) or of the local store (store)."),
            QStringLiteral("dir") },
        { QStringLiteral("file-name"), QStringLiteral("Settings file name (kavrel.ini)."),
            QStringLiteral("name") },
        { QStringLiteral("host"), QStringLiteral("Database host or socket folder."),
            QStringLiteral("host") },
        { QStringLiteral("port"), QStringLiteral("Database port."), QStringLiteral("port") },
        { QStringLiteral("database"), QStringLiteral("Database name."), QStringLiteral("name") },
        { QStringLiteral("user"), QStringLiteral("Database user."), QStringLiteral("user") },
        { QStringLiteral("password-file"), QStringLiteral("File holding the database password."),
            QStringLiteral("file") },
        { QStringLiteral("ssl-mode"),
            QStringLiteral("libpq's sslmode for the database (when not given: verify-full to "
                           "a host, none through a socket folder)."),
            QStringLiteral("mode") },
        { QStringLiteral("ssl-root-cert"),
            QStringLiteral("File of the authorities that sign the database server's certificate."),
            QStringLiteral("file") },
        { QStringLiteral("mail"), QStringLiteral("A mail setting NAME=VALUE."),
            QStringLiteral("setting") },
        { QStringLiteral("mail-secret-file"),
            QStringLiteral("A mail setting NAME=FILE read from a file."),
            QStringLiteral("setting") },
        { QStringLiteral("settings"), QStringLiteral("The settings file to use."),
            QStringLiteral("file") },
        { QStringLiteral("bcrypt-cost"),
            QStringLiteral("Work factor of the stored password hashes (12)."),
            QStringLiteral("n") },
        { QStringLiteral("owner"),
            QStringLiteral("The database account that owns the tables (schema)."),
            QStringLiteral("user") },
        { QStringLiteral("owner-password-file"),
            QStringLiteral("File holding the owner account's password."), QStringLiteral("file") },
        { QStringLiteral("alerts"), QStringLiteral("An alert service setting NAME=VALUE."),
            QStringLiteral("setting") },
        { QStringLiteral("alert-service"),
            QStringLiteral("The settings file's account is the alert service's (schema).") },
        { QStringLiteral("verbose"),
            QStringLiteral("Also print the server's notices, not only its warnings (schema).") },
    });
    parser.process(app);

    const QStringList commands = parser.positionalArguments();
    try {
        const QString command = commands.value(0);
        if (command == QLatin1String("settings"))
            return writeSettings(parser);
        if (command == QLatin1String("schema"))
            return applySchemaCommand(parser);
        if (command == QLatin1String("store"))
            return createStore(parser);
        // The part of the schema made from the client's table declarations,
        // for a database whose schema is applied from data/schema by hand
        // (the benchmark's).
        if (command == QLatin1String("client-tables")) {
            QTextStream(stdout) << clientTablesScript();
            return 0;
        }
        QTextStream(stderr)
            << "kavrel-setup: unknown command; use settings, schema, store or client-tables\n";
        return 2;
    } catch (const UserError& error) {
        QTextStream(stderr) << "kavrel-setup: " << error.text() << '\n';
        return 1;
    }
}
