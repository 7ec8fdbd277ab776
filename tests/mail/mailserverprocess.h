#pragma once

#include <QProcess>
#include <QStringList>

namespace kavrel::test {

// An extra instance of the test mail server (scripts/mail-server.py, named
// by KAVREL_TEST_SMTP_SERVER) for one test: started with the options given,
// on a free port it reports itself, and stopped when the object goes.
class MailServerProcess {
public:
    // Starts the server and waits for its "ready PORT" line; fails loudly
    // (throws) when it does not come.
    explicit MailServerProcess(const QStringList& options);
    ~MailServerProcess();
    MailServerProcess(const MailServerProcess&) = delete;
    MailServerProcess& operator=(const MailServerProcess&) = delete;

    int port() const { return m_port; }

    // A port on 127.0.0.1 where nothing listens (just released by us).
    static int freePort();
    // The test server's TLS folder (KAVREL_TEST_SMTP_TLS): ca.crt, server.crt, server.key.
    static QString tlsFile(const QString& name);

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace kavrel::test
