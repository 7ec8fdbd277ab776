#include "sessionwindow.h"

#include <QCoreApplication>
#include <QEvent>

namespace kavrel::bench {

SessionWindow::SessionWindow(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    app::DesktopServices& desktop, std::function<void()> signedIn)
    : FormKavrel(dataModule, dialogs, desktop)
    , m_signedIn(std::move(signedIn))
{
    // A cancelled login ends the session without a measurement.
    setTerminate([] { QCoreApplication::exit(3); });
}

bool SessionWindow::event(QEvent* event)
{
    const bool firstActivation = event->type() == QEvent::WindowActivate && FirstLogin;
    // The first activation runs the whole login: the modal login window,
    // the sign-in, and the group's rows read into the window.
    const bool result = FormKavrel::event(event);
    if (firstActivation && !FirstLogin && m_signedIn)
        m_signedIn();
    return result;
}

} // namespace kavrel::bench
