/*
 * Ties a control to one field of a dataset: dataset signals run the control's call-back, and the
 * control's edits go back through write. A refused or failed edit runs the call-back too, so the
 * control returns to the field's value.
 */
#include "datalink.h"

#include "commandrunner.h"

#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"

#include <QKeyEvent>

namespace kavrel::ui {

DataLink::DataLink(data::DataSource& source, const QString& column, CommandRunner& runner,
    std::function<void()> valueChanged, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_field(source.dataset().field(column))
    , m_runner(runner)
    , m_valueChanged(std::move(valueChanged))
{
    Q_ASSERT(m_field);
    data::Dataset* dataset = &source.dataset();
    const auto changed = [this] { m_valueChanged(); };
    connect(dataset, &data::Dataset::currentChanged, this, changed);
    connect(dataset, &data::Dataset::reset, this, changed);
    connect(dataset, &data::Dataset::stateChanged, this, changed);
    // The control shows the current row's value, so changes to other rows are passed over.
    connect(dataset, &data::Dataset::rowChanged, this, [this, dataset](int row) {
        if (row == dataset->currentRow())
            m_valueChanged();
    });
}

data::Dataset& DataLink::dataset() const
{
    return m_source.dataset();
}

bool cancelOnEscape(data::Dataset& dataset, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || !dataset.isEditing())
        return false;
    dataset.cancel();
    event->accept();
    return true;
}

void DataLink::write(const QVariant& value)
{
    // The runner's result cannot serve here: the early return below counts as success although
    // nothing was set.
    bool written = false;
    m_runner.run([&] {
        data::Dataset& dataset = m_source.dataset();
        if (!dataset.isEditing()) {
            if (!m_source.autoEdit())
                return;
            dataset.edit();
        }
        m_field->setValue(value);
        written = true;
    });
    if (!written)
        m_valueChanged();
}

} // namespace kavrel::ui
