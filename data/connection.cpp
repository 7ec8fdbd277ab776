#include "connection.h"

#include "error.h"
#include "pgtypes.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLocale>
#include <QSocketNotifier>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>

#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <limits>
#include <memory>
#include <vector>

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

QString connectionText(const char* text)
{
    return QCoreApplication::translate("kavrel::data::Connection", text);
}

// sql with each placeholder (?) outside quotes and comments numbered as
// PostgreSQL numbers its parameters ($1, $2, ...); count placeholders are
// expected.
QString numberedPlaceholders(const QString& sql, qsizetype count)
{
    QString text;
    text.reserve(sql.size() + 2 * count);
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
            if (next >= count)
                throw DatabaseError(
                    connectionText("A statement has more placeholders than values."));
            text += u'$' + QString::number(++next);
        } else {
            text += c;
        }
    }
    if (next != count)
        throw DatabaseError(connectionText("A statement has fewer placeholders than values."));
    return text;
}

// A value as a parameter in libpq's text format, typed so that the
// statement means what it meant with the value written into its text as
// QPSQL writes it: a string stays unknown, as a quoted literal; a whole
// number is an integer where it fits, as an unquoted one. A null keeps its
// type; so does an invalid date or moment, which QPSQL writes as NULL.
struct Parameter {
    Oid type = pgtype::unknown;
    QByteArray text;
    bool null = false;
    // A text holding a NUL, which the text format cannot carry: sent as its
    // bytes for the server to refuse (it keeps no NUL in a text).
    bool binary = false;
};

Parameter wholeNumber(const QVariant& value, bool isSigned)
{
    constexpr qlonglong intMin = std::numeric_limits<int>::min();
    constexpr qlonglong intMax = std::numeric_limits<int>::max();
    Parameter parameter;
    if (isSigned) {
        const qlonglong number = value.toLongLong();
        parameter.type = number >= intMin && number <= intMax ? pgtype::int4 : pgtype::int8;
        parameter.text = QByteArray::number(number);
    } else {
        const qulonglong number = value.toULongLong();
        parameter.type = number <= qulonglong(intMax)                     ? pgtype::int4
            : number <= qulonglong(std::numeric_limits<qlonglong>::max()) ? pgtype::int8
                                                                          : pgtype::numeric;
        parameter.text = QByteArray::number(number);
    }
    return parameter;
}

Parameter parameter(const QVariant& value)
{
    const int type = value.metaType().id();
    if (value.isNull()) {
        Parameter null;
        null.null = true;
        switch (type) {
        case QMetaType::Bool:
            null.type = pgtype::boolean;
            break;
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
            null.type = pgtype::int4;
            break;
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            null.type = pgtype::int8;
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            null.type = pgtype::float8;
            break;
        case QMetaType::QDate:
            null.type = pgtype::date;
            break;
        case QMetaType::QDateTime:
            null.type = pgtype::timestamptz;
            break;
        case QMetaType::QByteArray:
            null.type = pgtype::bytea;
            break;
        default:
            break;
        }
        return null;
    }
    switch (type) {
    case QMetaType::Bool:
        return { pgtype::boolean,
            value.toBool() ? QByteArrayLiteral("t") : QByteArrayLiteral("f") };
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return wholeNumber(value, true);
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return wholeNumber(value, false);
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        QByteArray text;
        if (qIsNaN(number))
            text = QByteArrayLiteral("NaN");
        else if (qIsInf(number))
            text = number > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
        else
            text = QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        return { pgtype::float8, text };
    }
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        if (!date.isValid())
            return { pgtype::date, {}, true };
        return { pgtype::date, date.toString(Qt::ISODate).toLatin1() };
    }
    case QMetaType::QDateTime: {
        // The instant, in UTC to the millisecond: whatever the session's
        // time zone, the server stores the moment the client meant.
        const QDateTime moment = value.toDateTime();
        if (!moment.isValid())
            return { pgtype::timestamptz, {}, true };
        return { pgtype::timestamptz, moment.toUTC().toString(Qt::ISODateWithMs).toLatin1() };
    }
    case QMetaType::QTime: {
        const QTime time = value.toTime();
        if (!time.isValid())
            return { pgtype::unknown, {}, true };
        return { pgtype::unknown, time.toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1() };
    }
    case QMetaType::QByteArray:
        return { pgtype::bytea, QByteArrayLiteral("\\x") + value.toByteArray().toHex() };
    default: {
        Parameter text { pgtype::unknown, value.toString().toUtf8() };
        text.binary = text.text.contains('\0');
        return text;
    }
    }
}

