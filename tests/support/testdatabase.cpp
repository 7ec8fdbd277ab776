#include "testdatabase.h"

#include "base/usererror.h"
#include "data/connection.h"
#include "data/installation.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>

#include <stdexcept>

namespace kavrel::test {

namespace {

[[noreturn]] void fail(const QString& text)
{
    qCritical("%s", qPrintable(text));
    throw std::runtime_error(text.toStdString());
}

QString uniqueName()
{
    static QAtomicInt counter;
    return QStringLiteral("kt_%1_%2_%3")
        .arg(QCoreApplication::applicationName().toLower().remove(
            QRegularExpression(QStringLiteral("[^a-z0-9]"))))
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1));
}

QSqlDatabase addConnection(const QString& connection, const data::DatabaseSettings& settings)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(settings.hostName);
    db.setPort(settings.port);
    db.setDatabaseName(settings.database);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    db.setConnectOptions(data::Connection::sslOptions(settings));
    return db;
}

QString cannotReach(const QSqlDatabase& db)
{
    return QStringLiteral("cannot reach the test server: ") + db.lastError().text();
}

} // namespace

namespace {

// The test server's settings with the account named by two environment
// variables: its name and the file holding its password.
data::DatabaseSettings accountSettings(
    data::DatabaseSettings settings, const char* userVariable, const char* passwordVariable)
{
    settings.user = qEnvironmentVariable(userVariable);
    const QString passwordFile = qEnvironmentVariable(passwordVariable);
    if (settings.user.isEmpty() || passwordFile.isEmpty())
        fail(QStringLiteral("%1 or %2 is not set: run the tests through scripts/test.sh")
                 .arg(QLatin1String(userVariable), QLatin1String(passwordVariable)));
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + passwordFile);
    settings.password = QString::fromUtf8(file.readAll()).trimmed();
    return settings;
}

} // namespace

namespace {

const char* adminConnection(TestDatabase::Server server)
{
    return server == TestDatabase::Server::Main ? "kavrel-test-admin" : "kavrel-test-admin-fault";
}

void closeAdminSessions()
{
    for (const auto server : { TestDatabase::Server::Main, TestDatabase::Server::Fault }) {
        const QString name = QString::fromLatin1(adminConnection(server));
        if (!QSqlDatabase::contains(name))
            continue;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

// Runs a statement in the session that makes and drops the test databases
// of a server: one for the whole test process, as the owner of the
// databases, in the server's own database. A session that fails is opened
// anew for one more try, as the server may have been restarted meanwhile.
// Returns the error, empty when the statement ran; value, when given, gets
// the first column of the first row.
QString runAsAdmin(TestDatabase::Server server, const QString& statement, QVariant* value = nullptr)
{
    const QString name = QString::fromLatin1(adminConnection(server));
    if (!QSqlDatabase::contains(name)) {
        static const bool closedAtExit = (qAddPostRoutine(closeAdminSessions), true);
        Q_UNUSED(closedAtExit);
        addConnection(name, TestDatabase::serverOwnerSettings(server));
    }
    QSqlDatabase admin = QSqlDatabase::database(name, false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 || !admin.isOpen()) {
            admin.close();
            if (!admin.open())
                return cannotReach(admin);
        }
        QSqlQuery query(admin);
        if (query.exec(statement)) {
            if (value)
                *value = query.next() ? query.value(0) : QVariant();
            return {};
        }
        if (attempt > 0)
            return query.lastError().text();
    }
    return {};
}

void runAsAdminOrFail(TestDatabase::Server server, const QString& statement)
{
    const QString error = runAsAdmin(server, statement);
    if (!error.isEmpty())
        fail(error);
}

} // namespace

data::DatabaseSettings TestDatabase::serverOwnerSettings(Server server)
{
    return accountSettings(
        serverSettings(server).database, "KAVREL_TEST_OWNER", "KAVREL_TEST_OWNER_PASSWORD_FILE");
}

data::InstallationSettings TestDatabase::serverSettings(Server server)
{
    const char* variable
        = server == Server::Main ? "KAVREL_TEST_SETTINGS" : "KAVREL_TEST_FAULT_SETTINGS";
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty())
        fail(QString::fromLatin1(variable)
            + QStringLiteral(" is not set: run the tests through scripts/test.sh"));
    return data::InstallationSettings::load(path);
}

