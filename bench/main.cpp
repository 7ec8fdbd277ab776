// kavrel-bench: measures the client on a large and a small fleet database.
//
//   kavrel-bench run OPTIONS        the whole benchmark (bench/run.sh starts it)
//   kavrel-bench session OPTIONS    one measured session (started by "run")
//   kavrel-bench hash-password --cost N   reads a password on standard input
//                                   and prints its bcrypt hash
//
// See BENCHMARKS.md.

#include "benchmarkrun.h"
#include "session.h"

#include "accounts/passwordhash.h"
#include "app/startup.h"
#include "base/usererror.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <optional>

using namespace kavrel;

namespace {

// "--name value" pairs after the command; a flag ("--smoke") has no value.
std::optional<QHash<QString, QString>> options(
    const QStringList& arguments, const QStringList& flags)
{
    QHash<QString, QString> result;
    // Index 0 is the program and 1 the command. "run --host db --smoke" gives host = "db" and
    // smoke = "1".
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString& name = arguments.at(i);
        if (!name.startsWith(QStringLiteral("--")))
            return std::nullopt;
        // Flags are listed with their dashes, but every name is stored without them, so look-ups
        // leave the dashes out.
        if (flags.contains(name)) {
            result.insert(name.mid(2), QStringLiteral("1"));
            continue;
        }
        // A last name without a value makes the whole command line unusable, not just this option.
        if (i + 1 >= arguments.size())
            return std::nullopt;
        // The increment steps over the value, so a value may itself begin with "--". Of a name
        // given twice, the last value stays, since insert() replaces.
        result.insert(name.mid(2), arguments.at(++i));
    }
    return result;
}

QString readLine(FILE* stream)
{
    // The text stream reads ahead into a buffer of its own, so a second call on the same stream
    // could miss lines. Each command therefore calls this once at most. At the end of input the
    // result is a null string.
    QTextStream in(stream);
    return in.readLine();
}

QString fileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Cannot read %1").arg(path));
    // Trimming keeps the newline at the end of a password file out of the password; blanks at
    // either end go as well.
    return QString::fromUtf8(file.readAll()).trimmed();
}

int usage()
{
    std::fprintf(
        stderr, "usage: kavrel-bench run|session|hash-password OPTIONS (see bench/run.sh)\n");
    // Status 2 stands for a wrong command line, while 1 is what run() and hashPassword() return
    // after a UserError.
    return 2;
}

int session(int argc, char* argv[])
{
    // As app/main.cpp sets it up.
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // The rounding policy has to be set before this object exists; Qt does not apply it
    // afterwards.
    QApplication application(argc, argv);
    app::nameApplication();
    // No flags are declared here, so each option of a session needs a value.
    const auto given = options(QApplication::arguments(), {});
    if (!given)
        return usage();
    bench::Session::Options o;
    o.settingsDir = given->value(QStringLiteral("settings-dir"));
    o.spawnedAtNs = given->value(QStringLiteral("spawned-at")).toLongLong();
    o.email = given->value(QStringLiteral("email"));
    // The password comes on standard input and so does not show in the process's argument list. It
    // is one line, without its line end.
    o.password = readLine(stdin);
    o.vehicleChanges = given->value(QStringLiteral("vehicle-changes"), QStringLiteral("0")).toInt();
    o.reportPdf = given->value(QStringLiteral("report"));
    o.importRows = given->value(QStringLiteral("import-rows"), QStringLiteral("0")).toInt();
    o.importFile = given->value(QStringLiteral("import-file"));
    o.serverLog = given->value(QStringLiteral("server-log"));
    o.delayMs = given->value(QStringLiteral("delay-ms"), QStringLiteral("0")).toInt();
    o.relayPort = quint16(given->value(QStringLiteral("relay-port"), QStringLiteral("0")).toUInt());
    o.serverHost = given->value(QStringLiteral("server-host"));
    o.serverPort
        = quint16(given->value(QStringLiteral("server-port"), QStringLiteral("0")).toUInt());
    // These four have no usable default. A spawned-at that is missing or not a number becomes 0
    // and is refused too; the other options may be left out.
    if (o.settingsDir.isEmpty() || o.email.isEmpty() || o.spawnedAtNs == 0 || o.serverLog.isEmpty())
        return usage();
    bench::Session session(o);
    return session.run();
}

