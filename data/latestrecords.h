#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace kavrel::data {

class Dataset;

// The newest record of each kind per vehicle: for every vehicle of a group,
// the newest row (the highest key) of each expiry record table, which the
// main report prints beside the vehicle it walks.
//
// Reading it costs one query for all the record tables, whatever the number
// of vehicles, and moves no dataset: the report walks the vehicles by index
// and looks their records up here instead of letting the linked datasets
// re-read their rows for every vehicle. The query is one round trip.
class LatestRecords {
public:
    // Reads the newest row of each vehicle of the group in the tables of the
    // given record datasets (linked to the vehicles by id_auto), with the
    // datasets' column types, through the vehicles dataset's connection (the
    // record datasets must share it). The vehicles are the rows of the
    // vehicles dataset's table whose id_group equals group, as stored now; a
    // null group reads nothing. Throws DatabaseError with the server's
    // message.
    static LatestRecords read(
        const QList<const Dataset*>& recordDatasets, Dataset& vehicles, const QVariant& group);

    // The newest row that vehicle has in the table of dataset, its values in
    // the order of the dataset's columns; null when it has none.
    const QList<QVariant>* row(const Dataset& dataset, qint64 vehicle) const;

private:
    QHash<const Dataset*, QHash<qint64, QList<QVariant>>> m_rows;
};

} // namespace kavrel::data
