#pragma once

#include "data/settings.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

namespace kavrel::test {

// A fresh fleet database of its own on the test server, with the schema
// (a copy of the test command's template database), dropped again when the
// object goes. The server is named by the settings file in
// KAVREL_TEST_SETTINGS, which the test command writes; a test without it
// fails loudly.
//
// settings() reach it as the client's account, which sees a group's rows
// only once signed in (signIn). sql() is a second, independent session on
// the same database, as the owner of its tables: how a test makes its rows
// and looks at what the client stored, whatever the group.
class TestDatabase {
public:
    // The main test server, or the fault server that tests may stop and
    // start (KAVREL_TEST_FAULT_SETTINGS).
    enum class Server { Main, Fault };

    explicit TestDatabase(bool withSchema = true, Server server = Server::Main);
    // A copy of a database made by prepareTemplate (empty name: of the
    // schema's template, as above).
    struct CopyOf {
        QString name;
    };
    TestDatabase(const CopyOf& copyOf, Server server);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Settings that reach this database, as an installation would write them.
    const data::InstallationSettings& settings() const { return m_settings; }
    const QString& name() const { return m_name; }
    // This database as the owner of its tables, whom no row policy holds.
    data::DatabaseSettings ownerSettings() const;
    // This database as an alert service's account (KAVREL_TEST_ALERT_USER):
    // every group's rows, the sent flags its only writes (the main and the
    // fault server).
    data::DatabaseSettings alertServiceSettings() const;

    QSqlDatabase sql() const;
    // Runs a statement with bound values in the second session; fails the
    // test (throws) when the database refuses it.
    QSqlQuery exec(const QString& statement, const QVariantList& values = {}) const;
    // The first column of the first row.
    QVariant scalar(const QString& statement, const QVariantList& values = {}) const;

    // The password of every user addUser makes, stored as typed (as an
    // older installation's rows hold it): the first sign-in stores its hash.
    static QString userPassword() { return QStringLiteral("secret"); }

    // Test data in the second session; each returns the new key.
    qint64 addGroup() const;
    qint64 addUser(qint64 group, const QString& email, bool superuser = true) const;
    int addVehicle(qint64 group, const QString& registrationNumber) const;
    qint64 addInspection(int vehicle, const QDate& date) const;

    // Opens the second session anew, after the server was restarted.
    void reconnect() const;

    // The test server's settings, for tests that need to reach it otherwise:
    // the client's account.
    static data::InstallationSettings serverSettings(Server server = Server::Main);
    // The same server as the account that owns the test databases and their
    // tables (KAVREL_TEST_OWNER): not held by the row policies.
    static data::DatabaseSettings serverOwnerSettings(Server server = Server::Main);
    // The database on every test server that holds the schema, applied by
    // the test command (KAVREL_TEST_TEMPLATE); empty when there is none.
    static QString templateName();
    // The psql program of the test servers (KAVREL_TEST_PSQL), else the
    // one in the PATH.
    static QString psqlProgram();

    // A database on the server named after the schema's template and
    // suffix: a copy of from (empty: of that template) that fill was given
    // once, as a test database, and that stays for the servers' lifetime
    // (the test command makes them anew on each run). Made by the first
    // test process of a run that asks for it; the others wait for it. Empty
    // when there is no template (the rows are then made in each test
    // database).
    static QString prepareTemplate(Server server, const QString& suffix,
        const std::function<void(const TestDatabase&)>& fill, const QString& from = {});

private:
    struct Existing { };
    TestDatabase(Existing, const QString& name, Server server);
    void createWithSchema(bool withSchema);
    void create(const QString& copyOf);

    QString m_name;
    Server m_server;
    QString m_connection;
    data::InstallationSettings m_settings;
    bool m_drop = true;
};

// Remembers a secret the test learnt (a generated account password), so
// that the test command can check it never reached the client's output.
void noteSecret(const QString& secret);

// A folder holding a local store "kavrel.db" with its config table and the
// given rows (user, password).
QString makeLocalStore(const QString& folder, const QList<QPair<QString, QString>>& rows);

} // namespace kavrel::test
