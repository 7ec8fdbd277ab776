/*
 * Makes the delivery of e-mail fail in one chosen way by changing a map of mail settings and, for
 * some modes, starting a separate server. The constructor does the set-up, and the other methods
 * tell a test which recipient domain to use, what error text to look for and how long a time-out
 * lasts. The extra server belongs to the object, so the object must live until the delivery has
 * been tried.
 */
#include "failingdelivery.h"

#include <stdexcept>

namespace kavrel::test {

// These names are compared letter by letter in the constructor and in expectedError, so a new mode
// needs a branch in both.
QStringList FailingDelivery::modes()
{
    return { QStringLiteral("server down"), QStringLiteral("no STARTTLS"),
        QStringLiteral("certificate untrusted"), QStringLiteral("credentials refused"),
        QStringLiteral("LOGIN not offered"), QStringLiteral("recipient refused"),
        QStringLiteral("silent server") };
}

FailingDelivery::FailingDelivery(const QString& mode, QMap<QString, QString>& mail)
    : m_mode(mode)
{
    // Replaces the port in the caller's map; the other server settings stay as they were.
    const auto port
        = [&](int number) { mail.insert(QStringLiteral("IdSMTP1Port"), QString::number(number)); };
    if (mode == QLatin1String("server down")) {
        port(MailServerProcess::freePort());
    } else if (mode == QLatin1String("no STARTTLS")) {
        m_server = std::make_unique<MailServerProcess>(QStringList { QStringLiteral("--no-tls"),
            QStringLiteral("--messages"), qEnvironmentVariable("KAVREL_TEST_MAIL_DIR") });
        port(m_server->port());
    } else if (mode == QLatin1String("certificate untrusted")) {
        // Without the CA file the client has nothing that vouches for the test server's
        // certificate, so the TLS handshake fails.
        mail.remove(QStringLiteral("IdSMTP1CAFile"));
    } else if (mode == QLatin1String("credentials refused")) {
        // One added character makes any password wrong: "abc" becomes "abcx".
        mail.insert(QStringLiteral("IdSMTP1Password"),
            mail.value(QStringLiteral("IdSMTP1Password")) + u'x');
    } else if (mode == QLatin1String("LOGIN not offered")) {
        m_server = std::make_unique<MailServerProcess>(QStringList { QStringLiteral("--plain-only"),
            QStringLiteral("--cert"), MailServerProcess::tlsFile(QStringLiteral("server.crt")),
            QStringLiteral("--key"), MailServerProcess::tlsFile(QStringLiteral("server.key")),
            QStringLiteral("--messages"), qEnvironmentVariable("KAVREL_TEST_MAIL_DIR") });
        port(m_server->port());
    } else if (mode == QLatin1String("recipient refused")) {
        // The test server refuses every recipient of this domain.
    } else if (mode == QLatin1String("silent server")) {
        m_server = std::make_unique<MailServerProcess>(QStringList { QStringLiteral("--silent") });
        port(m_server->port());
        // The shortest time-out the settings take: every such test waits it out.
        mail.insert(QStringLiteral("IdSMTP1Timeout"), QStringLiteral("1"));
    } else {
        throw std::invalid_argument("unknown failure mode");
    }
    // Read after the branches, so the silent server's "1" gives 1 second; a map without the
    // setting gives 60.
    m_timeout = std::chrono::seconds(
        mail.value(QStringLiteral("IdSMTP1Timeout"), QStringLiteral("60")).toInt());
}

QString FailingDelivery::domain() const
{
    // Only a refused recipient needs the special domain; in the other modes the failure does not
    // depend on the address.
    return m_mode == QLatin1String("recipient refused") ? QStringLiteral("refused.example")
                                                        : QStringLiteral("fleet.example");
}

QString FailingDelivery::expectedError() const
{
    // The texts libcurl gives for each failure.
    if (m_mode == QLatin1String("server down"))
        return QStringLiteral("Couldn't connect to server");
    if (m_mode == QLatin1String("no STARTTLS"))
        return QStringLiteral("STARTTLS not supported.");
    if (m_mode == QLatin1String("certificate untrusted"))
        return QStringLiteral("SSL certificate problem");
    if (m_mode == QLatin1String("credentials refused"))
        return QStringLiteral("Login denied");
    // Told apart from refused credentials, which libcurl reports alike.
    if (m_mode == QLatin1String("LOGIN not offered"))
        return QStringLiteral("does not offer LOGIN authentication (it offers PLAIN)");
    if (m_mode == QLatin1String("recipient refused"))
        return QStringLiteral("RCPT failed: 550");
    // Only "silent server" gets this far, since the constructor throws on unknown names.
    return QStringLiteral("timed out");
}

} // namespace kavrel::test
