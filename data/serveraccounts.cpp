#include "serveraccounts.h"

#include "connection.h"

#include <QSqlQuery>

namespace kavrel::data {

namespace {

// The one value a function call answers.
QVariant call(Connection& connection, const QString& sql, const QVariantList& values)
{
    QVariant answer;
    connection.read(sql, values, [&answer](const QSqlQuery& query) { answer = query.value(0); });
    return answer;
}

} // namespace

SignInResult signIn(Connection& connection, const QString& email, const QString& password)
{
    const QString answer
        = call(connection, QStringLiteral("SELECT kavrel.sign_in(?, ?)"), { email, password })
              .toString();
    if (answer == QLatin1String("signed-in"))
        return SignInResult::SignedIn;
    if (answer == QLatin1String("unknown"))
        return SignInResult::UnknownAddress;
    return SignInResult::WrongPassword;
}

bool userEmailExists(Connection& connection, const QString& email)
{
    return call(connection, QStringLiteral("SELECT kavrel.email_exists(?)"), { email }).toBool();
}

bool registerAccount(Connection& connection, const QString& email, const QString& passwordHash)
{
    return call(connection, QStringLiteral("SELECT kavrel.register(?, ?)"), { email, passwordHash })
        .toBool();
}

std::optional<QString> recoverPassword(
    Connection& connection, const QString& email, const QString& passwordHash)
{
    const QVariant token = call(
        connection, QStringLiteral("SELECT kavrel.recover(?, ?)::text"), { email, passwordHash });
    if (token.isNull())
        return std::nullopt;
    return token.toString();
}

void undoRecovery(Connection& connection, const QString& token)
{
    call(connection, QStringLiteral("SELECT kavrel.undo_recovery(?::uuid)"), { token });
}

void endRecovery(Connection& connection, const QString& token)
{
    call(connection, QStringLiteral("SELECT kavrel.end_recovery(?::uuid)"), { token });
}

} // namespace kavrel::data
