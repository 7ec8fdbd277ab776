#include "formkavrel.h"

#include "data/datamoduleauto.h"
#include "data/datasetmodel.h"
#include "ui/dialogs.h"

#include <QTableView>
#include <QVBoxLayout>

namespace kavrel::app {

FormKavrel::FormKavrel(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_dataModule(dataModule)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("FormKavrel"));
    setWindowTitle(tr("Kavrel Alerts"));
    resize(614, 545);

    auto* grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("DBGridAuto"));
    grid->setModel(new data::DatasetModel(m_dataModule.zauto_table,
        { { QStringLiteral("registration_number"), tr("Registration number") },
            { QStringLiteral("chassis_series"), tr("Chassis series") },
            { QStringLiteral("managed"), tr("Managed") }, { QStringLiteral("guser"), tr("User") } },
        grid));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid);
}

} // namespace kavrel::app
