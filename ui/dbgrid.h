#pragma once

#include "data/datasetmodel.h"

#include <QTableView>

namespace kavrel::data {
class DataSource;
}

namespace kavrel::ui {

class CommandRunner;

// A grid of a data source's rows. The selected row is the dataset's current
// row both ways: choosing a row moves the cursor (posting a pending row
// first), and a cursor moved elsewhere selects its row.
class DBGrid : public QTableView {
    Q_OBJECT

public:
    struct Column {
        QString field;
        QString title;
        int width = 0; // 0: the grid's default width
    };

    DBGrid(data::DataSource& source, const QList<Column>& columns, CommandRunner& runner,
        QWidget* parent = nullptr);

    data::DatasetModel& datasetModel() const { return *m_model; }
    void setGridReadOnly(bool readOnly);
    bool isGridReadOnly() const { return m_model->isReadOnly(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void followCursor();
    void rowChosen(const QModelIndex& current);

    data::DataSource& m_source;
    CommandRunner& m_runner;
    data::DatasetModel* m_model;
    bool m_following = false;
};

} // namespace kavrel::ui
