#pragma once

#include "data/settings.h"
#include "mailserverprocess.h"

#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace kavrel::test {

// One way for the delivery of an e-mail to fail, set up on a copy of
// the test's mail settings, with its own server instance where it needs one:
//   "server down"           nothing listens on the port
//   "no STARTTLS"           a server that offers no STARTTLS
//   "certificate untrusted" the test server, without the CA file setting
//   "credentials refused"   the test server, with a wrong password
//   "LOGIN not offered"     a server that offers AUTH PLAIN only
//   "recipient refused"     the test server refuses the recipient's domain
//   "silent server"         a server that accepts and then says nothing
class FailingDelivery {
public:
    FailingDelivery(const QString& mode, QMap<QString, QString>& mail);

    static QStringList modes();

    // The domain the recipient's address must have for this failure.
    QString domain() const;
    // A piece of the error text the mail library gives for it.
    QString expectedError() const;
    // The time-out of the settings, for the silent server.
    std::chrono::seconds timeout() const { return m_timeout; }

private:
    QString m_mode;
    std::unique_ptr<MailServerProcess> m_server;
    std::chrono::seconds m_timeout { 0 };
};

// A failing delivery that lives as long as the fixture it is set up for:
// derive a fixture from it ahead of test::ModuleFixture (or a main-window
// fixture) and give the fixture settings(mode) as its settings change.
struct WithFailingDelivery {
    // The change of the installation settings: delivery failing in that mode
    // (none when empty), or with no mail settings at all.
    std::function<void(data::InstallationSettings&)> settings(
        const QString& mode, bool mailSettings = true)
    {
        return [this, mode, mailSettings](data::InstallationSettings& settings) {
            if (!mailSettings)
                settings.mail.clear();
            if (!mode.isEmpty())
                failure = std::make_unique<FailingDelivery>(mode, settings.mail);
        };
    }

    std::unique_ptr<FailingDelivery> failure;
};

} // namespace kavrel::test
