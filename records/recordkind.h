#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kavrel::data {
class DataModuleAuto;
class Dataset;
} // namespace kavrel::data

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::records {

// One of the five kinds of expiry record of a vehicle. The record commands
// are the same for every kind; only the dataset and its fields differ.
struct RecordKind {
    QString name; // "inspection", "vignette", ...
    data::Dataset& (*dataset)(data::DataModuleAuto&);
    QString key;
    QStringList dates; // expiry dates, one per item
    QStringList noticeDays; // notice periods, in the same order
    QStringList sentFlags; // the alert service's flags, in the same order
    QStringList others; // further fields the user enters
};

// The five kinds, in tab order: inspection, vignette, insurance, casco, accessory.
const QList<RecordKind>& recordKinds();
const RecordKind& recordKind(const QString& name);

// "Add": starts a new record of the current vehicle stamped with the user
// and the moment. Nothing is saved yet; errors end the command silently.
void addRecord(data::DataModuleAuto& dataModule, const RecordKind& kind);

// "Save": stamps the shown record again and saves it, re-reads the kind's
// records and says so. A save the database refuses reaches the caller with
// the database's reason; the row keeps the user's values in its state.
void saveRecord(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, const RecordKind& kind);

} // namespace kavrel::records
