#pragma once

#include "ui/dialogs.h"

namespace kavrel::bench {

// The dialogs of a measured session. Nobody answers a message box there:
// any box the client would show means the session did not go as planned,
// so its text is printed and the session process ends with status 3.
class BenchDialogs : public ui::Dialogs {
public:
    void message(const QString& text) override;
    void information(const QString& text) override;
    void error(const QString& text) override;
    QString saveFileName(const QString& suggestedPath, const QString& filter) override;
};

} // namespace kavrel::bench
