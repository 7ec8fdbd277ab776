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

// The installation settings file "kavrel.ini" beside the executable:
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

} // namespace kavrel::data
