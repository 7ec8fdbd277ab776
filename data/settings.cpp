/*
 * Reads and writes the installation's INI file and works out where that file and the client's
 * local store lie. ClientFiles::locate picks the settings file and, from its folder, the store's
 * folder; InstallationSettings::load turns such a file into checked values and stops at the first
 * fault with a UserError. InstallationSettings::save writes the same sections and keys that load
 * reads, so a key added to one belongs in the other too.
 */
#include "settings.h"

#include "base/usererror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace kavrel::data {

namespace {

// The texts of this code share one translation context. Renaming it would cut them off from
// existing translations, and the source text would be shown instead.
QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::data::Settings", text);
}

} // namespace

const QStringList& DatabaseSettings::sslModes()
{
    // Kept for the life of the program, so the returned reference stays valid. load checks SslMode
    // against this list and prints it in its error.
    static const QStringList modes = { QStringLiteral("disable"), QStringLiteral("allow"),
        QStringLiteral("prefer"), QStringLiteral("require"), QStringLiteral("verify-ca"),
        QStringLiteral("verify-full") };
    return modes;
}

bool DatabaseSettings::isSocketFolder() const
{
    // "/var/run/postgresql" is a socket folder, "localhost" is not; an empty name is not one
    // either.
    return hostName.startsWith(u'/');
}

QString DatabaseSettings::effectiveSslMode() const
{
    // A given mode wins even for a socket folder; the host decides only when none is given.
    if (!sslMode.isEmpty())
        return sslMode;
    // Over a socket libpq uses no TLS whatever the mode, so none is asked for.
    return isSocketFolder() ? QString() : QStringLiteral("verify-full");
}

InstallationSettings InstallationSettings::load(const QString& filePath)
{
    // QSettings takes a missing file for an empty one and reports no error. Without this check the
    // user would be told that HostName has no value instead of that the file is missing.
    const QFileInfo info(filePath);
    if (!info.exists())
        throw UserError(
            tr("The settings file %1 is missing.").arg(QDir::toNativeSeparators(filePath)));
    QFile probe(filePath);
    // A folder of that name exists too but is no file; opening the file for real shows whether
    // this user may read it.
    if (!info.isFile() || !probe.open(QIODevice::ReadOnly))
        throw UserError(
            tr("The settings file %1 cannot be read.").arg(QDir::toNativeSeparators(filePath)));
    probe.close();

    QSettings ini(filePath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw UserError(tr("The settings file %1 is not a valid settings file.")
                            .arg(QDir::toNativeSeparators(filePath)));

    InstallationSettings settings;
    ini.beginGroup(QStringLiteral("database"));
    // Treats an absent key and an empty value alike. The keys are relative, so this works only
    // while the database group is open.
    const auto required = [&](const QString& key) {
        const QString value = ini.value(key).toString();
        if (value.isEmpty())
            throw UserError(
                tr("The settings file %1 has no value for %2 in its [database] section.")
                    .arg(QDir::toNativeSeparators(filePath), key));
        return value;
    };
    settings.database.hostName = required(QStringLiteral("HostName"));
    settings.database.database = required(QStringLiteral("Database"));
    settings.database.user = required(QStringLiteral("User"));
    // Not required: an absent password is passed on as an empty text.
    settings.database.password = ini.value(QStringLiteral("Password")).toString();
    if (ini.contains(QStringLiteral("Port"))) {
        bool ok = false;
        // Read as text first so that toInt can report what is no number: "54x2" and an empty value
        // fail through ok, "0" and "70000" through the range. Without a Port key the struct's
        // default stays.
        settings.database.port = ini.value(QStringLiteral("Port")).toString().toInt(&ok);
        if (!ok || settings.database.port <= 0 || settings.database.port > 65535)
            throw UserError(
                tr("The settings file %1 has an invalid Port in its [database] section.")
                    .arg(QDir::toNativeSeparators(filePath)));
    }
    if (ini.contains(QStringLiteral("SslMode"))) {
        settings.database.sslMode = ini.value(QStringLiteral("SslMode")).toString();
        // The comparison is exact, so "Require" is refused, and so is a key present with an empty
        // value. The default mode is had only by leaving the key out, which is what save does for
        // an empty mode.
        if (!DatabaseSettings::sslModes().contains(settings.database.sslMode))
            throw UserError(tr("The settings file %1 has an invalid SslMode \"%2\" in its "
                               "[database] section; it takes one of %3.")
                                .arg(QDir::toNativeSeparators(filePath), settings.database.sslMode,
                                    DatabaseSettings::sslModes().join(QStringLiteral(", "))));
    }
    settings.database.sslRootCert = ini.value(QStringLiteral("SslRootCert")).toString();
    // The database driver turns every ';' of its options into a blank, so
    // such a path would reach libpq changed.
    if (settings.database.sslRootCert.contains(u';'))
        throw UserError(tr("The settings file %1 has an SslRootCert holding ';' in its [database] "
                           "section; the database driver cannot pass such a path on.")
                            .arg(QDir::toNativeSeparators(filePath)));
    // The group must end before the accounts key is read, or that key would be looked up as
    // database/accounts/BcryptCost.
    ini.endGroup();

    if (ini.contains(QStringLiteral("accounts/BcryptCost"))) {
        bool ok = false;
        settings.bcryptCost
            = ini.value(QStringLiteral("accounts/BcryptCost")).toString().toInt(&ok);
        // bcrypt takes work factors 4 to 31.
        if (!ok || settings.bcryptCost < 4 || settings.bcryptCost > 31)
            throw UserError(
                tr("The settings file %1 has an invalid BcryptCost in its [accounts] section.")
                    .arg(QDir::toNativeSeparators(filePath)));
    }

    // Takes the section's keys as they are found, without checking them; an absent section leaves
    // the map empty.
    const auto readSection = [&](const QString& section, QMap<QString, QString>& into) {
        ini.beginGroup(section);
        const QStringList keys = ini.childKeys();
        for (const QString& key : keys)
            into.insert(key, ini.value(key).toString());
        ini.endGroup();
    };
    readSection(QStringLiteral("mail"), settings.mail);
    readSection(QStringLiteral("alerts"), settings.alerts);
    return settings;
}

void InstallationSettings::save(const QString& filePath) const
{
    const QString shown = QDir::toNativeSeparators(filePath);
    // The file holds the database password: it is made readable by its
    // owner only before anything goes in. When that fails nothing is
    // written: a file made here goes again, one that was there stays as it
    // was (opened for reading too, so that opening it does not empty it).
    const bool existed = QFileInfo::exists(filePath);
    {
        // ReadWrite creates a missing file but keeps the content of an existing one. The block
        // closes the file before QSettings opens the same path.
        QFile file(filePath);
        if (!file.open(QIODevice::ReadWrite))
            throw UserError(
                tr("The settings file %1 cannot be written: %2").arg(shown, file.errorString()));
        if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // Taken before close(), which can clear the error text.
            const QString reason = file.errorString();
            file.close();
            if (!existed)
                QFile::remove(filePath);
            throw UserError(tr("The settings file %1 cannot be made readable by its owner only, so "
                               "nothing was written to it: %2")
                                .arg(shown, reason));
        }
        // Emptied only once the permissions are set. QSettings merges into what a file already
        // holds, so without this, keys of the earlier file would survive.
        if (!file.resize(0))
            throw UserError(
                tr("The settings file %1 cannot be written: %2").arg(shown, file.errorString()));
    }
    QSettings ini(filePath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("database"));
    ini.setValue(QStringLiteral("HostName"), database.hostName);
    ini.setValue(QStringLiteral("Port"), database.port);
    ini.setValue(QStringLiteral("Database"), database.database);
    ini.setValue(QStringLiteral("User"), database.user);
    ini.setValue(QStringLiteral("Password"), database.password);
    // Left out when empty: the client then takes the default for the host.
    if (!database.sslMode.isEmpty())
        ini.setValue(QStringLiteral("SslMode"), database.sslMode);
    if (!database.sslRootCert.isEmpty())
        ini.setValue(QStringLiteral("SslRootCert"), database.sslRootCert);
    ini.endGroup();
    // Written with its section in the key, as no group is open here.
    ini.setValue(QStringLiteral("accounts/BcryptCost"), bcryptCost);
    const auto writeSection = [&](const QString& section, const QMap<QString, QString>& values) {
        ini.beginGroup(section);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ini.setValue(it.key(), it.value());
        ini.endGroup();
    };
    writeSection(QStringLiteral("mail"), mail);
    writeSection(QStringLiteral("alerts"), alerts);
    // Writes now, so that status() can tell of a failure; left to the destructor, the write would
    // come too late to be checked.
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        // No half-written file is left for the client to read.
        QFile::remove(filePath);
        throw UserError(tr("The settings file %1 cannot be written.").arg(shown));
    }
}

