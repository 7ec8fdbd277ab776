/*
 * Builds the client's two connections, one to the fleet database and one to the local store, with
 * the datasets on them and the data sources on those datasets. The constructor wires masters to
 * details but opens nothing. start() connects to the fleet database, opens its datasets and goes
 * on to DataModuleCreate(), which opens the local store and reads the default user and password
 * from it. signIn() also leaves behind what a reopened session needs to sign in again. Failures to
 * connect or open leave here as UserError, worded for the person.
 */
#include "datamoduleauto.h"

#include "alertitems.h"

#include "error.h"
#include "field.h"
#include "fleettables.h"
#include "secretstore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

namespace kavrel::data {

namespace {

// Places each dataset at indexOf(kind), the same index recordSourcesOf() uses, so a kind finds its
// dataset and its source in the same slot. The datasets live on the heap: handing the array on
// moves only the pointers, and references to the datasets stay valid.
std::array<std::unique_ptr<Dataset>, recordKindCount> recordDatasetsOf(Connection& connection)
{
    std::array<std::unique_ptr<Dataset>, recordKindCount> datasets;
    for (const RecordKind kind : recordKinds) {
        datasets[indexOf(kind)] = std::make_unique<Dataset>(
            connection, recordKindDefinition(kind).table, tables::records(kind));
    }
    return datasets;
}

std::array<std::unique_ptr<DataSource>, recordKindCount> recordSourcesOf(
    const std::array<std::unique_ptr<Dataset>, recordKindCount>& datasets)
{
    std::array<std::unique_ptr<DataSource>, recordKindCount> sources;
    for (const RecordKind kind : recordKinds) {
        sources[indexOf(kind)] = std::make_unique<DataSource>(
            recordKindDefinition(kind).sourceName(), *datasets[indexOf(kind)]);
    }
    return sources;
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order written here.
// The connections must therefore be declared before the datasets, m_records before
// m_recordSources, and both before the members that take their value from records() or
// recordSource().
DataModuleAuto::DataModuleAuto(
    InstallationSettings settings, QString storeDir, SecretStore* secretStore, QObject* parent)
    : QObject(parent)
    , ZConnectionAuto(QStringLiteral("ZConnectionAuto"), Connection::Kind::PostgreSql)
    , ZConnectionConfig(QStringLiteral("ZConnectionConfig"), Connection::Kind::Sqlite)
    , m_records(recordDatasetsOf(ZConnectionAuto))
    , m_recordSources(recordSourcesOf(m_records))
    , zuser_table(
          ZConnectionAuto, QStringLiteral("zuser_table"), tables::user(), Dataset::Mode::Lookup)
    , zgroup_table(
          ZConnectionAuto, QStringLiteral("zgroup_table"), tables::group(), Dataset::Mode::Lookup)
    , zauto_table(ZConnectionAuto, QStringLiteral("zauto_table"), tables::vehicle())
    , inspection_table(records(RecordKind::Inspection))
    , vignette_table(records(RecordKind::Vignette))
    , insurance_table(records(RecordKind::Insurance))
    , casco_table(records(RecordKind::Casco))
    , accessory_table(records(RecordKind::Accessory))
    , zuser_table1(ZConnectionAuto, QStringLiteral("zuser_table1"),
          tables::user().withColumnType(QStringLiteral("data_register"), FieldType::Date))
    , ZTableConfig(ZConnectionConfig, QStringLiteral("ZTableConfig"), tables::config())
    , dgroup_table(QStringLiteral("dgroup_table"), zgroup_table)
    , duser_table(QStringLiteral("duser_table"), zuser_table)
    , dauto_table(QStringLiteral("dauto_table"), zauto_table)
    , dinspection_table(recordSource(RecordKind::Inspection))
    , dvignette_table(recordSource(RecordKind::Vignette))
    , dinsurance_table(recordSource(RecordKind::Insurance))
    , dcasco_table(recordSource(RecordKind::Casco))
    , daccessory_table(recordSource(RecordKind::Accessory))
    , duser_table1(QStringLiteral("duser_table1"), zuser_table1)
    , m_settings(std::move(settings))
    , m_storeDir(std::move(storeDir))
    , m_secretStore(secretStore)
{
    setObjectName(QStringLiteral("DataModuleAuto"));
    ZConnectionAuto.setDatabaseSettings(m_settings.database);
    // A connection starts with TableAccess::Statements, which a client's account cannot use on the
    // fleet database, so this has to be set before any dataset reads.
    ZConnectionAuto.setTableAccess(Connection::TableAccess::ServerFunctions);

    // Two levels of master and detail: the group row governs zauto_table and zuser_table1 through
    // id_group, and the vehicle row governs every record dataset through id_auto.
    const QString id = QStringLiteral("id_group");
    zauto_table.setMaster(&zgroup_table, id, id);
    zuser_table1.setMaster(&zgroup_table, id, id);
    const QString vehicle = QStringLiteral("id_auto");
    for (Dataset* records : recordDatasets())
        records->setMaster(&zauto_table, vehicle, vehicle);
}

DataModuleAuto::~DataModuleAuto()
{
    // Done in the destructor's body, while the connection still exists; the members are destroyed
    // only after it.
    signOut(ZConnectionAuto);
}

QList<Dataset*> DataModuleAuto::recordDatasets()
{
    QList<Dataset*> datasets;
    for (const auto& records : m_records)
        datasets << records.get();
    return datasets;
}

QList<Dataset*> DataModuleAuto::fleetDatasets()
{
    // Masters stand before their details, and openFleetDatasets() opens in list order:
    // zgroup_table before zauto_table, that one before the record datasets.
    return QList<Dataset*> { &zuser_table, &zgroup_table, &zauto_table } + recordDatasets()
        + QList<Dataset*> { &zuser_table1 };
}

// Datasets already open are skipped, so a repeated call costs nothing. If one fails to open, those
// opened before it stay open, and a later call takes up only what is still closed.
void DataModuleAuto::openFleetDatasets(const QList<Dataset*>& datasets)
{
    QList<Dataset*> closed;
    for (Dataset* dataset : datasets) {
        if (!dataset->isOpen())
            closed << dataset;
    }
    if (closed.isEmpty())
        return;
    const auto cannotOpen = [this](const QString& table, const QString& cause) {
        return UserError(
            tr("Cannot open the table %1 of the fleet database: %2").arg(table, cause));
    };
    // Every table and column in one round trip, before anything is read.
    std::optional<Dataset::MissingColumn> missing;
    try {
        missing = Dataset::findMissing(closed);
    } catch (const DatabaseError& error) {
        // The check covers all closed datasets at once and its error names none of them, so the
        // message carries the first one's table.
        throw cannotOpen(closed.first()->table().name, error.text());
    }
    if (missing) {
        // An empty column means that the table as a whole is missing or unreadable.
        throw cannotOpen(missing->table,
            missing->column.isEmpty()
                ? tr("the table does not exist or may not be read")
                : tr("the column %1 does not exist or may not be read").arg(missing->column));
    }
    for (Dataset* dataset : std::as_const(closed)) {
        try {
            dataset->open();
        } catch (const DatabaseError& error) {
            throw cannotOpen(dataset->table().name, error.text());
        }
    }
}

// Ends with zgroup_table on the group asked for, or cleared when there is no such group or the
// lookup fails, so that the previous group does not remain as if it had been found.
void DataModuleAuto::locateGroup(const QVariant& idGroup)
{
    const QString key = QStringLiteral("id_group");
    try {
        if (zgroup_table.locate(key, idGroup))
            return;
    } catch (...) {
        try {
            zgroup_table.clear();
        } catch (...) {
            // The lookup's own error is the one to report.
        }
        // The inner handler has ended by now, so this rethrows the lookup's error even if clear()
        // threw as well.
        throw;
    }
    zgroup_table.clear();
}

SignInResult DataModuleAuto::signIn(const QString& email, const QString& password)
{
    // Dropped first, so that a session reopened during this attempt is not signed in with the
    // previous account. A refused attempt leaves no setup.
    ZConnectionAuto.setSessionSetup({});
    const SignInResult result = data::signIn(ZConnectionAuto, email, password);
    if (result != SignInResult::SignedIn)
        return result;
    // Email and password are captured by value because the setup runs long after this call has
    // returned. Throwing on a refusal keeps the connection lost, so no statement runs on a session
    // that is not signed in.
    ZConnectionAuto.setSessionSetup([this, email, password] {
        if (data::signIn(ZConnectionAuto, email, password) != SignInResult::SignedIn)
            throw DatabaseError(
                tr("The fleet database no longer accepts the sign-in of %1.").arg(email));
    });
    return result;
}

void DataModuleAuto::start()
{
    try {
        ZConnectionAuto.connect();
    } catch (const DatabaseError& error) {
        throw UserError(tr("Cannot connect to the fleet database: %1").arg(error.text()));
    }
    openFleetDatasets(fleetDatasets());
    DataModuleCreate();
}

void DataModuleAuto::DataModuleCreate()
{
    const QString storePath = QDir(m_storeDir).filePath(ClientFiles::storeFileName());
    ZConnectionConfig.setDatabasePath(storePath);
    try {
        if (!ZConnectionConfig.isConnected())
            ZConnectionConfig.connect();
        if (!ZTableConfig.isOpen())
            ZTableConfig.open();
    } catch (const DatabaseError& error) {
        throw UserError(tr("Cannot open the local store %1: %2")
                            .arg(QDir::toNativeSeparators(storePath), error.text()));
    }
    ZTableConfig.first();

    DefaultUser = ZTableConfig.field(QStringLiteral("user"))->asString();
    DefaultPassword = ZTableConfig.field(QStringLiteral("password"))->asString();
    // The secret store is asked only when the local row names a user but holds no password;
    // m_secretStore may be null. Without a stored password DefaultPassword stays empty.
    if (DefaultPassword.isEmpty() && !DefaultUser.isEmpty() && m_secretStore)
        DefaultPassword = m_secretStore->readPassword(DefaultUser).value_or(QString());

    // After start() the connection and the datasets below are already open, and both steps do
    // nothing.
    if (!ZConnectionAuto.isConnected()) {
        try {
            ZConnectionAuto.connect();
        } catch (const DatabaseError& error) {
            throw UserError(tr("Cannot connect to the fleet database: %1").arg(error.text()));
        }
    }
    openFleetDatasets(
        QList<Dataset*> { &zuser_table, &zgroup_table, &zauto_table } + recordDatasets());
    for (Dataset* records : recordDatasets())
        records->last();
}

// Fills only the columns the table has, so it can be called for any dataset. The time is this
// computer's clock, and the user is DefaultUser, which DataModuleCreate() fills.
void DataModuleAuto::stamp(Dataset& dataset)
{
    if (dataset.table().columnIndex(QStringLiteral("guser")) >= 0)
        dataset.field(QStringLiteral("guser"))->setValue(DefaultUser);
    if (dataset.table().columnIndex(QStringLiteral("date_change")) >= 0)
        dataset.field(QStringLiteral("date_change"))->setValue(QDateTime::currentDateTime());
}

void DataModuleAuto::checkRecordToSave(const Dataset& dataset) const
{
    for (const RecordKind kind : recordKinds) {
        // Compared by address: only this module's own record datasets are checked, and any other
        // dataset passes. The lambda gives hasExpiryDate() the values of the row being saved.
        if (&dataset == &records(kind) && !hasExpiryDate(kind, [&dataset](const QString& column) {
                return dataset.field(column)->value();
            }))
            throw UserError(recordWithoutDateText(kind));
    }
}

} // namespace kavrel::data
