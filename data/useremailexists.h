#pragma once

#include <QString>

namespace kavrel::data {

class Dataset;

// Whether any row of the users dataset's table, whatever its group, holds
// exactly this address (case-sensitive, whole value). Asks the server through
// that dataset's connection (a kept statement) and reads back one yes or no:
// no user row comes into the client and no dataset moves, so the signed-in
// user's row stays current. Throws DatabaseError with the server's message.
bool userEmailExists(Dataset& users, const QString& email);

} // namespace kavrel::data
