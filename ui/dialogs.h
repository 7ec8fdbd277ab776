#pragma once

#include <QString>

namespace kavrel::ui {

// Every message box and file dialog the commands show goes through this
// interface, so that windows use real dialogs and tests answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Plain message box: the application's title as caption, no icon, OK.
    virtual void message(const QString& text) = 0;
    // Information box: caption "Information", the information icon, OK.
    virtual void information(const QString& text) = 0;
    // The standard error box: the error's own text.
    virtual void error(const QString& text) = 0;
    // Asks where to save a file; an empty result means the user cancelled.
    virtual QString saveFileName(const QString& suggestedPath, const QString& filter) = 0;
};

} // namespace kavrel::ui
