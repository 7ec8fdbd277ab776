// kavrel-demo-person: the client of build/bin with a scripted person in front
// of it, for checking the demo installation (scripts/check-demo.sh). It
// starts exactly as the `kavrel` program does, from the settings beside the
// executable, and then acts in the login window:
//
//   kavrel-demo-person register ADDRESS            registers ADDRESS
//   kavrel-demo-person sign-in ADDRESS PASSWORD    signs in, waits for the main window
//   kavrel-demo-person alert ADDRESS PASSWORD       signs in, adds a vehicle whose
//                                                   inspection falls due now, and waits
//                                                   for the alert e-mail to ADDRESS in
//                                                   the folder KAVREL_DEMO_MAIL_DIR
//
// Every box the client shows is printed on standard output. Exits 0 when the
// action ended as a person would expect, 1 when it did not, 2 on bad use.

#include "accounts/formlogin.h"
#include "accounts/keychainsecretstore.h"
#include "app/formkavrel.h"
#include "app/startup.h"
#include "data/datamoduleauto.h"
#include "support/recordingdesktop.h"
#include "ui/dbdatetimepicker.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace kavrel;

namespace {

// The person's eyes: every box is printed and kept.
class PrintingDialogs : public ui::Dialogs {
public:
    void message(const QString& text) override { show(QStringLiteral("message"), text); }
    void information(const QString& text) override { show(QStringLiteral("information"), text); }
    void error(const QString& text) override { show(QStringLiteral("error"), text); }
    QString saveFileName(const QString&, const QString&) override { return {}; }
    QString openFileName(const QString&) override { return {}; }

    QStringList informations;
    QStringList errors;

private:
    void show(const QString& kind, const QString& text)
    {
        std::printf("demo-person: %s box: %s\n", qPrintable(kind), qPrintable(text));
        std::fflush(stdout);
        if (kind == QLatin1String("information"))
            informations << text;
        else if (kind == QLatin1String("error"))
            errors << text;
    }
};

template <typename T> T* in(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("demo-person: no control %s", name);
    return found;
}

int usage()
{
    std::fprintf(stderr,
        "usage: kavrel-demo-person register ADDRESS\n"
        "       kavrel-demo-person sign-in ADDRESS PASSWORD\n"
        "       kavrel-demo-person alert ADDRESS PASSWORD\n");
    return 2;
}

// The alert e-mail to address among the messages in folder, if one came.
QString alertMailTo(const QString& folder, const QString& address)
{
    const QStringList names = QDir(folder).entryList({ QStringLiteral("*.eml") }, QDir::Files);
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray message = file.readAll();
        if (message.contains("expire") && message.contains(address.toUtf8()))
            return file.fileName();
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::nameApplication();
    const QStringList args = QApplication::arguments().mid(1);
    const bool registering = args.size() == 2 && args[0] == QLatin1String("register");
    const bool alerting = args.size() == 3 && args[0] == QLatin1String("alert");
    const bool signingIn = (args.size() == 3 && args[0] == QLatin1String("sign-in")) || alerting;
    if (!registering && !signingIn)
        return usage();
    const QString address = args[1];

    PrintingDialogs dialogs;
    accounts::KeychainSecretStore secretStore;
    QTextStream errors(stderr);
    auto dataModule
        = app::startDataModule(QApplication::applicationDirPath(), dialogs, &secretStore, errors);
    if (!dataModule)
        return 1;
    std::printf("demo-person: the client started against its database\n");

    test::RecordingDesktop desktop;
    app::FormKavrel mainWindow(*dataModule, dialogs, desktop);
    bool terminated = false;
    mainWindow.setTerminate([&] {
        terminated = true;
        QApplication::exit(registering && dialogs.errors.isEmpty() ? 0 : 1);
    });
    mainWindow.show();

    // The person acts once the login window is up, and for sign-in waits for
    // the main window to be populated; all within a bounded time.
    bool acted = false;
    bool entered = false;
    QDeadlineTimer deadline(60'000);
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "demo-person: %s\n",
                entered     ? "no alert e-mail came in time"
                    : acted ? "the main window did not come up in time"
                            : "the login window did not appear in time");
            QApplication::exit(1);
            return;
        }
        auto* login = qobject_cast<accounts::FormLogin*>(QApplication::activeModalWidget());
        if (!acted) {
            if (!login)
                return;
            acted = true;
            std::printf("demo-person: the login window is shown\n");
            std::fflush(stdout);
            if (registering) {
                login->pages()->setCurrentIndex(1);
                login->registerEmail()->setText(address);
                QTest::mouseClick(login->registerButton(), Qt::LeftButton);
                // Leaving the login window ends the program.
                login->reject();
            } else {
                login->pages()->setCurrentIndex(0);
                login->loginEmail()->setText(address);
                login->loginPassword()->setText(args[2]);
                QTest::mouseClick(login->loginButton(), Qt::LeftButton);
            }
            return;
        }
        if (signingIn && !login && !terminated && !entered) {
            const QString title = mainWindow.windowTitle();
            std::printf("demo-person: main window \"%s\"\n", qPrintable(title));
            std::fflush(stdout);
            const bool ok
                = title == QStringLiteral("Kavrel Alerts ") + address && dialogs.errors.isEmpty();
            if (!ok || !alerting) {
                QApplication::exit(ok ? 0 : 1);
                return;
            }
            // A vehicle, and its inspection that expires in five days with a
            // notice ten days before: due at once.
            entered = true;
            mainWindow.action(QStringLiteral("acAddAuto"))->trigger();
            QTest::keyClicks(in<QLineEdit>(mainWindow, "DBEdit1"), QStringLiteral("DEMO 1"));
            mainWindow.action(QStringLiteral("acChangeAuto"))->trigger();
            in<QTabWidget>(mainWindow, "PageControl1")
                ->setCurrentWidget(in<QWidget>(mainWindow, "VehicleInspection"));
            mainWindow.action(QStringLiteral("acAddInspection"))->trigger();
            in<ui::DBDateTimePicker>(mainWindow, "DBDateTimePicker3")
                ->setDate(QDate::currentDate().addDays(5));
            QTest::keyClicks(in<QLineEdit>(mainWindow, "DBEdit6"), QStringLiteral("10"));
            mainWindow.action(QStringLiteral("acModifyInspection"))->trigger();
            if (!dialogs.errors.isEmpty()) {
                QApplication::exit(1);
                return;
            }
            std::printf("demo-person: added vehicle DEMO 1 with an inspection due now\n");
            std::fflush(stdout);
            deadline.setRemainingTime(60'000);
            return;
        }
        if (entered) {
            const QString mail = alertMailTo(qEnvironmentVariable("KAVREL_DEMO_MAIL_DIR"), address);
            if (!mail.isEmpty()) {
                std::printf("demo-person: the alert e-mail came: %s (%lld ms after saving)\n",
                    qPrintable(mail), 60'000 - deadline.remainingTime());
                QApplication::exit(0);
            }
        }
    });
    person.start(20);
    const int status = QApplication::exec();
    if (registering
        && dialogs.informations
            != QStringList { QStringLiteral("I sent an email to your address with your password") })
        return 1;
    return status;
}
