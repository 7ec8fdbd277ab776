#pragma once

#include <QCoreApplication>
#include <QString>

namespace kavrel::ui {

// The application's title: the main window's caption and the caption of the
// plain message box and the error box. Windows carry it in their own
// captions; it is no application display name, which the platform would
// append to every other window's title.
inline QString applicationTitle()
{
    return QCoreApplication::translate("kavrel::ui", "Kavrel Alerts");
}

// Every message box and file dialog the commands and windows show goes
// through this interface, so that windows use real dialogs and tests answer
// them.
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
    // Asks which existing file to open; an empty result means the user
    // cancelled.
    virtual QString openFileName(const QString& filter) = 0;

    // While a command waits for something outside the client (the alert
    // service sending an account e-mail), the windows show that the
    // application is busy; called with false before any box shows. Shows
    // nothing by default.
    virtual void setWaiting(bool /*waiting*/) { }

    // The answer of a save dialog whose filter offers several kinds of file.
    struct SaveChoice {
        QString path; // empty: the user cancelled
        QString filter; // the entry of the filter the user chose
    };
    // Like saveFileName, and tells which entry of filter (entries separated
    // by ";;") the user chose. Dialogs that cannot tell answer the first.
    virtual SaveChoice saveFileChoice(const QString& suggestedPath, const QString& filter)
    {
        return { saveFileName(suggestedPath, filter), filter.section(QStringLiteral(";;"), 0, 0) };
    }
};

} // namespace kavrel::ui
