/*
 * Runs the desktop client: answers the version and help options, starts the data module, then
 * shows the main window and enters the event loop. The window holds references to the data module,
 * dialogs and desktop services, so these are declared before it and destroyed after it.
 */
#include "accounts/keychainsecretstore.h"
#include "app/desktopservices.h"
#include "app/formkavrel.h"
#include "app/startup.h"
#include "data/datamoduleauto.h"
#include "ui/qtdialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Windows scale to the screen's pixel density, fractional factors included.
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    kavrel::app::nameApplication();
    // --version and --help; any other argument is left alone, as it always was.
    QCommandLineParser arguments;
    arguments.setApplicationDescription(
        QStringLiteral("The desktop client of Kavrel Alerts, the vehicle fleet's expiry alerts."));
    arguments.addHelpOption();
    arguments.addVersionOption();
    // parse() returns false on an unknown option, where process() would end the program; the start
    // then goes on.
    if (arguments.parse(QApplication::arguments())) {
        if (arguments.isSet(QStringLiteral("version")))
            arguments.showVersion();
        if (arguments.isSet(QStringLiteral("help")))
            arguments.showHelp();
    }

    kavrel::ui::QtDialogs dialogs;
    kavrel::accounts::KeychainSecretStore secretStore;
    QTextStream errors(stderr);
    auto dataModule = kavrel::app::startDataModule(
        QApplication::applicationDirPath(), dialogs, &secretStore, errors);
    if (!dataModule)
        return 1;

    kavrel::app::QtDesktopServices desktop;
    kavrel::app::FormKavrel mainWindow(*dataModule, dialogs, desktop);
    dialogs.setParent(&mainWindow);
    // With a 1920x1040 area at the origin and an 800x600 window, (959,519) minus (399,299) moves
    // it to (560,220).
    mainWindow.move(mainWindow.screen()->availableGeometry().center() - mainWindow.rect().center());
    mainWindow.show();
    return QApplication::exec();
}
