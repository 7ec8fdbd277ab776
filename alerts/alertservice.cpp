/*
 * Decides when passes run, from three timers and the database's notifications, handled one after
 * another by the event loop. The interval and the wake delay lead straight to runPass(), while a
 * probe does so only when m_behind says that earlier work failed. UserErrors are caught and logged
 * here, so the service outlives a lost database.
 */
#include "alertservice.h"

#include "accountmailpass.h"
#include "alertpass.h"

#include "base/usererror.h"
#include "data/alertstore.h"
#include "data/connection.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTextStream>

namespace kavrel::alerts {

// The settings are read only here; the other references are kept and must outlive the service.
AlertService::AlertService(data::AlertStore& store, AlertPass& pass, AccountMailPass& accountMail,
    const AlertSettings& settings, const std::atomic_bool& stop, QTextStream& log, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_pass(pass)
    , m_accountMail(accountMail)
    , m_stop(stop)
    , m_log(log)
{
    m_interval.setInterval(settings.interval);
    m_wakeDelay.setSingleShot(true);
    m_wakeDelay.setInterval(settings.wakeDelay);
    m_probe.setInterval(settings.probe);
    connect(&m_interval, &QTimer::timeout, this, &AlertService::runPass);
    connect(&m_wakeDelay, &QTimer::timeout, this, &AlertService::runPass);
    connect(&m_probe, &QTimer::timeout, this, &AlertService::probe);
    // The same driver serves every session the connection opens anew.
    connect(m_store.connection().database().driver(),
        qOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>(
            &QSqlDriver::notification),
        this, [this](const QString& name) {
            // The stop flag is tested here for the account e-mails because runAccountMail() does
            // not test it; wake() ends in runPass(), which does.
            if (name == data::AlertStore::wakeChannel())
                wake();
            else if (name == data::AlertStore::accountMailChannel() && !m_stop.load())
                runAccountMail();
        });
}

void AlertService::start()
{
    // The timers run before the first pass, so if that pass fails, a later probe can make up for
    // it.
    m_interval.start();
    m_probe.start();
    runPass();
}

// A running delay is not restarted, so steady changes cannot put the pass off: with 2 seconds,
// changes at 0, 1 and 1.9 give one pass at 2.
void AlertService::wake()
{
    // A burst of changes makes one pass.
    if (!m_wakeDelay.isActive())
        m_wakeDelay.start();
}

void AlertService::runPass()
{
    if (m_stop.load())
        return;
    // This pass covers the change that began the delay.
    m_wakeDelay.stop();
    try {
        if (!m_listening) {
            m_store.listen();
            // Set only once listen() has returned, so a failure is tried again by the next pass.
            m_listening = true;
        }
        reportAlive();
        if (!m_dryRun)
            m_accountMail.run(&m_stop);
        const PassSummary summary = m_pass.run(&m_stop);
        m_log << summary.text() << "\n" << Qt::flush;
        // Failed groups do not throw, so the connection is asked: a relay failure alone waits for
        // the next ordinary pass, a lost database for the next good probe.
        m_behind = summary.failed > 0 && m_store.connection().isLost();
    } catch (const UserError& error) {
        m_log << "pass failed: " << error.text() << "\n" << Qt::flush;
        m_behind = true;
    }
}

void AlertService::runAccountMail()
{
    if (m_dryRun)
        return;
    try {
        m_accountMail.run(&m_stop);
    } catch (const UserError& error) {
        m_log << "account e-mails failed: " << error.text() << "\n" << Qt::flush;
        m_behind = true;
    }
}

void AlertService::reportAlive()
{
    // Said again at the next probe; a late probe or two are no gap.
    const auto seconds
        = std::chrono::duration_cast<std::chrono::seconds>(m_probe.intervalAsDuration());
    // A probe every 30 seconds reports 90.
    m_store.reportAlive(int(3 * seconds.count()));
}

void AlertService::probe()
{
    if (m_stop.load())
        return;
    try {
        // Opens the connection anew when it was lost; the session then
        // listens again (data::AlertStore).
        reportAlive();
    } catch (const UserError& error) {
        // Only the first failure in a row is logged.
        if (!m_behind)
            m_log << "database unreachable: " << error.text() << "\n" << Qt::flush;
        m_behind = true;
        return;
    }
    if (m_behind) {
        m_log << "database reachable again\n" << Qt::flush;
        // m_behind is left to runPass(), which clears it only if the pass gets through.
        runPass();
    }
}

} // namespace kavrel::alerts