// A statement as libpq sends it: the text with numbered placeholders and
// each value apart.
class BoundStatement {
public:
    BoundStatement(const QString& sql, const QVariantList& values)
        : m_text(numberedPlaceholders(sql, values.size()).toUtf8())
    {
        m_parameters.reserve(values.size());
        for (const QVariant& value : values)
            m_parameters.push_back(parameter(value));
        for (const Parameter& parameter : m_parameters) {
            m_types.push_back(parameter.type);
            m_values.push_back(parameter.null ? nullptr : parameter.text.constData());
            m_lengths.push_back(int(parameter.text.size()));
            m_formats.push_back(parameter.binary ? 1 : 0);
        }
    }

    // Sends it on session (asynchronously, as PQsendQueryParams); false
    // when it could not be sent.
    bool send(PGconn* session) const
    {
        return PQsendQueryParams(session, m_text.constData(), count(), m_types.data(),
                   m_values.data(), m_lengths.data(), m_formats.data(), 0)
            != 0;
    }
    // Runs it on session and answers its result (null when it could not
    // be sent).
    PGresult* run(PGconn* session) const
    {
        return PQexecParams(session, m_text.constData(), count(), m_types.data(), m_values.data(),
            m_lengths.data(), m_formats.data(), 0);
    }

private:
    int count() const { return int(m_parameters.size()); }

