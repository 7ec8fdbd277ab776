#pragma once

#include "data/secretstore.h"

#include <chrono>

namespace kavrel::accounts {

// The desktop's per-user secret store through QtKeychain: the Secret Service
// on Linux, the Credential Manager on Windows, the Keychain on macOS. Reading
// from a store that is missing, locked or does not answer within the wait
// finds nothing; writing to one throws UserError saying what happened, so
// that the person learns the password was not remembered.
class KeychainSecretStore : public data::SecretStore {
public:
    explicit KeychainSecretStore(std::chrono::milliseconds wait = std::chrono::seconds(3));

    std::optional<QString> readPassword(const QString& account) override;
    void writePassword(const QString& account, const QString& password) override;

    static QString service() { return QStringLiteral("Kavrel Alerts"); }

private:
    std::chrono::milliseconds m_wait;
};

} // namespace kavrel::accounts
