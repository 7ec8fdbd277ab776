/*
 * Turns an import plan into a dialog that the person accepts or rejects. The whole window is built
 * in the constructor, top to bottom: a table of the vehicles to add, a table of the refused lines,
 * a line on the ignored columns, and the buttons. Two helpers make and fill the tables. The plan
 * is only read, and the answer leaves through the dialog's result code.
 */
#include "importpreviewwindow.h"

#include "data/field.h"
#include "data/fleettransfer.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kavrel::records {

namespace {

// Starts with no rows and one column per header; addRow() appends the rows later. The parent owns
// the widget, so callers keep a plain pointer.
QTableWidget* table(const QString& name, const QStringList& headers, QWidget* parent)
{
    auto* widget = new QTableWidget(0, int(headers.size()), parent);
    widget->setObjectName(name);
    widget->setHorizontalHeaderLabels(headers);
    widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget->setSelectionBehavior(QAbstractItemView::SelectRows);
    widget->verticalHeader()->setVisible(false);
    widget->horizontalHeader()->setStretchLastSection(true);
    return widget;
}

// The cells must stand in the order of the headers given to table(), since they are placed by
// position. The table owns the items. Sorting stays off, so the row number taken first still holds
// while the cells go in.
void addRow(QTableWidget* widget, const QStringList& cells)
{
    const int row = widget->rowCount();
    widget->insertRow(row);
    for (int column = 0; column < cells.size(); ++column) {
        // A text longer than its column shows whole when pointed at.
        auto* item = new QTableWidgetItem(cells.at(column));
        item->setToolTip(cells.at(column));
        widget->setItem(row, column, item);
    }
}

} // namespace

ImportPreviewWindow::ImportPreviewWindow(const data::VehicleImport& plan, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportPreview"));
    setWindowTitle(tr("Import Vehicles"));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);

    const QList<data::TransferColumn>& columns = data::vehicleTransferColumns();
    // The vehicle's own columns: the records follow in the file but would
    // not fit a line here.
    QStringList headers { tr("Line") };
    // Positions of the shown columns in the full column list, in header order. With columns 0 and
    // 2 present and 1 absent it holds 0 and 2, so each row gives its line number, value 0 and
    // value 2, matching the headers.
    QList<int> shown;
    for (int i = 0; i < columns.size(); ++i) {
        // A column with a kind belongs to a record and is skipped. value() yields false where
        // present has no entry for i.
        if (!columns.at(i).kind && plan.present.value(i)) {
            headers << columns.at(i).header;
            shown << i;
        }
    }
    auto* added
        = new QLabel(tr("%n vehicle(s) will be added:", nullptr, int(plan.rows.size())), this);
    added->setObjectName(QStringLiteral("ImportRowsLabel"));
    layout->addWidget(added);
    QTableWidget* rows = table(QStringLiteral("ImportRows"), headers, this);
    for (const data::VehicleImport::Row& row : plan.rows) {
        QStringList cells { QString::number(row.line) };
        for (const int i : shown)
            cells << data::displayText(row.values.value(i), columns.at(i).column.type);
        addRow(rows, cells);
    }
    rows->resizeColumnsToContents();
    // The stretch factors share spare height 2 to 1 between added and refused rows: of 300 spare
    // pixels, about 200 go here.
    layout->addWidget(rows, 2);

    auto* refusedLabel
        = new QLabel(tr("%n line(s) refused:", nullptr, int(plan.refused.size())), this);
    refusedLabel->setObjectName(QStringLiteral("ImportRefusedLabel"));
    layout->addWidget(refusedLabel);
    QTableWidget* refused = table(QStringLiteral("ImportRefused"),
        { tr("Line"), tr("Registration Number"), tr("Reason") }, this);
    for (const data::VehicleImport::Refusal& refusal : plan.refused)
        addRow(
            refused, { QString::number(refusal.line), refusal.registrationNumber, refusal.reason });
    // Only the two short columns are fitted; the reason, as last section, stretches over the
    // remaining width.
    refused->resizeColumnToContents(0);
    refused->resizeColumnToContents(1);
    layout->addWidget(refused, 1);

    auto* ignored = new QLabel(this);
    ignored->setObjectName(QStringLiteral("ImportIgnored"));
    ignored->setWordWrap(true);
    // Column names come from the imported file. As plain text, a name such as <b>x</b> is shown
    // literally instead of being taken for markup.
    ignored->setTextFormat(Qt::PlainText);
    ignored->setText(plan.ignoredColumns.isEmpty()
            ? tr("Every column of the file is read.")
            : tr("Columns not read: %1").arg(plan.ignoredColumns.join(QStringLiteral(", "))));
    layout->addWidget(ignored);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* import = buttons->addButton(tr("Import"), QDialogButtonBox::AcceptRole);
    import->setObjectName(QStringLiteral("ImportConfirm"));
    import->setEnabled(!plan.rows.isEmpty());
    buttons->addButton(QDialogButtonBox::Cancel);
    // accept() makes exec() return Accepted, which QtImportWindows::confirm() turns into true.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace kavrel::records
