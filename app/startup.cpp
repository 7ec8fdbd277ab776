/*
 * Names the application and brings up the data module from the installation's settings. Locating,
 * loading and starting share one try block, so a UserError from any of them ends in the same
 * report and a null result; other exceptions pass to the caller.
 */
#include "startup.h"

#include "base/usererror.h"
#include "data/datamoduleauto.h"
#include "data/settings.h"
#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace kavrel::app {

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("kavrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVREL_VERSION));
    // The desktop file of an installation (packaging/), by which the
    // desktop finds the application's name and icon for its windows.
    QGuiApplication::setDesktopFileName(QStringLiteral(KAVREL_APP_ID));
}

std::unique_ptr<data::DataModuleAuto> startDataModule(const QString& applicationDir,
    ui::Dialogs& dialogs, data::SecretStore* secretStore, QTextStream& errors)
{
    try {
        const auto files = data::ClientFiles::locate(applicationDir);
        if (files.settingsFile.isEmpty())
            throw UserError(files.missingSettingsText());
        const auto settings = data::InstallationSettings::load(files.settingsFile);
        auto module = std::make_unique<data::DataModuleAuto>(settings, files.storeDir, secretStore);
        // If this throws, the unique_ptr destroys the module before the handler below runs.
        module->start();
        return module;
    } catch (const UserError& error) {
        // Qt::endl flushes, so the cause is written out before the box opens.
        errors << error.text() << Qt::endl;
        dialogs.error(error.text());
        return nullptr;
    }
}

} // namespace kavrel::app
