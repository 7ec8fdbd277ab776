#pragma once

#include <QString>

namespace kavrel::accounts {

// The password column of user_table holds one of two forms: the hashed form,
// a bcrypt hash in its standard 60-character text (version, cost, salt and
// hash), which is all this system ever writes; or the plain form, the
// password text itself, left by older rows until their next successful login.

// The bcrypt cost factor of every hash this system writes (about a quarter of
// a second per hash on a current desktop).
inline constexpr int defaultBcryptCost = 12;

// Whether stored is a well-formed bcrypt text: "$2a$", "$2b$" or "$2y$", a
// two-digit cost from 04 to 31, "$", then 22 salt and 31 hash characters of
// bcrypt's alphabet "./A-Za-z0-9". Any other value is the plain form.
bool isHashedForm(const QString& stored);

// A new bcrypt hash ("$2b$") of password at the given cost (4 to 31), salted
// with random bytes from the operating system. Throws UserError when the
// password cannot be hashed: a cost out of range, a null character in the
// password, a password longer than the hashing library takes, or a failure of
// the library itself. The error text never holds the password.
QString hashPassword(const QString& password, int cost = defaultBcryptCost);

// Whether typed is the password that stored keeps: verified by bcrypt when
// stored is in the hashed form, otherwise by exact, case-sensitive equality.
// A typed password the hashing library cannot take (one holding a null
// character, or too long) matches no hash. An empty stored value (a NULL
// password) matches nothing, not even an empty typed password.
bool passwordMatches(const QString& typed, const QString& stored);

} // namespace kavrel::accounts
