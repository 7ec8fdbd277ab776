#pragma once

#include "dialogs.h"

#include <QPointer>
#include <QWidget>

class QDialog;

namespace kavrel::ui {

// Runs window modally; once it closed, the window it belongs to (its parent)
// asks for the activation itself. Closing a modal window leaves that to the
// window manager, which did not always give it back: the main window waited
// for a click. Returns exec()'s result.
int execModal(QDialog& window);

// The dialogs of the desktop: modal Qt message boxes and file dialogs. Each
// opens above the window the running command belongs to: the application's
// modal window in front (an account window, the preview) while one is open,
// else the window given (or none before any window exists). Every file
// dialog opens in the folder of the file last chosen in any of them, in this
// run or an earlier one (kept in data::ClientFiles::userChoicesFile()).
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }
    void setParent(QWidget* parent) { m_parent = parent; }

    void message(const QString& text) override;
    void information(const QString& text) override;
    void error(const QString& text) override;
    QString saveFileName(const QString& suggestedPath, const QString& filter) override;
    SaveChoice saveFileChoice(const QString& suggestedPath, const QString& filter) override;
    QString openFileName(const QString& filter) override;

    // The folder the next file dialog opens in; empty before the first
    // choice, or when that folder is gone (the dialog then opens in the
    // working folder).
    static QString lastFolder();
    // The wait cursor over every window of the application.
    void setWaiting(bool waiting) override;

private:
    QWidget* owner() const;
    static void rememberFolder(const QString& chosenFile);

    QPointer<QWidget> m_parent;
    bool m_waiting = false;
};

} // namespace kavrel::ui
