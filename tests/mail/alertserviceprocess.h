#pragma once

#include "failingdelivery.h"
#include "support/testdatabase.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kavrel::test {

// The alert service's program, beside the test programs.
QString alertdProgram();

// A settings file of the alert service for a test database: its own
// account, the database's bcrypt cost, the test mail server (changed by
// mail, such as by a FailingDelivery), and [alerts].
class AlertServiceSettings {
public:
    explicit AlertServiceSettings(const TestDatabase& db, const QMap<QString, QString>& alerts = {},
        const std::function<void(QMap<QString, QString>&)>& mail = {});
    QString path() const { return m_dir.filePath(QStringLiteral("kavrel-alertd.ini")); }
    const QMap<QString, QString>& mail() const { return m_mail; }

private:
    QTemporaryDir m_dir;
    QMap<QString, QString> m_mail;
};

// What one run of the program came to.
struct AlertServiceRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// One run with --once (and more), waited for.
AlertServiceRun runAlertServiceOnce(
    const AlertServiceSettings& settings, const QStringList& more = {});

// The running service, its standard error gathered as it comes; killed when
// the object goes, unless it ended before.
class RunningAlertService {
public:
    explicit RunningAlertService(const AlertServiceSettings& settings);
    ~RunningAlertService();
    RunningAlertService(const RunningAlertService&) = delete;
    RunningAlertService& operator=(const RunningAlertService&) = delete;

    QProcess& process() { return m_process; }
    const QString& err() const { return m_err; }
    // Waits, at most timeout, for text in the service's standard error.
    bool waitForLog(const QString& text, int timeout = 20'000);

private:
    QProcess m_process;
    QString m_err;
};

// A test database with its own running alert service, for the commands
// whose e-mail the service sends (registration, recovery): the settings
// and the service live as long as the object. With a failure mode, every
// delivery of the service fails that way (FailingDelivery). Made once the
// service's first pass ended: the clients then know that it runs.
class AlertServiceFor {
public:
    explicit AlertServiceFor(const TestDatabase& db, const QString& failureMode = {});
    RunningAlertService& service() { return m_service; }
    // The failure set up; none without a failure mode.
    const FailingDelivery* failure() const { return m_failure.get(); }

private:
    std::unique_ptr<FailingDelivery> m_failure;
    AlertServiceSettings m_settings;
    RunningAlertService m_service;
};

} // namespace kavrel::test
