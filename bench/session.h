#pragma once

#include "benchdialogs.h"
#include "measurement.h"
#include "serverlog.h"

#include "app/desktopservices.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::bench {

class DelayRelay;
class SessionWindow;

// One measured run of the client, in a process of its own started by
// BenchmarkRun: the start-up path of the kavrel program (the data module,
// the main window shown, its first activation opening the login window),
// then the sign-in typed into the login window, changes of the current
// vehicle made in the vehicle grid, and optionally the main report built
// and written as PDF. Prints one line "KAVREL-BENCH {json}" with the
// figures; a failure ends the process with a non-zero status.
class Session : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString settingsDir; // kavrel.ini and kavrel.db, as beside the executable
        qint64 spawnedAtNs = 0; // steady clock when the parent started this process
        QString email;
        QString password;
        int vehicleChanges = 0;
        QString reportPdf; // empty: no report
        // Vehicles imported from a CSV file through the vehicle grid's
        // import, after the login; 0: none (at most 999,999). Their
        // registration numbers start with "I" and the process id.
        int importRows = 0;
        QString importFile; // where the file is written first
        int subsetPages = 250; // the PDF of the report's first pages, written first
        QString serverLog;
        // With a delay: a relay on relayPort in front of the server.
        int delayMs = 0;
        quint16 relayPort = 0;
        QString serverHost;
        quint16 serverPort = 0;
    };

    explicit Session(Options options);
    ~Session() override;

    // Runs the session in the running QApplication; returns the exit status.
    int run();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Mark {
        qint64 log = 0;
        qint64 roundTrips = 0;
        qint64 ns = 0; // steady clock
    };
    Mark mark() const;
    Measurement measure(const Mark& from) const;
    static qint64 now();

    void loginShown(QWidget* login);
    void signedIn();
    void afterSignIn();
    void changeVehicles();
    void writeReport();
    void importVehicles();
    void finish(int status);

    Options m_options;
    ServerLog m_log;
    Mark m_startMark;
    BenchDialogs m_dialogs;
    app::QtDesktopServices m_desktop;
    std::unique_ptr<DelayRelay> m_relay;
    std::unique_ptr<data::DataModuleAuto> m_module;
    std::unique_ptr<SessionWindow> m_window;
    bool m_loginSeen = false;
    Mark m_loginMark;
    QJsonObject m_result;
};

} // namespace kavrel::bench
