#include "connection.h"

#include "error.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <poll.h>

#include <array>

namespace kavrel::data {

namespace {

// A value of libpq's connection string, in quotes: blanks stay inside it,
// and quotes and backslashes are escaped as libpq reads them. QPSQL passes
// the options on as they are, except that it turns every ';' into a blank
// (InstallationSettings refuses such a path).
QString connectionValue(QString value)
{
    value.replace(u'\\', QLatin1String("\\\\"));
    value.replace(u'\'', QLatin1String("\\'"));
    return u'\'' + value + u'\'';
}

QString uniqueConnectionName(const QString& name)
{
    static QAtomicInt counter;
    return QStringLiteral("kavrel-%1-%2").arg(name).arg(counter.fetchAndAddRelaxed(1));
}

// sql with each placeholder (?) outside quotes and comments replaced by its
// value as the driver quotes it: the very text QPSQL itself puts into the
// EXECUTE of a statement it prepared on the server.
QString withValues(const QString& sql, const QVariantList& values, const QSqlDriver& driver)
{
    QString text;
    text.reserve(sql.size() + 16 * values.size());
    qsizetype next = 0;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            text += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            text += c;
        } else if (c == u'-' && sql.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? sql.size() : end;
            text += sql.mid(i, stop - i);
            i = stop - 1;
        } else if (c == u'?') {
            if (next >= values.size())
                throw DatabaseError(
                    QStringLiteral("A statement has more placeholders than values."));
            const QVariant& value = values.at(next++);
            QSqlField field(QString(), value.metaType());
            if (!value.isNull())
                field.setValue(value);
            text += driver.formatValue(field);
        } else {
            text += c;
        }
    }
    if (next != values.size())
        throw DatabaseError(QStringLiteral("A statement has fewer placeholders than values."));
    return text;
}

} // namespace

Connection::Connection(QString name, Kind kind)
    : m_name(std::move(name))
    , m_connectionName(uniqueConnectionName(m_name))
    , m_kind(kind)
{
    QSqlDatabase::addDatabase(
        kind == Kind::PostgreSql ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
        m_connectionName);
}

Connection::~Connection()
{
    m_query = QSqlQuery();
    m_statements.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void Connection::setDatabaseSettings(const DatabaseSettings& settings)
{
    QSqlDatabase db = database();
    db.setHostName(settings.hostName);
    db.setPort(settings.port);
    db.setDatabaseName(settings.database);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    // A server that does not answer must not freeze the window for ever; the
    // application name lets the server side tell the client's sessions apart.
    // Keep-alives notice a server that vanished while the client waits for it.
    // No JIT compilation: every statement is index lookups for one group's
    // rows, which the planner's estimate for a large group (the vehicles'
    // expiry status, a lookup per record table and vehicle) puts above
    // jit_above_cost; compiling took longer than running (design.md). Given
    // with the session's start, it costs no round trip.
    QString options
        = QStringLiteral("connect_timeout=15;application_name=kavrel;keepalives=1;"
                         "keepalives_idle=30;keepalives_interval=10;keepalives_count=3;options=")
        + connectionValue(QStringLiteral("-c jit=off"));
    const QString ssl = sslOptions(settings);
    if (!ssl.isEmpty())
        options += u';' + ssl;
    db.setConnectOptions(options);
}

QString Connection::sslOptions(const DatabaseSettings& settings)
{
    // The mode is always given to a host, so that no PGSSLMODE in the
    // environment can weaken it.
    QStringList options;
    const QString mode = settings.effectiveSslMode();
    if (!mode.isEmpty())
        options << QStringLiteral("sslmode=") + connectionValue(mode);
    if (!settings.sslRootCert.isEmpty())
        options << QStringLiteral("sslrootcert=") + connectionValue(settings.sslRootCert);
    return options.join(u';');
}

void Connection::setDatabasePath(const QString& path)
{
    database().setDatabaseName(path);
}

QString Connection::databasePath() const
{
    return database().databaseName();
}

void Connection::connect()
{
    QSqlDatabase db = database();
    if (db.isOpen())
        return;
    // Statements prepared on an earlier session are not reused.
    m_query = QSqlQuery();
    m_statements.clear();
    if (!db.open())
        throw databaseError(db.lastError());
    m_open = true;
}

bool Connection::isConnected() const
{
    return database().isOpen();
}

void Connection::ensureOpen()
{
    // A session the driver closed by itself between statements (it saw the
    // server end it while reading notifications) is lost as well.
    if (!m_lost && m_open && !isConnected())
        m_lost = true;
    if (!m_lost)
        return;
    QSqlDatabase db = database();
    db.close();
    connect();
    m_lost = false;
    if (!m_sessionSetup)
        return;
    try {
        m_sessionSetup();
    } catch (...) {
        // A session without its setup is not used: the next statement
        // opens another.
        disconnect();
        m_lost = true;
        throw;
    }
}

void Connection::checkAfterFailure()
{
    if (m_kind != Kind::PostgreSql || m_lost)
        return;
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        // The driver closed it itself on seeing the session gone.
        m_lost = true;
        return;
    }
    // A refused statement leaves a working session behind; a lost one fails
    // this probe as well, at once.
    // Inside a transaction the refusal aborted, the probe is refused too,
    // by a session that still stands (SQLSTATE 25P02).
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT 1"))
        && probe.lastError().nativeErrorCode() != QLatin1String("25P02"))
        m_lost = true;
}

