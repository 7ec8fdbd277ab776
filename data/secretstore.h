#pragma once

#include <QString>

#include <optional>

namespace kavrel::data {

// The desktop's per-user secret store, where the last signed-in user's
// password is filed under the address. A store that cannot be reached is no
// error: reading then gives nothing.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QString> readPassword(const QString& account) = 0;
    // Throws UserError when the store refuses the secret.
    virtual void writePassword(const QString& account, const QString& password) = 0;
};

} // namespace kavrel::data
