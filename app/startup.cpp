#include "startup.h"

#include "base/usererror.h"
#include "data/datamoduleauto.h"
#include "data/settings.h"
#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QDir>

namespace kavrel::app {

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("kavrel"));
}

std::unique_ptr<data::DataModuleAuto> startDataModule(const QString& applicationDir,
    ui::Dialogs& dialogs, data::SecretStore* secretStore, QTextStream& errors)
{
    try {
        const auto settings = data::InstallationSettings::load(
            QDir(applicationDir).filePath(data::InstallationSettings::fileName()));
        auto module = std::make_unique<data::DataModuleAuto>(settings, applicationDir, secretStore);
        module->start();
        return module;
    } catch (const UserError& error) {
        errors << error.text() << Qt::endl;
        dialogs.error(error.text());
        return nullptr;
    }
}

} // namespace kavrel::app