void Connection::disconnect()
{
    m_open = false;
    m_query = QSqlQuery();
    m_statements.clear();
    database().close();
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

DatabaseError Connection::failure(const QSqlError& error)
{
    checkAfterFailure();
    return databaseError(error);
}

void Connection::requireConnected()
{
    ensureOpen();
    if (!isConnected())
        throw DatabaseError(QCoreApplication::translate(
            "kavrel::data::Connection", "The connection %1 is not open.")
                                .arg(m_name));
}

QSqlQuery& Connection::execute(const QString& sql, const QVariantList& values)
{
    requireConnected();
    if (m_kind == Kind::PostgreSql) {
        // One round trip, the first run in a session as well: a statement
        // prepared on the server would cost one more (QPSQL's PREPARE), and
        // its EXECUTE carries the values as the same quoted text.
        m_query = QSqlQuery(database());
        m_query.setForwardOnly(true);
        if (!m_query.exec(withValues(sql, values, *database().driver()))) {
            const QSqlError error = m_query.lastError();
            m_query.finish();
            throw failure(error);
        }
        return m_query;
    }
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw failure(query.lastError());
        it = m_statements.emplace(sql, std::move(query)).first;
    }
    QSqlQuery& query = it->second;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        throw failure(error);
    }
    return query;
}

void Connection::read(const QString& sql, const QVariantList& values,
    const std::function<void(const QSqlQuery&)>& eachRow)
{
    QSqlQuery& query = execute(sql, values);
    while (query.next())
        eachRow(query);
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        throw failure(error);
}

namespace {

// The libpq session under a QPSQL connection; null for another driver.
PGconn* libpqSession(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    // QPSQL declares the type by its typedef; Qt may name it by the struct.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "PGconn*") != 0
            && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

QString connectionText(const char* text)
{
    return QCoreApplication::translate("kavrel::data::Connection", text);
}

} // namespace

SentStatement::SentStatement(Connection& connection, const QString& sql, const QVariantList& values)
    : m_connection(connection)
{
    if (connection.kind() != Connection::Kind::PostgreSql) {
        connection.read(
            sql, values, [this](const QSqlQuery& query) { m_rows << query.value(0).toString(); });
        m_finished = true;
        return;
    }
    connection.requireConnected();
    connection.m_query.finish();
    m_session = libpqSession(connection.database());
    if (!m_session)
        throw DatabaseError(
            connectionText("The connection %1 is not open.").arg(connection.name()));
    // The driver reads its answers row by row and leaves the end of the last
    // one on the session until its next statement; every statement of the
    // client has been read to its end, so what is left is only that end.
    while (PGresult* left = PQgetResult(m_session))
        PQclear(left);
    const QByteArray text = withValues(sql, values, *connection.database().driver()).toUtf8();
    if (PQsendQuery(m_session, text.constData()) == 0) {
        const QString error = QString::fromUtf8(PQerrorMessage(m_session)).trimmed();
        m_session = nullptr;
        connection.checkAfterFailure();
        throw DatabaseError(error);
    }
    m_notifier = new QSocketNotifier(PQsocket(m_session), QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &SentStatement::readAnswer);
    m_check.setInterval(50);
    QObject::connect(&m_check, &QTimer::timeout, this, &SentStatement::readAnswer);
    m_check.start();
}

SentStatement::~SentStatement()
{
    // Nobody hears of an end while this object goes.
    blockSignals(true);
    if (!m_finished)
        cancel();
}

void SentStatement::readAnswer()
{
    if (m_finished)
        return;
    if (PQconsumeInput(m_session) == 0) {
        m_error = QString::fromUtf8(PQerrorMessage(m_session)).trimmed();
        // What the session still holds is drained; a broken one answers at once.
        drain(0);
        finish();
        return;
    }
    while (PQisBusy(m_session) == 0) {
        PGresult* result = PQgetResult(m_session);
        if (!result) {
            finish();
            return;
        }
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            const int rows = PQntuples(result);
            m_rows.reserve(m_rows.size() + rows);
            for (int row = 0; row < rows; ++row) {
                m_rows << (PQgetisnull(result, row, 0) != 0
                        ? QString()
                        : QString::fromUtf8(
                            PQgetvalue(result, row, 0), PQgetlength(result, row, 0)));
            }
        } else if (PQresultStatus(result) != PGRES_COMMAND_OK && m_error.isEmpty()) {
            m_error = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
            if (m_error.isEmpty())
                m_error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
            m_errorCode = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        }
        PQclear(result);
    }
}

void SentStatement::finish()
{
    m_finished = true;
    m_check.stop();
    if (m_notifier)
        m_notifier->setEnabled(false);
    emit finished();
}

bool SentStatement::drain(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (PQconsumeInput(m_session) == 0)
            return true; // broken: nothing more arrives
        while (PQisBusy(m_session) == 0) {
            PGresult* result = PQgetResult(m_session);
            if (!result)
                return true;
            PQclear(result);
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        pollfd socket { PQsocket(m_session), POLLIN, 0 };
        ::poll(&socket, 1, int(std::min<qint64>(left, 100)));
    }
}

void SentStatement::cancel()
{
    if (m_finished)
        return;
    std::array<char, 256> error {};
    if (PGcancel* request = PQgetCancel(m_session)) {
        PQcancel(request, error.data(), int(error.size()));
        PQfreeCancel(request);
    }
    if (!drain(5000)) {
        // A session that answers nothing, not even a cancel, is not used
        // again: the next statement opens another.
        m_connection.disconnect();
        m_connection.m_lost = true;
    }
    m_error = connectionText("The statement was cancelled.");
    finish();
}

QStringList SentStatement::answer()
{
    if (!m_finished)
        throw DatabaseError(connectionText("The answer of the server has not arrived yet."));
    if (!m_error.isEmpty()) {
        if (m_session)
            m_connection.checkAfterFailure();
        throw DatabaseError(m_error, m_errorCode);
    }
    return m_rows;
}

} // namespace kavrel::data