int run(int argc, char* argv[])
{
    // The sessions run in processes of their own, so this one needs no windows and a core
    // application is enough.
    QCoreApplication application(argc, argv);
    const auto given = options(QCoreApplication::arguments(), { QStringLiteral("--smoke") });
    if (!given)
        return usage();
    try {
        bench::BenchmarkRun::Options o;
        o.host = given->value(QStringLiteral("host"));
        o.port = quint16(given->value(QStringLiteral("port")).toUInt());
        o.user = given->value(QStringLiteral("user"));
        // fileText() throws when the file cannot be read, which is why the options are filled in
        // inside the try block.
        o.password = fileText(given->value(QStringLiteral("password-file")));
        o.smallDatabase = given->value(QStringLiteral("small-database"));
        o.largeDatabase = given->value(QStringLiteral("large-database"));
        o.smallUser = given->value(QStringLiteral("small-user"));
        o.largeUser = given->value(QStringLiteral("large-user"));
        o.loginPassword = fileText(given->value(QStringLiteral("login-password-file")));
        o.serverLog = given->value(QStringLiteral("server-log"));
        o.iterations = given->value(QStringLiteral("iterations"), QStringLiteral("7")).toInt();
        o.reportIterations
            = given->value(QStringLiteral("report-iterations"), QStringLiteral("3")).toInt();
        // Options starts with delays of its own; without this the ones given would be added to
        // them. "--delay-ms 5,50" leaves exactly 5 and 50, and an empty value leaves no delayed
        // runs.
        o.delaysMs.clear();
        const QStringList delays = given->value(QStringLiteral("delay-ms"), QStringLiteral("20,80"))
                                       .split(u',', Qt::SkipEmptyParts);
        for (const QString& delay : delays) {
            // toInt() gives 0 for text that is not a number, so "abc", "0" and "-5" all end here.
            // The run without delay is made anyway and is not listed.
            if (delay.toInt() <= 0)
                return usage();
            o.delaysMs << delay.toInt();
        }
        o.vehicleChanges
            = given->value(QStringLiteral("vehicle-changes"), QStringLiteral("6")).toInt();
        o.importRows = given->value(QStringLiteral("import-rows"), QStringLiteral("5000")).toInt();
        o.outDir = given->value(QStringLiteral("out"));
        o.describe = given->value(QStringLiteral("describe"));
        o.smoke = given->contains(QStringLiteral("smoke"));
        // A port that is missing or not a number has become 0, and iterations that are not a
        // number likewise, so both are caught here before any session starts.
        if (o.host.isEmpty() || o.port == 0 || o.smallDatabase.isEmpty()
            || o.largeDatabase.isEmpty() || o.outDir.isEmpty() || o.serverLog.isEmpty()
            || o.iterations < 1)
            return usage();
        return bench::BenchmarkRun(o).run();
    } catch (const UserError& error) {
        std::fprintf(stderr, "kavrel-bench: %s\n", error.what());
        return 1;
    }
}

int hashPassword(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const auto given = options(QCoreApplication::arguments(), {});
    if (!given)
        return usage();
    try {
        // The cost is 12 unless given. Text that is not a number is passed on as 0.
        const QString hash = accounts::hashPassword(
            readLine(stdin), given->value(QStringLiteral("cost"), QStringLiteral("12")).toInt());
        // Only the hash goes to standard output, and errors go to standard error, so a script can
        // capture the output as it is.
        std::printf("%s\n", qPrintable(hash));
        return 0;
    } catch (const UserError& error) {
        std::fprintf(stderr, "kavrel-bench: %s\n", error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // The command is read straight from argv because no application object exists yet: each
    // command creates the kind it needs. Without a command the array is empty, matches none of the
    // names and leads to usage().
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "session")
        return session(argc, argv);
    if (command == "run")
        return run(argc, argv);
    if (command == "hash-password")
        return hashPassword(argc, argv);
    return usage();
}
