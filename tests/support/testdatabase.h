#pragma once

#include "data/settings.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace kavrel::test {

// A fresh fleet database of its own on the test server, with the schema
// (a copy of the test command's template database), dropped again when the
// object goes. The server is named by the settings file in
// KAVREL_TEST_SETTINGS, which the test command writes; a test without it
// fails loudly.
//
// sql() is a second, independent session on the same database: what another
// client or the alert service would do, and how a test looks at what the
// client stored.
class TestDatabase {
public:
    // The main test server, or the fault server that tests may stop and
    // start (KAVREL_TEST_FAULT_SETTINGS).
    enum class Server { Main, Fault };

    explicit TestDatabase(bool withSchema = true, Server server = Server::Main);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Settings that reach this database, as an installation would write them.
    const data::InstallationSettings& settings() const { return m_settings; }
    const QString& name() const { return m_name; }

    QSqlDatabase sql() const;
    // Runs a statement with bound values in the second session; fails the
    // test (throws) when the database refuses it.
    QSqlQuery exec(const QString& statement, const QVariantList& values = {}) const;
    // The first column of the first row.
    QVariant scalar(const QString& statement, const QVariantList& values = {}) const;

    // Test data in the second session; each returns the new key.
    qint64 addGroup() const;
    qint64 addUser(qint64 group, const QString& email, bool superuser = true) const;
    int addVehicle(qint64 group, const QString& registrationNumber) const;
    qint64 addInspection(int vehicle, const QDate& date) const;

    // Opens the second session anew, after the server was restarted.
    void reconnect() const;

    // The test server's settings, for tests that need to reach it otherwise.
    static data::InstallationSettings serverSettings(Server server = Server::Main);
    // The database on every test server that holds the schema, applied by
    // the test command (KAVREL_TEST_TEMPLATE); empty when there is none.
    static QString templateName();

private:
    QString m_name;
    QString m_adminConnection;
    QString m_connection;
    data::InstallationSettings m_settings;
};

// Remembers a secret the test learnt (a generated account password), so
// that the test command can check it never reached the client's output.
void noteSecret(const QString& secret);

// A folder holding a local store "kavrel.db" with its config table and the
// given rows (user, password).
QString makeLocalStore(const QString& folder, const QList<QPair<QString, QString>>& rows);

} // namespace kavrel::test
