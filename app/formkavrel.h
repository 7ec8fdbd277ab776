#pragma once

#include <QWidget>

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::app {

// The main window.
class FormKavrel : public QWidget {
    Q_OBJECT

public:
    FormKavrel(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QWidget* parent = nullptr);

private:
    data::DataModuleAuto& m_dataModule;
    ui::Dialogs& m_dialogs;
};

} // namespace kavrel::app
