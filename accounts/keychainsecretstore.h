#pragma once

#include "data/secretstore.h"

#include <chrono>

namespace kavrel::accounts {

// The desktop's per-user secret store through QtKeychain: the Secret Service
// on Linux, the Credential Manager on Windows, the Keychain on macOS. Reading
// from a store that is missing, locked or does not answer within the read's
// wait finds nothing. A write waits for the store's answer however long its
// prompt asks the person first, without holding up the event loop, and
// reports a refusal (a UserError saying what the store said) only when the
// store refused, so that the person learns the password was not remembered.
// The store's jobs run one after the other: a read waits for the writes
// started before it.
class KeychainSecretStore : public data::SecretStore {
public:
    explicit KeychainSecretStore(std::chrono::milliseconds readWait = std::chrono::seconds(3));

    std::optional<QString> readPassword(const QString& account) override;
    void writePassword(const QString& account, const QString& password, const QObject* context,
        Answer answered) override;

    static QString service() { return QStringLiteral("Kavrel Alerts"); }

private:
    std::chrono::milliseconds m_readWait;
};

} // namespace kavrel::accounts
