#pragma once

#include <QString>

namespace kavrel::data {

class Connection;

// Whether any row of user_table, whatever its group, holds exactly this
// address (case-sensitive, whole value). Asks the server and reads back one
// yes or no: no user row comes into the client and no dataset moves, so the
// signed-in user's row stays the current row of zuser_table. Throws
// DatabaseError with the server's message.
bool userEmailExists(Connection& connection, const QString& email);

} // namespace kavrel::data
