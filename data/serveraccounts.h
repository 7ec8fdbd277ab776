#pragma once

#include <QString>

#include <optional>

namespace kavrel::data {

class Connection;

// The account functions of the fleet database (data/schema/4-access.sql):
// what a client session may call before it is signed in. Each takes bound
// values and answers no more than a window shows: no user row and no
// password hash ever comes into the client. Each throws DatabaseError with
// the server's message.

enum class SignInResult { SignedIn, UnknownAddress, WrongPassword };

// Checks the address and the password in the server and, when they match,
// binds this server session to the user and the user's group: from then on
// the session sees and changes that group's rows only. WrongPassword also
// when the server refuses the address for a while after many wrong
// passwords. Any other answer leaves the session bound to nobody.
SignInResult signIn(Connection& connection, const QString& email, const QString& password);

// Whether any account, whatever its group, has exactly this address
// (case-sensitive, whole value).
bool userEmailExists(Connection& connection, const QString& email);

// A new group with its first user, a superuser, holding the password hash;
// false when the address has an account already.
bool registerAccount(Connection& connection, const QString& email, const QString& passwordHash);

// The recovery: stores the new password hash for the address. Answers a
// token for undoRecovery, or nothing when the address has no account.
std::optional<QString> recoverPassword(
    Connection& connection, const QString& email, const QString& passwordHash);
// Puts back the password the recovery replaced, as long as the recovered
// one is still stored.
void undoRecovery(Connection& connection, const QString& token);
// The recovery's e-mail went out: its token is dropped.
void endRecovery(Connection& connection, const QString& token);

} // namespace kavrel::data
