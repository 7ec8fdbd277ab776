/*
 * Shows a dataset's rows to Qt views while keeping none itself: each read goes to the dataset,
 * with the model column translated through m_tableColumns. Changes come back as signals, and the
 * dataset's before-and-after pairs become the begin and end calls that Qt requires around a change
 * of rows. A cell edit goes to the dataset alone, and the views hear of it through rowChanged.
 */
#include "datasetmodel.h"

#include "base/usererror.h"
#include "dataset.h"
#include "field.h"

namespace kavrel::data {

DatasetModel::DatasetModel(Dataset& dataset, QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_dataset(dataset)
    , m_columns(std::move(columns))
{
    for (const Column& column : std::as_const(m_columns)) {
        // Position i holds the table index of model column i: with fields at table columns 4 and
        // 1, model column 0 reads table column 4.
        const int index = m_dataset.table().columnIndex(column.field);
        Q_ASSERT(index >= 0);
        m_tableColumns << index;
    }
    connect(&m_dataset, &Dataset::aboutToReset, this, [this] {
        // The flag goes up before the begin call and down only after the end call, so a view that
        // moves its current row during either still finds isChangingRows() true.
        m_changingRows = true;
        beginResetModel();
    });
    connect(&m_dataset, &Dataset::reset, this, [this] {
        endResetModel();
        m_changingRows = false;
    });
    connect(&m_dataset, &Dataset::rowAboutToBeInserted, this, [this](int row) {
        m_changingRows = true;
        beginInsertRows({}, row, row);
    });
    connect(&m_dataset, &Dataset::rowInserted, this, [this] {
        endInsertRows();
        m_changingRows = false;
    });
    connect(&m_dataset, &Dataset::rowAboutToBeRemoved, this, [this](int row) {
        m_changingRows = true;
        beginRemoveRows({}, row, row);
    });
    connect(&m_dataset, &Dataset::rowRemoved, this, [this] {
        endRemoveRows();
        m_changingRows = false;
    });
    connect(&m_dataset, &Dataset::rowChanged, this, [this](int row) {
        // Without columns the last index would be column -1, which is not a valid index.
        if (!m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_dataset.recordCount();
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int column = m_tableColumns.at(index.column());
    const QVariant value = m_dataset.value(index.row(), column);
    switch (role) {
    case Qt::DisplayRole:
        return displayText(value, m_dataset.table().columns.at(column).type);
    case Qt::EditRole:
        return value;
    default:
        return m_rowRoles ? m_rowRoles(index.row(), index.column(), role) : QVariant();
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns.at(section).title)
                                                          : QVariant();
    return QAbstractTableModel::headerData(section, orientation, role);
}

const ColumnDefinition& DatasetModel::columnDefinition(int column) const
{
    return m_dataset.table().columns.at(m_tableColumns.at(column));
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && !m_readOnly)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || m_readOnly || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    try {
        // The move comes first because it may post another pending row, which can throw; the edit
        // goes on only if the cursor ends on the asked row.
        m_dataset.moveTo(index.row());
        if (m_dataset.currentRow() != index.row())
            return false;
        m_dataset.edit();
        m_dataset.setCurrentValue(m_tableColumns.at(index.column()), value);
        return true;
    } catch (const UserError& error) {
        // A refused post arrives here too, since DatabaseError is a UserError; false tells the
        // view the edit was not taken.
        if (m_errorHandler)
            m_errorHandler(error);
        return false;
    }
}

} // namespace kavrel::data
