#pragma once

#include <QString>

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::reports {

// The save dialog of the PDF report commands (SaveDialog1): the person's
// answer comes through the dialog interface; a confirmed name without an
// extension gets the default extension.
class SaveDialog {
public:
    explicit SaveDialog(ui::Dialogs& dialogs)
        : m_dialogs(dialogs)
    {
    }

    // The name the dialog opens with; after a confirmed run, the full path
    // chosen.
    const QString& fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    const QString& defaultExtension() const { return m_defaultExtension; }
    void setDefaultExtension(const QString& extension) { m_defaultExtension = extension; }
    const QString& filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }

    // Runs the dialog; true when the person confirmed a name.
    bool execute();

private:
    ui::Dialogs& m_dialogs;
    QString m_fileName;
    QString m_defaultExtension = QStringLiteral(".pdf");
    QString m_filter = QStringLiteral("*.pdf");
};

} // namespace kavrel::reports
