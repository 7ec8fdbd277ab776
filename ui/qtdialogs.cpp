/*
 * Shows the application's message boxes and file dialogs and remembers the folder of the last
 * chosen file. The boxes go through show() and, like the file dialogs, ask owner() for their
 * parent at the moment they open. Both file dialogs start from lastFolder() and report to
 * rememberFolder(), so opening and saving share one folder.
 */
#include "qtdialogs.h"

#include "data/settings.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

namespace kavrel::ui {

namespace {

// Each call makes a short-lived object; its destructor writes a changed value to the file.
QSettings userChoices()
{
    return QSettings(data::ClientFiles::userChoicesFile(), QSettings::IniFormat);
}

const QString lastFolderKey = QStringLiteral("files/lastFolder");

void show(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int execModal(QDialog& window)
{
    // The owner may be destroyed while exec() runs its event loop; the QPointer then turns null
    // and the activation is skipped.
    const QPointer<QWidget> owner
        = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const int result = window.exec();
    if (owner && owner->isVisible())
        owner->activateWindow();
    return result;
}

QWidget* QtDialogs::owner() const
{
    // A box owned by a window behind a modal one opens underneath it under a
    // window manager that keeps transient windows above their owners, and
    // the modal window then looks frozen.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return m_parent;
}

void QtDialogs::message(const QString& text)
{
    show(owner(), QMessageBox::NoIcon, applicationTitle(), text);
}

void QtDialogs::information(const QString& text)
{
    show(owner(), QMessageBox::Information,
        QApplication::translate("kavrel::ui::QtDialogs", "Information"), text);
}

void QtDialogs::setWaiting(bool waiting)
{
    // Override cursors stack in Qt: two pushes and one restore would leave the wait cursor on.
    // Ignoring a repeated state keeps them paired.
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtDialogs::error(const QString& text)
{
    show(owner(), QMessageBox::Critical, applicationTitle(), text);
}

QString QtDialogs::saveFileName(const QString& suggestedPath, const QString& filter)
{
    return saveFileChoice(suggestedPath, filter).path;
}

Dialogs::SaveChoice QtDialogs::saveFileChoice(const QString& suggestedPath, const QString& filter)
{
    // A suggested name goes into the last folder.
    const QString folder = lastFolder();
    // With the last folder "/home/docs", "list.pdf" becomes "/home/docs/list.pdf"; an absolute
    // path is kept.
    const QString start = folder.isEmpty() || QFileInfo(suggestedPath).isAbsolute()
        ? suggestedPath
        : QDir(folder).filePath(suggestedPath);
    // The commands replace an existing file without a second question.
    SaveChoice choice;
    choice.path = QFileDialog::getSaveFileName(
        owner(), QString(), start, filter, &choice.filter, QFileDialog::DontConfirmOverwrite);
    rememberFolder(choice.path);
    return choice;
}

QString QtDialogs::openFileName(const QString& filter)
{
    const QString path = QFileDialog::getOpenFileName(owner(), QString(), lastFolder(), filter);
    rememberFolder(path);
    return path;
}

QString QtDialogs::lastFolder()
{
    const QString folder = userChoices().value(lastFolderKey).toString();
    // A folder deleted or unmounted since then counts as none.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void QtDialogs::rememberFolder(const QString& chosenFile)
{
    // A cancelled dialog gives an empty path and must not replace the remembered folder.
    if (chosenFile.isEmpty())
        return;
    userChoices().setValue(lastFolderKey, QFileInfo(chosenFile).absolutePath());
}

} // namespace kavrel::ui
