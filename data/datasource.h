#pragma once

#include <QObject>

namespace kavrel::data {

class Dataset;

// What controls bind to: a dataset, and whether a user's edit in a bound
// control puts the dataset into edit state by itself.
class DataSource : public QObject {
    Q_OBJECT

public:
    DataSource(QString name, Dataset& dataset, QObject* parent = nullptr)
        : QObject(parent)
        , m_dataset(dataset)
    {
        setObjectName(name);
    }

    Dataset& dataset() const { return m_dataset; }
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

private:
    Dataset& m_dataset;
    bool m_autoEdit = true;
};

} // namespace kavrel::data
