#pragma once

#include "ui/dialogs.h"

namespace kavrel::bench {

// The dialogs of a measured session. Nobody answers a message box there:
// any box the client would show means the session did not go as planned,
// so its text is printed and the session process ends with status 3; only
// an information box is noted while one is expected (an import says what it
// added).
class BenchDialogs : public ui::Dialogs {
public:
    bool expectInformation = false;
    QString lastInformation;

    void message(const QString& text) override;
    void information(const QString& text) override;
    void error(const QString& text) override;
    QString saveFileName(const QString& suggestedPath, const QString& filter) override;
    QString openFileName(const QString& filter) override;
};

} // namespace kavrel::bench
