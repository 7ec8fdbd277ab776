#pragma once

#include <QString>

#include <chrono>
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
// Ends the session's sign-in, if the session is open and answers: what a
// client does before it closes, so that a pooled server session carries no
// sign-in on to its next client. Never throws.
void signOut(Connection& connection) noexcept;

// Whether any account, whatever its group, has exactly this address
// (case-sensitive, whole value).
bool userEmailExists(Connection& connection, const QString& email);

// The account e-mails (a registration's first password, a recovery's new
// one) are made and sent by the alert service, never by a client: whoever
// runs a client learns no password of another address. A request answers
// its key, for awaitAccountMail.

// A new group with its first user, a superuser, who has no password until
// the service mailed one; nothing when the address has an account already.
std::optional<qint64> requestRegistration(Connection& connection, const QString& email);

// Asks for a new password for the address; the stored one stays until the
// new one went out. Nothing when the address has no account.
std::optional<qint64> requestRecovery(Connection& connection, const QString& email);

struct AccountMailOutcome {
    enum class State { Sent, Failed, Waiting };
    State state = State::Waiting;
    QString error; // Failed: why the e-mail could not go out
};

// Waits, at most timeout, for the service to send the e-mail of request (a
// request of this session), and answers what became of it: Waiting when the
// service did not finish in time, or at once when no service runs (it sends
// the e-mail once it runs). Processes no user input while it waits.
AccountMailOutcome awaitAccountMail(
    Connection& connection, qint64 request, std::chrono::milliseconds timeout);

} // namespace kavrel::data
