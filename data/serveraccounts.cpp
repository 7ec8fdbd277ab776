#include "serveraccounts.h"

#include "connection.h"
#include "error.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSqlDriver>
#include <QSqlError>
#include <QTimer>

namespace kavrel::data {

namespace {

// The one value a function call answers.
QVariant call(Connection& connection, const QString& sql, const QVariantList& values)
{
    QVariant answer;
    connection.read(sql, values, [&answer](const ResultRow& row) { answer = row.value(0); });
    return answer;
}

} // namespace

SignInResult signIn(Connection& connection, const QString& email, const QString& password)
{
    // The server may answer 'pending': it only counted the attempt, in a
    // transaction of its own, and checks the password when called again in
    // a later one. Both calls go in one round trip, each its own
    // transaction. The second reaches the function only when the first
    // answered 'pending' (the session keeps the first answer), so that a
    // final first answer is not followed by another counted attempt.
    const QList<QList<QVariantList>> answers = connection.executeTogether({
        { QStringLiteral("SELECT set_config('kavrel.sign_in_answer', "
                         "coalesce(kavrel.sign_in(?, ?), ''), false)"),
            { email, password } },
        { QStringLiteral("SELECT CASE WHEN current_setting('kavrel.sign_in_answer', true) = "
                         "'pending' THEN kavrel.sign_in(?, ?) END"),
            { email, password } },
    });
    const auto answerOf = [&answers](int statement) {
        const QList<QVariantList> rows = answers.value(statement);
        return rows.isEmpty() ? QString() : rows.first().value(0).toString();
    };
    QString answer = answerOf(0);
    if (answer == QLatin1String("pending"))
        answer = answerOf(1);
    if (answer == QLatin1String("signed-in"))
        return SignInResult::SignedIn;
    if (answer == QLatin1String("unknown"))
        return SignInResult::UnknownAddress;
    return SignInResult::WrongPassword;
}

void signOut(Connection& connection) noexcept
{
    if (connection.kind() != Connection::Kind::PostgreSql || connection.isLost()
        || !connection.isConnected())
        return;
    try {
        call(connection, QStringLiteral("SELECT kavrel.sign_out()"), {});
    } catch (...) {
        // A session that no longer answers carries nothing on: the server
        // ends its binding with it.
    }
}

bool userEmailExists(Connection& connection, const QString& email)
{
    return call(connection, QStringLiteral("SELECT kavrel.email_exists(?)"), { email }).toBool();
}

namespace {

const QString doneChannel = QStringLiteral("kavrel_account_mail_done");

// The request a function answered; the finished requests are announced on
// doneChannel, to which the session listens from before the request on.
std::optional<qint64> request(Connection& connection, const QString& sql, const QString& email)
{
    connection.ensureOpen();
    QSqlDriver* driver = connection.database().driver();
    if (!driver->subscribedToNotifications().contains(doneChannel)
        && !driver->subscribeToNotification(doneChannel))
        throw databaseError(driver->lastError());
    const QVariant answer = call(connection, sql, { email });
    if (answer.isNull())
        return std::nullopt;
    return answer.toLongLong();
}

} // namespace

std::optional<qint64> requestRegistration(Connection& connection, const QString& email)
{
    return request(connection, QStringLiteral("SELECT kavrel.register(?)"), email);
}

std::optional<qint64> requestRecovery(Connection& connection, const QString& email)
{
    return request(connection, QStringLiteral("SELECT kavrel.recover(?)"), email);
}

AccountMailOutcome awaitAccountMail(
    Connection& connection, qint64 request, std::chrono::milliseconds timeout)
{
    bool serviceRuns = false;
    const auto outcome = [&]() -> std::optional<AccountMailOutcome> {
        QVariant answer;
        connection.read(QStringLiteral("SELECT kavrel.account_mail_outcome(?), "
                                       "kavrel.alert_service_running()"),
            { request }, [&](const ResultRow& row) {
                answer = row.value(0);
                serviceRuns = row.value(1).toBool();
            });
        if (answer.isNull())
            return std::nullopt;
        if (answer.toString() == QLatin1String("sent"))
            return AccountMailOutcome { AccountMailOutcome::State::Sent, {} };
        return AccountMailOutcome { AccountMailOutcome::State::Failed, answer.toString() };
    };
    if (const std::optional<AccountMailOutcome> known = outcome())
        return *known;
    // No service to wait for: the e-mail goes out once one runs.
    if (!serviceRuns)
        return {};

    // Any session may send a notification on the channel, naming any
    // handle: one is only a reason to ask again, and the wait goes on until
    // the outcome is there or the time is up.
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        const QMetaObject::Connection done = QObject::connect(connection.database().driver(),
            qOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>(
                &QSqlDriver::notification),
            &loop,
            [&loop, request](
                const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                if (name == doneChannel && payload.toString() == QString::number(request))
                    loop.quit();
            });
        timer.start(std::chrono::milliseconds(deadline.remainingTime()));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        QObject::disconnect(done);
        if (const std::optional<AccountMailOutcome> known = outcome())
            return *known;
    }
    return {};
}

} // namespace kavrel::data