TestDatabase::TestDatabase(bool withSchema, Server server)
    : m_name(uniqueName())
    , m_server(server)
    , m_connection(m_name + QStringLiteral("_sql"))
{
    createWithSchema(withSchema);
}

TestDatabase::TestDatabase(const CopyOf& copyOf, Server server)
    : m_name(uniqueName())
    , m_server(server)
    , m_connection(m_name + QStringLiteral("_sql"))
{
    if (copyOf.name.isEmpty())
        createWithSchema(true);
    else
        create(copyOf.name);
}

void TestDatabase::createWithSchema(bool withSchema)
{
    // The test command applies the schema once per run, with kavrel-setup,
    // to a template database on each server; a copy of it is a fresh
    // database with the schema, made in a fraction of the time the script
    // takes. Without one (a test run by hand), the schema is applied here.
    const QString schemaTemplate = withSchema ? templateName() : QString();
    create(schemaTemplate);
    if (withSchema && schemaTemplate.isEmpty()) {
        QSqlDatabase db = sql();
        data::applySchema(db);
        data::admitClientAccount(db, m_settings.database.user, m_settings.bcryptCost);
    }
}

TestDatabase::TestDatabase(Existing, const QString& name, Server server)
    : m_name(name)
    , m_server(server)
    , m_connection(m_name + QStringLiteral("_sql"))
    , m_drop(false)
{
    create(QString());
}

// Makes this database as a copy of copyOf (none: an empty one), unless it
// exists already (m_drop false), and the settings that reach it. The second
// session opens at its first use: many tests never look at the tables.
void TestDatabase::create(const QString& copyOf)
{
    if (m_drop) {
        // The names are made of letters, digits and underscores only.
        QString statement = QStringLiteral("CREATE DATABASE %1").arg(m_name);
        // Copying the template's files costs a third of copying it page by
        // page through the write-ahead log, the default.
        if (!copyOf.isEmpty())
            statement += QStringLiteral(" TEMPLATE %1 STRATEGY FILE_COPY").arg(copyOf);
        runAsAdminOrFail(m_server, statement);
    }
    m_settings = serverSettings(m_server);
    m_settings.database.database = m_name;
    // The cheapest work factor keeps the many hashes of the tests quick.
    m_settings.bcryptCost = 4;
    if (!QSqlDatabase::contains(m_connection))
        addConnection(m_connection, ownerSettings());
}

QString TestDatabase::prepareTemplate(Server server, const QString& suffix,
    const std::function<void(const TestDatabase&)>& fill, const QString& from)
{
    const QString schemaTemplate = templateName();
    if (schemaTemplate.isEmpty())
        return {};
    const QString name = schemaTemplate + u'_' + suffix;
    static QSet<QString> prepared;
    const QString key = QString::number(int(server)) + u' ' + name;
    if (prepared.contains(key))
        return name;
    // The test processes of a run take turns, holding a lock of the
    // server's: the first makes the database, the others find it made.
    const QString lock = QStringLiteral("hashtext('%1')").arg(name);
    runAsAdminOrFail(server, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(lock));
    const auto unlock
        = [&] { runAsAdmin(server, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(lock)); };
    try {
        // A template is finished once it takes no more sessions; one a
        // process left unfinished (ended in the middle) is made again.
        QVariant made;
        const QString error = runAsAdmin(server,
            QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1' "
                           "AND NOT datallowconn")
                .arg(name),
            &made);
        if (!error.isEmpty())
            fail(error);
        if (made.toInt() == 0) {
            runAsAdminOrFail(
                server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
            runAsAdminOrFail(server,
                QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY")
                    .arg(name, from.isEmpty() ? schemaTemplate : from));
            try {
                {
                    const TestDatabase db(Existing {}, name, server);
                    fill(db);
                }
                // No session may sit in a template while it is copied.
                runAsAdminOrFail(server,
                    QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS false").arg(name));
            } catch (...) {
                runAsAdmin(
                    server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
                throw;
            }
        }
    } catch (...) {
        unlock();
        throw;
    }
    unlock();
    prepared.insert(key);
    return name;
}

QString TestDatabase::templateName()
{
    const QString name = qEnvironmentVariable("KAVREL_TEST_TEMPLATE");
    if (!name.isEmpty()
        && !QRegularExpression(QStringLiteral("^[a-z_][a-z0-9_]*$")).match(name).hasMatch())
        fail(QStringLiteral("KAVREL_TEST_TEMPLATE is not a plain database name: ") + name);
    return name;
}

QString TestDatabase::psqlProgram()
{
    const QString program = qEnvironmentVariable("KAVREL_TEST_PSQL");
    return program.isEmpty() ? QStringLiteral("psql") : program;
}

TestDatabase::~TestDatabase()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    if (m_drop)
        runAsAdmin(m_server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
}

data::DatabaseSettings TestDatabase::ownerSettings() const
{
    data::DatabaseSettings owner = serverOwnerSettings(m_server);
    owner.database = m_name;
    return owner;
}

data::DatabaseSettings TestDatabase::alertServiceSettings() const
{
    return accountSettings(
        m_settings.database, "KAVREL_TEST_ALERT_USER", "KAVREL_TEST_ALERT_PASSWORD_FILE");
}

QSqlDatabase TestDatabase::sql() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen() && !db.open())
        fail(cannotReach(db));
    return db;
}

