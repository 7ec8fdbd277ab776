#pragma once

#include <QString>
#include <QTextStream>

#include <memory>

namespace kavrel::data {
class DataModuleAuto;
class SecretStore;
} // namespace kavrel::data

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::app {

// Names the application, right after the application object is made. The
// windows carry the application's title in their own captions; it is not
// Qt's application display name, which xcb would append to every title.
void nameApplication();

// Reads the installation settings (the first found of those beside
// applicationDir, the user's and the system's: data::ClientFiles) and starts
// the data module on them and the local store that goes with them. On any failure the cause is
// shown in the error box and written to the error stream, and the result is null: the program then
// ends before any window appears.
std::unique_ptr<data::DataModuleAuto> startDataModule(const QString& applicationDir,
    ui::Dialogs& dialogs, data::SecretStore* secretStore, QTextStream& errors);

} // namespace kavrel::app
