/*
 * Runs the alert service program as a child process against a test database, either once to its
 * end or in the background while a test works. The settings are written to a file in a temporary
 * folder and handed over by path, so the settings object must outlive the process. AlertServiceFor
 * joins the two and finishes its construction when the first "pass: " appears in standard error.
 */
#include "alertserviceprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <stdexcept>

namespace kavrel::test {

QString alertdProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kavrel-alertd"));
}

AlertServiceSettings::AlertServiceSettings(const TestDatabase& db,
    const QMap<QString, QString>& alerts, const std::function<void(QMap<QString, QString>&)>& mail)
{
    data::InstallationSettings settings = TestDatabase::serverSettings();
    settings.database = db.alertServiceSettings();
    settings.bcryptCost = db.settings().bcryptCost;
    settings.alerts = alerts;
    if (mail)
        mail(settings.mail);
    m_mail = settings.mail;
    settings.save(path());
}

AlertServiceRun runAlertServiceOnce(const AlertServiceSettings& settings, const QStringList& more)
{
    QProcess process;
    process.start(alertdProgram(),
        QStringList { QStringLiteral("--settings"), settings.path(), QStringLiteral("--once") }
            + more);
    AlertServiceRun run;
    // A run that takes over 60 seconds is killed and waited for again, so that its exit status is
    // settled; it then counts as crashed and gives -1.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

RunningAlertService::RunningAlertService(const AlertServiceSettings& settings)
{
    m_process.setReadChannel(QProcess::StandardError);
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
        [this] { m_err += QString::fromUtf8(m_process.readAllStandardError()); });
    m_process.start(alertdProgram(), { QStringLiteral("--settings"), settings.path() });
}

bool RunningAlertService::waitForLog(const QString& text, int timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!m_err.contains(text)) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        // The time left can reach 0 after the check above, so at least 1 ms is asked for. The
        // connected handler may already have taken the output; the read below then adds nothing.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_err += QString::fromUtf8(m_process.readAllStandardError());
    }
    return true;
}

RunningAlertService::~RunningAlertService()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// The lambda fills m_failure while m_settings is being built, so m_failure must be declared first.
// The service is declared last and so is killed before its settings file goes.
AlertServiceFor::AlertServiceFor(const TestDatabase& db, const QString& failureMode)
    : m_settings(db, {},
        [this, &failureMode](QMap<QString, QString>& mail) {
            if (!failureMode.isEmpty())
                m_failure = std::make_unique<FailingDelivery>(failureMode, mail);
        })
    , m_service(m_settings)
{
    if (!m_service.waitForLog(QStringLiteral("pass: ")))
        throw std::runtime_error(
            "the alert service did not start: " + m_service.err().toStdString());
}

} // namespace kavrel::test
