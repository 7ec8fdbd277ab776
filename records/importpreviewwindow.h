#pragma once

#include <QDialog>

namespace kavrel::data {
struct VehicleImport;
}

namespace kavrel::records {

// The preview of a vehicle import: the rows that will be added, the rows
// refused with their line and reason, and the columns of the file that are
// not read. "Import" accepts (disabled when there is nothing to add),
// "Cancel" rejects. The plan must outlive the window.
class ImportPreviewWindow : public QDialog {
    Q_OBJECT

public:
    explicit ImportPreviewWindow(const data::VehicleImport& plan, QWidget* parent = nullptr);
};

} // namespace kavrel::records
