/*
 * Moves the vehicle list out to a CSV file and in from one. Both actions bring the vehicle dataset
 * to stored rows before asking for a file, and end without a message when no file is chosen. The
 * export collects the latest records and writes the file in one go. The import turns the file into
 * a plan, has it confirmed, passes it to the writer and reads the dataset again afterwards.
 */
#include "vehicletransfer.h"

#include "importwindows.h"

#include "accounts/superusergate.h"
#include "data/csvtext.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "data/fleettransfer.h"
#include "data/latestrecords.h"
#include "ui/dialogs.h"

#include <QCoreApplication>

namespace kavrel::records {

namespace {

QString tr(const char* text, int n = -1)
{
    return QCoreApplication::translate("kavrel::records::vehicletransfer", text, nullptr, n);
}

// Writes and reads the end of every pending row's story first, as a
// report does: the file holds stored rows only.
data::Dataset& settledVehicles(data::DataModuleAuto& dataModule)
{
    data::Dataset& vehicles = dataModule.zauto_table;
    if (!vehicles.isOpen())
        vehicles.open();
    vehicles.checkBrowseMode();
    return vehicles;
}

} // namespace

void acExportAutoExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs)
{
    data::Dataset& vehicles = settledVehicles(dataModule);
    const QString chosen
        = dialogs.saveFileName(QStringLiteral("vehicles.csv"), data::csvFileFilter());
    if (chosen.isEmpty())
        return;
    QList<const data::Dataset*> records;
    for (const data::Dataset* dataset : dataModule.recordDatasets())
        records << dataset;
    const data::LatestRecords latest = data::LatestRecords::read(
        records, vehicles, dataModule.zgroup_table.field(QStringLiteral("id_group"))->value());
    data::writeCsvFile(data::csvFileName(chosen), data::vehiclesCsv(vehicles, records, latest));
}

void acImportAutoExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ImportWindows& windows)
{
    if (!accounts::superuserGate(dataModule, dialogs))
        return;
    data::Dataset& vehicles = settledVehicles(dataModule);
    const QString path = windows.openFileName(data::csvFileFilter());
    if (path.isEmpty())
        return;
    const data::VehicleImport plan
        = data::planVehicleImport(data::readCsvFile(path), dataModule.ZConnectionAuto);
    // The plan is shown even when it has no rows, because confirm is evaluated first. Such a plan
    // ends here, before any writing starts.
    if (!windows.confirm(plan) || plan.rows.isEmpty())
        return;

    // Ties writingEnded to the end of the scope, so the windows also hear of it when
    // writeVehicleImport throws.
    struct Writing {
        ImportWindows& windows;
        explicit Writing(ImportWindows& w, int total)
            : windows(w)
        {
            windows.writingStarted(total);
        }
        ~Writing() { windows.writingEnded(); }
    };
    // Lives outside the block so that the guard is gone, and writingEnded called, before a dialog
    // below reports the result.
    bool stored = false;
    {
        const Writing writing(windows, int(plan.rows.size()));
        stored = data::writeVehicleImport(plan, dataModule.ZConnectionAuto,
            dataModule.zgroup_table.field(QStringLiteral("id_group"))->value(),
            dataModule.DefaultUser, [&windows](int written, int total) {
                return windows.writingProgressed(written, total);
            });
    }
    if (!stored) {
        dialogs.message(tr("The import was cancelled: no vehicle was added."));
        return;
    }
    // The rows were written through the connection, not through this dataset, so it has to read
    // them before it can show them.
    vehicles.refresh();
    dialogs.information(tr("%n vehicle(s) added.", int(plan.rows.size())));
}

} // namespace kavrel::records
