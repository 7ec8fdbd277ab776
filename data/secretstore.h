#pragma once

#include "base/usererror.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace kavrel::data {

// The desktop's per-user secret store, where the last signed-in user's
// password is filed under the address. A store that cannot be reached is no
// error: reading then gives nothing.
class SecretStore {
public:
    // The store's answer to a write: why it refused the secret, or nothing
    // when the secret is filed.
    using Answer = std::function<void(const std::optional<UserError>& refusal)>;

    virtual ~SecretStore() = default;
    virtual std::optional<QString> readPassword(const QString& account) = 0;
    // Files the password under the account. The store may take its time: its
    // own prompt may first ask the person for a new keyring's password or to
    // unlock one. So the call returns at once, and `answered` runs on this
    // thread's event loop when the store answered, whenever that is; never
    // once `context` is destroyed.
    virtual void writePassword(
        const QString& account, const QString& password, const QObject* context, Answer answered)
        = 0;
};

} // namespace kavrel::data
