#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace kavrel::data {

// Where and how to reach the fleet database. Supplied by the installation;
// the client carries no server, account or password of its own.
struct DatabaseSettings {
    QString hostName; // a host, an address, or a folder holding the server's socket
    int port = 49;
    QString database;
    QString user;
    QString password; // never shown, printed or written by the client
    // How the connection is protected: one of libpq's sslmode names
    // (sslModes()); empty for the default, verify-full (TLS, the server's
    // certificate signed by a trusted authority and made out to hostName).
    // Through a socket folder libpq never uses TLS, whatever the mode says.
    // (Braced, so that a brace initialisation may leave both out.)
    QString sslMode {};
    // The file of the authorities that sign the server's certificate; empty
    // for libpq's default (~/.postgresql/root.crt).
    QString sslRootCert {};

    // libpq's sslmode names, weakest first.
    static const QStringList& sslModes();
    // Whether hostName is a folder holding the server's socket: a path
    // starting with '/', as libpq tells them apart.
    bool isSocketFolder() const;
    // The sslmode the connection asks for: sslMode when given, else
    // verify-full to a host name or address, and none (empty) through a
    // socket folder.
    QString effectiveSslMode() const;
};

// The installation settings file "kavrel.ini" (where the client finds it:
// ClientFiles):
// [database] HostName, Port, Database, User, Password, SslMode, SslRootCert;
// [mail] the mail settings, kept by name for the account e-mails and the
// alert notices; [accounts] BcryptCost; [alerts] the alert service's own
// settings, kept by name.
struct InstallationSettings {
    DatabaseSettings database;
    QMap<QString, QString> mail;
    QMap<QString, QString> alerts;
    // [accounts] BcryptCost: the work factor of the stored password hashes.
    int bcryptCost = 12;

    static QString fileName() { return QStringLiteral("kavrel.ini"); }

    // Reads a settings file; throws UserError naming the file and the cause when
    // it is missing, unreadable, malformed or lacks a required value.
    static InstallationSettings load(const QString& filePath);

    // Writes a settings file readable by its owner only; throws UserError, and
    // writes nothing, when it cannot be made so. A failed write leaves no
    // file behind.
    void save(const QString& filePath) const;
};

// Where the client finds its settings file and keeps its local store. The
// settings file is the first "kavrel.ini" of, in this order:
//   1. the folder of the executable (a copy that carries its own settings);
//   2. the user's configuration folder: $XDG_CONFIG_HOME/kavrel, or
//      ~/.config/kavrel when it is not set (QStandardPaths);
//   3. the system folder: /etc/kavrel on an installation to /usr (the
//      installation's sysconfdir followed by kavrel).
// The local store "kavrel.db" lies beside the settings file when that folder
// is writable (a copy of its own, or an administrator's), else in the user's
// data folder: $XDG_DATA_HOME/kavrel, or ~/.local/share/kavrel. What the
// windows remember of the person's choices between runs (the folder of the
// file dialogs) is kept in "client.ini" of the user's configuration folder.
struct ClientFiles {
    // Every settings file looked for, in order.
    QStringList searched;
    // The first of them that exists; empty when none does.
    QString settingsFile;
    // The folder of the local store; empty when no settings file was found.
    QString storeDir;

    static QString storeFileName() { return QStringLiteral("kavrel.db"); }
    // The local store's path; empty when no settings file was found.
    QString storeFile() const;

    // Looks for the settings file beside applicationDir, then in the user's
    // and the system's folders (systemDir, the installation's unless given).
    static ClientFiles locate(
        const QString& applicationDir, const QString& systemDir = systemSettingsDir());
    // The installation's system folder of the settings (/etc/kavrel).
    static QString systemSettingsDir();
    // The user's configuration folder of the client ($XDG_CONFIG_HOME/kavrel).
    static QString userSettingsDir();
    // The windows' choices of the person, an INI file in userSettingsDir():
    // written by the client, never read by the installation.
    static QString userChoicesFile();

    // The error of a start that found no settings file: every place looked.
    QString missingSettingsText() const;
};

} // namespace kavrel::data
