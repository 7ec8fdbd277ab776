/*
 * Keeps a Python mail server running as a child process for as long as the object lives. The
 * constructor lets the server choose its port, then blocks until the line "ready PORT" arrives on
 * standard output and takes the port from it. Trouble on the way is logged and thrown as
 * std::runtime_error by fail().
 */
#include "mailserverprocess.h"

#include <QDir>
#include <QTcpServer>

#include <stdexcept>

namespace kavrel::test {

namespace {

[[noreturn]] void fail(const QString& text)
{
    qCritical("%s", qPrintable(text));
    throw std::runtime_error(text.toStdString());
}

QString environment(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        fail(QStringLiteral("%1 is not set: run the tests through scripts/test.sh")
                 .arg(QString::fromLatin1(name)));
    return value;
}

} // namespace

MailServerProcess::MailServerProcess(const QStringList& options)
{
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments(
        QStringList { environment("KAVREL_TEST_SMTP_SERVER"), QStringLiteral("--port"),
            QStringLiteral("0"), QStringLiteral("--until-stdin-closes") }
        + options);
    // Error output goes straight to the test's own; standard output stays readable here, since it
    // carries the ready line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        fail(QStringLiteral("the mail server did not start: ") + m_process.errorString());
    // The server prints its ready line once it listens: no guessing with sleeps.
    QByteArray output;
    // The line may arrive in pieces, so they are gathered up to the line break. The 15 seconds
    // apply to each wait, not to the whole loop.
    while (!output.contains('\n')) {
        if (!m_process.waitForReadyRead(15000))
            fail(
                QStringLiteral("the mail server gave no ready line: ") + QString::fromUtf8(output));
        output += m_process.readAllStandardOutput();
    }
    const QList<QByteArray> words = output.left(output.indexOf('\n')).split(' ');
    bool ok = false;
    // A missing second word reads as empty and leaves ok false.
    m_port = words.value(1).toInt(&ok);
    if (words.value(0) != "ready" || !ok)
        fail(QStringLiteral("unexpected line from the mail server: ") + QString::fromUtf8(output));
}

MailServerProcess::~MailServerProcess()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

int MailServerProcess::freePort()
{
    // Port 0 makes the system choose; the probe's destructor stops the listening on return.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fail(QStringLiteral("no free port: ") + probe.errorString());
    return probe.serverPort();
}

QString MailServerProcess::tlsFile(const QString& name)
{
    return QDir(environment("KAVREL_TEST_SMTP_TLS")).filePath(name);
}

} // namespace kavrel::test
