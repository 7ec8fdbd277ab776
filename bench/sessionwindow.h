#pragma once

#include "app/formkavrel.h"

#include <functional>

namespace kavrel::bench {

// The client's main window as the benchmark runs it: the same window, which
// also tells when its first activation (the login window and the sign-in
// that follows it) has run to its end.
class SessionWindow : public app::FormKavrel {
    Q_OBJECT

public:
    SessionWindow(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
        app::DesktopServices& desktop, std::function<void()> signedIn);

protected:
    bool event(QEvent* event) override;

private:
    std::function<void()> m_signedIn;
};

} // namespace kavrel::bench