QString ClientFiles::storeFile() const
{
    // QDir takes an empty path for the working directory, so an empty storeDir has to be caught
    // here.
    return storeDir.isEmpty() ? QString() : QDir(storeDir).filePath(storeFileName());
}

QString ClientFiles::systemSettingsDir()
{
    return QStringLiteral(KAVREL_SYSTEM_SETTINGS_DIR);
}

namespace {

const QString folderName = QStringLiteral("kavrel");

} // namespace

QString ClientFiles::userSettingsDir()
{
    // The generic location carries no application name, so the folder does not depend on what the
    // program is called.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(folderName);
}

QString ClientFiles::userChoicesFile()
{
    return QDir(userSettingsDir()).filePath(QStringLiteral("client.ini"));
}

ClientFiles ClientFiles::locate(const QString& applicationDir, const QString& systemDir)
{
    ClientFiles files;
    // The order here is the order of precedence. The three paths are listed even when the first
    // one exists, for missingSettingsText. cleanPath resolves dots: "/opt/x/bin/.." gives
    // "/opt/x/kavrel.ini".
    for (const QString& dir : { applicationDir, userSettingsDir(), systemDir })
        files.searched << QDir::cleanPath(QDir(dir).filePath(InstallationSettings::fileName()));
    for (const QString& path : std::as_const(files.searched)) {
        // Only existence counts: a file that exists but cannot be read is still chosen, and load
        // then reports it rather than a later place being used silently.
        if (QFileInfo::exists(path)) {
            files.settingsFile = path;
            break;
        }
    }
    if (files.settingsFile.isEmpty())
        return files;
    // A folder the user cannot write (the system's) cannot hold a store the
    // client writes: SQLite also makes its journal beside the file.
    const QFileInfo settingsDir(QFileInfo(files.settingsFile).absolutePath());
    // The data folder is only named here, not created.
    files.storeDir = settingsDir.isWritable()
        ? settingsDir.absoluteFilePath()
        : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
              .filePath(folderName);
    return files;
}

QString ClientFiles::missingSettingsText() const
{
    QStringList places;
    for (const QString& path : searched)
        places << QDir::toNativeSeparators(path);
    // Lists what locate put into searched, one path a line.
    return tr("The settings file %1 is missing. It was looked for at:\n%2")
        .arg(InstallationSettings::fileName(), places.join(u'\n'));
}

} // namespace kavrel::data