    QByteArray m_text;
    std::vector<Parameter> m_parameters;
    std::vector<Oid> m_types;
    std::vector<const char*> m_values;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool succeeded(const PGresult* result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

// Reads and drops whatever answer is left on session. The driver reads its
// answers row by row and leaves the end of the last one until its next
// statement; every statement of the client has been read to its end, so
// what is left is only that end.
void discardLeft(PGconn* session)
{
    while (PGresult* left = PQgetResult(session))
        PQclear(left);
}

} // namespace

pg_conn* libpqSession(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    // QPSQL declares the type by its typedef; Qt may name it by the struct.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "PGconn*") != 0
            && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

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

pg_conn* Connection::idleSession()
{
    PGconn* session = libpqSession(database());
    if (!session)
        throw DatabaseError(connectionText("The connection %1 is not open.").arg(m_name));
    discardLeft(session);
    return session;
}

DatabaseError Connection::failure(const QString& message, const pg_result* result)
{
    // As QPSQL words a failed statement (QSqlError::databaseText, which
    // databaseError() reports): libpq's message with its error and detail
    // lines, then the SQLSTATE in parentheses when the server answered.
    QString text = message;
    // Without the server's call stack (CONTEXT, always last) and the text
    // of a statement that one of its functions ran (QUERY, before it): the
    // names of its functions, and a bound value's place, tell a person
    // nothing.
    for (const QLatin1String field :
        { QLatin1String("\nQUERY:  "), QLatin1String("\nCONTEXT:  ") }) {
        const qsizetype at = text.indexOf(field);
        if (at >= 0)
            text.truncate(at + 1);
    }
    QString code;
    if (result) {
        code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        text += u'(' + code + u')';
    }
    checkAfterFailure();
    return DatabaseError(text.trimmed(), code);
}

void Connection::passNotifications(pg_conn* session)
{
    // The driver hears of notifications when its socket has something to
    // read; those that libpq read with an answer wait in libpq's queue,
    // where the driver does not look until more arrives. They are handed on
    // as the driver hands on its own, from the event loop, so that no
    // listener runs in the middle of a statement.
    QSqlDriver* driver = database().driver();
    const QStringList channels = driver->subscribedToNotifications();
    while (PGnotify* notify = PQnotifies(session)) {
        const QString name = QString::fromUtf8(notify->relname);
        if (channels.contains(name)) {
            const QSqlDriver::NotificationSource source = notify->be_pid == PQbackendPID(session)
                ? QSqlDriver::SelfSource
                : QSqlDriver::OtherSource;
            const QVariant payload = QString::fromUtf8(notify->extra);
            QMetaObject::invokeMethod(
                driver,
                [driver, name, source, payload] {
                    emit driver->notification(name, source, payload);
                },
                Qt::QueuedConnection);
        }
        PQfreemem(notify);
    }
}

qint64 Connection::execute(const QString& sql, const QVariantList& values, const RowReader& eachRow)
{
    requireConnected();
    if (m_kind == Kind::PostgreSql) {
        // One round trip: the unnamed statement of the extended protocol,
        // parsed, bound and run in one go, the first run in a session as
        // well.
        const BoundStatement statement(sql, values);
        PGconn* session = idleSession();
        const Result result(statement.run(session));
        passNotifications(session);
        if (!result || !succeeded(result.get()))
            throw failure(QString::fromUtf8(PQerrorMessage(session)), result.get());
        if (eachRow) {
            const int rows = PQntuples(result.get());
            for (int row = 0; row < rows; ++row)
                eachRow(ResultRow(result.get(), row));
        }
        return QByteArray(PQcmdTuples(result.get())).toLongLong();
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
    // The statement is done with whatever happens to its rows' reader.
    struct Finish {
        QSqlQuery& query;
        ~Finish() { query.finish(); }
    } finish { query };
    if (!query.exec())
        throw failure(query.lastError());
    const qint64 changed = query.numRowsAffected();
    if (eachRow) {
        while (query.next())
            eachRow(ResultRow(query));
    }
    if (query.lastError().isValid())
        throw failure(query.lastError());
    return changed;
}

QList<QList<QVariantList>> Connection::executeTogether(const QList<Statement>& statements)
{
    requireConnected();
    if (m_kind != Kind::PostgreSql)
        throw DatabaseError(connectionText("Only the fleet database runs statements together."));
    std::vector<BoundStatement> bound;
    bound.reserve(statements.size());
    for (const Statement& statement : statements)
        bound.emplace_back(statement.sql, statement.values);
    PGconn* session = idleSession();
    if (PQenterPipelineMode(session) == 0)
        throw failure(QString::fromUtf8(PQerrorMessage(session)), nullptr);
    // Each statement with a synchronisation point of its own: its own
    // transaction, run whether the one before failed or not. All are sent
    // before the first answer is read.
    int sent = 0;
    for (const BoundStatement& statement : bound) {
        if (!statement.send(session) || PQpipelineSync(session) == 0)
            break;
        ++sent;
    }
    // Per statement its results, a null, then its synchronisation point.
    QList<QList<QVariantList>> answers;
    Result refusal;
    QString refusalText;
    bool ended = sent == int(bound.size());
    for (int i = 0; i < sent; ++i) {
        QList<QVariantList> rows;
        while (PGresult* raw = PQgetResult(session)) {
            Result result(raw);
            if (succeeded(result.get())) {
                for (int row = 0; row < PQntuples(raw); ++row) {
                    const ResultRow values(raw, row);
                    QVariantList list;
                    for (int column = 0; column < values.count(); ++column)
                        list << values.value(column);
                    rows << list;
                }
            } else if (!refusal) {
                refusalText = QString::fromUtf8(PQresultErrorMessage(raw));
                refusal = std::move(result);
            }
        }
        answers << rows;
        const Result sync(PQgetResult(session));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
            ended = false;
            break;
        }
    }
    if (!ended || PQexitPipelineMode(session) == 0) {
        // A session whose answers ended early (it broke) is not used again:
        // the next statement opens another.
        const QString message = refusal ? refusalText : QString::fromUtf8(PQerrorMessage(session));
        disconnect();
        m_lost = true;
        throw DatabaseError(message.trimmed());
    }
    passNotifications(session);
    if (refusal)
        throw failure(refusalText, refusal.get());
    return answers;
}

SentStatement::SentStatement(Connection& connection, const QString& sql, const QVariantList& values)
    : m_connection(connection)
{
    if (connection.kind() != Connection::Kind::PostgreSql) {
        connection.read(
            sql, values, [this](const ResultRow& row) { m_rows << row.value(0).toString(); });
        m_finished = true;
        return;
    }
    connection.requireConnected();
    const BoundStatement statement(sql, values);
    m_session = connection.idleSession();
    if (!statement.send(m_session)) {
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
            m_connection.passNotifications(m_session);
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