void TestDatabase::reconnect() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.close();
    if (!db.open())
        fail(QStringLiteral("cannot reach the test server again: ") + db.lastError().text());
}

QSqlQuery TestDatabase::exec(const QString& statement, const QVariantList& values) const
{
    QSqlQuery query(sql());
    // Statements without values go as they are: the server prepares no DDL.
    if (values.isEmpty()) {
        if (!query.exec(statement))
            fail(statement + QStringLiteral(": ") + query.lastError().text());
        return query;
    }
    if (!query.prepare(statement))
        fail(statement + QStringLiteral(": ") + query.lastError().text());
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec())
        fail(statement + QStringLiteral(": ") + query.lastError().text());
    return query;
}

QVariant TestDatabase::scalar(const QString& statement, const QVariantList& values) const
{
    QSqlQuery query = exec(statement, values);
    return query.next() ? query.value(0) : QVariant();
}

qint64 TestDatabase::addGroup() const
{
    return scalar(QStringLiteral("INSERT INTO group_table DEFAULT VALUES RETURNING id_group"))
        .toLongLong();
}

qint64 TestDatabase::addUser(qint64 group, const QString& email, bool superuser) const
{
    return scalar(QStringLiteral("INSERT INTO user_table (email, password, id_group, superuser) "
                                 "VALUES (?, ?, ?, ?) RETURNING id_user"),
        { email, userPassword(), group, superuser })
        .toLongLong();
}

int TestDatabase::addVehicle(qint64 group, const QString& registrationNumber) const
{
    return scalar(
        QStringLiteral("INSERT INTO auto_table (id_group, registration_number) VALUES (?, ?) "
                       "RETURNING id_auto"),
        { group, registrationNumber })
        .toInt();
}

qint64 TestDatabase::addInspection(int vehicle, const QDate& date) const
{
    return scalar(
        QStringLiteral("INSERT INTO inspection_table (id_auto, date_inspection) VALUES (?, ?) "
                       "RETURNING id_inspection"),
        { vehicle, date })
        .toLongLong();
}

void noteSecret(const QString& secret)
{
    const QString path = qEnvironmentVariable("KAVREL_TEST_SECRETS_FILE");
    if (path.isEmpty() || secret.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(secret.toUtf8() + '\n');
}

QString makeLocalStore(const QString& folder, const QList<QPair<QString, QString>>& rows)
{
    const QString path = QDir(folder).filePath(QStringLiteral("kavrel.db"));
    data::createLocalStore(path);
    if (rows.isEmpty())
        return path;
    const QString connection = QStringLiteral("kavrel-test-store");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.open();
        for (const auto& row : rows) {
            QSqlQuery query(db);
            query.prepare(
                QStringLiteral("INSERT INTO config (\"user\", \"password\") VALUES (?, ?)"));
            query.addBindValue(row.first);
            query.addBindValue(row.second);
            if (!query.exec())
                fail(query.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return path;
}

} // namespace kavrel::test
