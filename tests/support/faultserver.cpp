/*
 * Runs the cluster script named in the environment through bash and waits up to a minute; a
 * timeout or non-zero exit fails the running test, with the script's error output as the message
 * for a bad exit.
 */
#include "faultserver.h"

#include <QProcess>
#include <QTest>

namespace kavrel::test {

void faultServer(const char* command)
{
    const QString script = qEnvironmentVariable("KAVREL_TEST_CLUSTER_SCRIPT");
    const QString folder = qEnvironmentVariable("KAVREL_TEST_FAULT_CLUSTER");
    const QString port = qEnvironmentVariable("KAVREL_TEST_FAULT_PORT");
    QVERIFY2(
        !script.isEmpty() && !folder.isEmpty(), "run through scripts/test.sh: no fault server");
    QStringList arguments { script, QString::fromLatin1(command), folder };
    // Stopping needs the folder alone.
    if (qstrcmp(command, "start") == 0)
        arguments << port;
    QProcess process;
    process.start(QStringLiteral("bash"), arguments);
    QVERIFY(process.waitForFinished(60'000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
}

} // namespace kavrel::test
