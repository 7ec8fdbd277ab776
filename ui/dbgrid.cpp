/*
 * Keeps a table view's selected row and a dataset's cursor in step. A cursor change reaches
 * followCursor(), which selects the row; a row the user picks reaches rowChosen(), which moves the
 * cursor through the command runner. The flag m_following, set while followCursor() changes the
 * selection, stops that change from coming back as a user's choice. Cell editors come from a
 * delegate that applies the column's limit.
 */
#include "dbgrid.h"

#include "commandrunner.h"
#include "datalink.h"
#include "dbedit.h"
#include "dialogs.h"

#include "base/usererror.h"
#include "data/dataset.h"
#include "data/datasource.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace kavrel::ui {

namespace {

// Keeps the order of the columns, so an index into the grid's list is also the model's column
// number; the constructor relies on this when it sets widths.
QList<data::DatasetModel::Column> modelColumns(const QList<DBGrid::Column>& columns)
{
    QList<data::DatasetModel::Column> result;
    for (const DBGrid::Column& column : columns)
        result << data::DatasetModel::Column { column.field, column.title };
    return result;
}

// The in-place editor holds no more than the cell's column does.
class ColumnEditorDelegate : public QStyledItemDelegate {
public:
    ColumnEditorDelegate(const data::DatasetModel& model, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The base class picks the editor by the value's type; one that is no line edit stays as
        // it was made.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            limitToColumn(*line, m_model.columnDefinition(index.column()));
        return editor;
    }

private:
    const data::DatasetModel& m_model;
};

} // namespace

DBGrid::DBGrid(
    data::DataSource& source, const QList<Column>& columns, CommandRunner& runner, QWidget* parent)
    : QTableView(parent)
    , m_source(source)
    , m_runner(runner)
    , m_model(new data::DatasetModel(source.dataset(), modelColumns(columns), this))
{
    m_model->setErrorHandler(
        [this](const UserError& error) { m_runner.dialogs().error(error.text()); });
    // Must come before the widths and the selection connection below: the header has no sections
    // without a model, and setModel() installs a new selection model.
    setModel(m_model);
    setItemDelegate(new ColumnEditorDelegate(*m_model, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).width > 0)
            setColumnWidth(i, columns.at(i).width);
    }

    data::Dataset* dataset = &source.dataset();
    connect(dataset, &data::Dataset::currentChanged, this, &DBGrid::followCursor);
    connect(dataset, &data::Dataset::reset, this, &DBGrid::followCursor);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { rowChosen(current); });
    followCursor();
}

void DBGrid::setGridReadOnly(bool readOnly)
{
    m_model->setReadOnly(readOnly);
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                | QAbstractItemView::AnyKeyPressed);
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    if (!cancelOnEscape(m_source.dataset(), event))
        QTableView::keyPressEvent(event);
}

void DBGrid::followCursor()
{
    const int row = m_source.dataset().currentRow();
    // Keeps the user's column: from row 4, column 2, a cursor moved to row 7 selects column 2
    // there. Without a current cell the column is -1, which becomes 0.
    const int column = std::max(currentIndex().column(), 0);
    m_following = true;
    if (row < 0)
        selectionModel()->clearCurrentIndex();
    else if (currentIndex().row() != row)
        selectionModel()->setCurrentIndex(m_model->index(row, column),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_following = false;
}

void DBGrid::rowChosen(const QModelIndex& current)
{
    // A row that goes or comes moves the view's current row by itself; the
    // dataset says where its cursor stands once the change is done.
    if (m_following || !current.isValid() || m_model->isChangingRows())
        return;
    data::Dataset& dataset = m_source.dataset();
    if (current.row() == dataset.currentRow())
        return;
    // The move has to be finished when run() returns, as the cursor is compared right after it.
    m_runner.run([&] { dataset.moveTo(current.row()); });
    // A refused move leaves the cursor where it was: show that row again.
    if (dataset.currentRow() != current.row())
        QMetaObject::invokeMethod(this, &DBGrid::followCursor, Qt::QueuedConnection);
}

} // namespace kavrel::ui
