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
// Reading it costs one statement for all the record tables, whatever the
// number of vehicles, and moves no dataset: the report walks the vehicles by
// index and looks their records up here instead of letting the linked
// datasets re-read their rows for every vehicle. The statement is one round
// trip; the report sends it without waiting (SentStatement) and decodes its
// answer off the GUI thread.
class LatestRecords {
public:
    // The one statement that reads them: for each vehicle of the group (the
    // rows of the vehicles dataset's table whose id_group equals group, as
    // stored now), the newest row of each table of the given record datasets
    // (linked to the vehicles by id_auto), through the vehicles dataset's
    // connection (the record datasets must share it). Its answer is one text,
    // the first column of its only row. Throws UserError when a dataset does
    // not fit.
    struct Query {
        QString sql;
        QVariantList values;
        QList<const Dataset*> datasets;
    };
    static Query query(const QList<const Dataset*>& recordDatasets, const Dataset& vehicles,
        const QVariant& group);
    // The records in the answer of query, typed as the datasets' columns.
    // Reads nothing else of the datasets than their table definitions, so it
    // may run on any thread. Throws DatabaseError when the answer is not
    // what query asked for.
    static LatestRecords fromAnswer(const Query& query, const QStringList& answer);
    // Sends query and decodes its answer, waiting for it. Throws
    // DatabaseError with the server's message.
    static LatestRecords read(
        const QList<const Dataset*>& recordDatasets, Dataset& vehicles, const QVariant& group);

    // The newest row that vehicle has in the table of dataset, its values in
    // the order of the dataset's columns; null when it has none.
    const QList<QVariant>* row(const Dataset& dataset, qint64 vehicle) const;

private:
    QHash<const Dataset*, QHash<qint64, QList<QVariant>>> m_rows;
};

} // namespace kavrel::data
