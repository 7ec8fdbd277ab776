#include "app/formkavrel.h"
#include "app/startup.h"
#include "data/datamoduleauto.h"
#include "ui/qtdialogs.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kavrel Alerts"));

    kavrel::ui::QtDialogs dialogs;
    QTextStream errors(stderr);
    auto dataModule
        = kavrel::app::startDataModule(QApplication::applicationDirPath(), dialogs, nullptr, errors);
    if (!dataModule)
        return 1;

    kavrel::app::FormKavrel mainWindow(*dataModule, dialogs);
    dialogs.setParent(&mainWindow);
    mainWindow.show();
    return QApplication::exec();
}
