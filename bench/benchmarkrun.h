#pragma once

#include "measurement.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kavrel::bench {

// The figures of a whole run: every session's (session and report
// session), by configuration key and delay, and all of them in the order
// they ran.
struct RunFigures {
    QHash<QString, QHash<int, QList<QJsonObject>>> sessions;
    QHash<QString, QHash<int, QList<QJsonObject>>> reports;
    // The import sessions, by delay.
    QHash<int, QList<QJsonObject>> imports;
    QJsonArray raw;
};

// The whole benchmark: runs the client's sessions (Session, each in a
// process of its own) on the small and the large database, with and without
// the delaying relay, repeated and interleaved so that a passing load on
// the machine touches every configuration alike; then writes the medians
// and the ratios large/small as results.md and every session's raw figures
// as results.json.
class BenchmarkRun {
public:
    struct Options {
        QString host;
        quint16 port = 0;
        QString user;
        QString password;
        QString smallDatabase;
        QString largeDatabase;
        QString smallUser; // the one group of the small database; a group of ordinary size in the
                           // large one
        QString largeUser; // the large group, in the large database
        QString loginPassword;
        QString serverLog;
        int iterations = 7;
        int reportIterations = 3;
        // Added to every round trip in the delayed runs, besides the run
        // without delay; each above 0.
        QList<int> delaysMs { 20, 80 };
        int vehicleChanges = 6;
        // Vehicles imported from a CSV file in a session of their own per
        // delay, into the small database's group; 0: none.
        int importRows = 5000;
        QString outDir;
        QString describe;
        bool smoke = false;
    };

    explicit BenchmarkRun(Options options);
    // Returns the exit status: 0 when every session ran.
    int run();

private:
    struct Configuration {
        QString key; // "small", "largeSmallGroup", "largeLargeGroup"
        QString database;
        QString user;
    };
    // The four configurations: the small and the large database, each with
    // a group of ordinary size and the large group.
    QList<Configuration> configurations() const;
    // Every session and report session, interleaved; throws UserError
    // when one fails.
    void runSessions(RunFigures& figures);
    QJsonObject runSession(const Configuration& configuration, int delayMs, bool report,
        int vehicleChanges, int importRows = 0);
    // The bcrypt checks' medians by cost; false when a check failed.
    bool measurePasswordChecks(QJsonObject& bcrypt) const;
    // What results.json says of the machine.
    static QJsonObject machine(const QString& loadBefore);
    // Writes a file of the results folder; throws UserError.
    void writeResult(const QString& name, const QByteArray& content) const;
    QString writeSettings(const QString& dir, const QString& database, quint16 port) const;

    Options m_options;
};

} // namespace kavrel::bench
