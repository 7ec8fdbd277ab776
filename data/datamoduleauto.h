#pragma once

#include "connection.h"
#include "dataset.h"
#include "datasource.h"
#include "recordkinds.h"
#include "serveraccounts.h"
#include "settings.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>

namespace kavrel::data {

class SecretStore;

// The one holder of the client's data for the whole run: the connections to
// the fleet database and the local store, the datasets every window binds to
// and their data sources. Has no window of its own and shows nothing: a
// failed start throws UserError and the application reports it.
//
// The group-bound datasets (zauto_table, zuser_table1 and through the
// vehicles the five record datasets) follow zgroup_table, which holds no row
// until the login locates the signed-in user's group. zuser_table and
// zgroup_table are lookups: they hold only the rows the login asked the
// server for, never another group's rows.
class DataModuleAuto : public QObject {
    Q_OBJECT

public:
    // storeDir: the folder of the local store "kavrel.db" (ClientFiles).
    // The secret store may be null: no remembered password is then read
    // from it.
    DataModuleAuto(InstallationSettings settings, QString storeDir, SecretStore* secretStore,
        QObject* parent = nullptr);
    ~DataModuleAuto() override;

    // Connects and opens everything; throws UserError naming the cause.
    void start();
    // The part of the start that follows building the module: the local
    // store, the remembered credentials and the record datasets' last rows.
    void DataModuleCreate();

    // Makes the group with this key the current group (zgroup_table's
    // current row), which the group-bound datasets follow. When there is no
    // such group, or the lookup fails (the error is thrown on), no group is
    // current and the group-bound datasets show no rows: never the rows of a
    // group current before (one just registered in the login window).
    void locateGroup(const QVariant& idGroup);

    // Signs the fleet database session in as this user (serveraccounts.h).
    // Signed in, the connection signs in again with the same credentials,
    // unseen, whenever it reopens a lost session; any other answer leaves
    // the session and the reopened ones signed in as nobody.
    SignInResult signIn(const QString& email, const QString& password);

    const InstallationSettings& settings() const { return m_settings; }
    SecretStore* secretStore() const { return m_secretStore; }
    // The expiry record dataset of a kind, and the data source the windows
    // bind to it.
    Dataset& records(RecordKind kind) const { return *m_records[indexOf(kind)]; }
    DataSource& recordSource(RecordKind kind) const { return *m_recordSources[indexOf(kind)]; }
    // The expiry record datasets, in the kinds' order.
    QList<Dataset*> recordDatasets();
    // Every dataset on the fleet database, in the order they are opened.
    QList<Dataset*> fleetDatasets();

    Connection ZConnectionAuto;
    Connection ZConnectionConfig;

private:
    // One dataset and one data source per kind of expiry record, made from
    // the kinds' table; declared before the names below that refer to them.
    std::array<std::unique_ptr<Dataset>, recordKindCount> m_records;
    std::array<std::unique_ptr<DataSource>, recordKindCount> m_recordSources;

public:
    Dataset zuser_table;
    Dataset zgroup_table;
    Dataset zauto_table;
    // The record datasets under their names (records(kind)).
    Dataset& inspection_table;
    Dataset& vignette_table;
    Dataset& insurance_table;
    Dataset& casco_table;
    Dataset& accessory_table;
    Dataset zuser_table1;
    Dataset ZTableConfig;

    DataSource dgroup_table;
    DataSource duser_table;
    DataSource dauto_table;
    DataSource& dinspection_table;
    DataSource& dvignette_table;
    DataSource& dinsurance_table;
    DataSource& dcasco_table;
    DataSource& daccessory_table;
    DataSource duser_table1;

    // What a save writes into a pending row besides the person's values,
    // as every command that saves writes it: the signed-in user (guser)
    // and, on a record, the moment of the change (date_change).
    void stamp(Dataset& dataset);
    // Refuses (UserError) a pending record that a save must not store: one
    // with none of its expiry dates (recordWithoutDateText). Any other
    // dataset passes.
    void checkRecordToSave(const Dataset& dataset) const;

    // The current user's address and password, in memory only.
    QString DefaultUser;
    QString DefaultPassword;

private:
    // Opens those of these datasets that are closed, after one statement
    // checked their tables and columns; throws UserError naming the table.
    void openFleetDatasets(const QList<Dataset*>& datasets);

    InstallationSettings m_settings;
    QString m_storeDir;
    SecretStore* m_secretStore;
};

} // namespace kavrel::data
