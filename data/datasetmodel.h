#pragma once

#include "tabledefinition.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

namespace kavrel {
class UserError;
}

namespace kavrel::data {

class Dataset;

// The rows of a dataset as a table model for grids: one model column per
// chosen field, titled as given. Editing a cell moves the dataset's cursor to
// the row, puts it into edit state and sets the field.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        QString field; // column name in the dataset's table
        QString title;
    };

    // The dataset must outlive the model or be destroyed with it.
    DatasetModel(Dataset& dataset, QList<Column> columns, QObject* parent = nullptr);

    Dataset& dataset() const { return m_dataset; }
    // The declaration of the table column shown in a model column.
    const ColumnDefinition& columnDefinition(int column) const;
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    // Where an edit that the dataset refuses is reported; without a handler
    // the edit is just not taken.
    // True while the dataset inserts, removes or re-reads rows: a view's
    // own current-row changes then follow the model, not the person.
    bool isChangingRows() const { return m_changingRows; }
    void setErrorHandler(std::function<void(const UserError&)> handler)
    {
        m_errorHandler = std::move(handler);
    }

    // What a row shows beyond its values (a background, a tooltip, an
    // icon): asked for every role but the display and edit roles, with the
    // row, the model column and the role.
    void setRowRoles(std::function<QVariant(int row, int column, int role)> roles)
    {
        m_rowRoles = std::move(roles);
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    Dataset& m_dataset;
    QList<Column> m_columns;
    QList<int> m_tableColumns;
    bool m_readOnly = false;
    bool m_changingRows = false;
    std::function<void(const UserError&)> m_errorHandler;
    std::function<QVariant(int, int, int)> m_rowRoles;
};

} // namespace kavrel::data
