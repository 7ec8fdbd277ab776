#pragma once

#include "alertsettings.h"

#include <QObject>
#include <QTimer>

#include <atomic>

class QTextStream;

namespace kavrel::data {
class AlertStore;
}

namespace kavrel::alerts {

class AccountMailPass;
class AlertPass;

// The alert service while it stays running: a pass at the start, then one
// every interval, and one shortly after a change woke it (the schema's
// triggers, NOTIFY kavrel_alerts). A client's request of an account e-mail
// (NOTIFY kavrel_account_mail) is sent at once, and every pass sends the
// requests still waiting first. A probe every ProbeSeconds notices a
// lost database (and tells the clients that the service runs); the
// connection is opened anew, listens again, and a pass follows, for the
// changes it may have missed. Passes never overlap: each
// runs to its end (or to the stop flag) before the next event is taken.
class AlertService : public QObject {
    Q_OBJECT
public:
    AlertService(data::AlertStore& store, AlertPass& pass, AccountMailPass& accountMail,
        const AlertSettings& settings, const std::atomic_bool& stop, QTextStream& log,
        QObject* parent = nullptr);

    // A dry run changes nothing: the account e-mails wait.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }

    // Listens, runs the first pass and starts the timers.
    void start();

private:
    void runPass();
    // Sends the waiting account e-mails.
    void runAccountMail();
    void probe();
    // Tells the clients that the service runs (data::AlertStore).
    void reportAlive();
    void wake();

    data::AlertStore& m_store;
    AlertPass& m_pass;
    AccountMailPass& m_accountMail;
    const std::atomic_bool& m_stop;
    QTextStream& m_log;
    QTimer m_interval;
    QTimer m_wakeDelay;
    QTimer m_probe;
    bool m_listening = false;
    bool m_dryRun = false;
    // The last pass or probe failed: the next good probe runs a pass.
    bool m_behind = false;
};

} // namespace kavrel::alerts
