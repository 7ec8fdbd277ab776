#pragma once

#include <QMap>
#include <QString>

namespace kavrel::data {

// Where and how to reach the fleet database. Supplied by the installation;
// the client carries no server, account or password of its own.
struct DatabaseSettings {
    QString hostName; // a host, an address, or a folder holding the server's socket
    int port = 49;
    QString database;
    QString user;
    QString password; // never shown, printed or written by the client
};

// The installation settings file "kavrel.ini" beside the executable:
// [database] HostName, Port, Database, User, Password; [mail] the mail
// settings, kept by name for the account e-mails; [accounts] BcryptCost.
struct InstallationSettings {
    DatabaseSettings database;
    QMap<QString, QString> mail;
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
