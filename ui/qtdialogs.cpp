#include "qtdialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace kavrel::ui {

namespace {

void show(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int execModal(QDialog& window)
{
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
    // The commands replace an existing file without a second question.
    SaveChoice choice;
    choice.path = QFileDialog::getSaveFileName(owner(), QString(), suggestedPath, filter,
        &choice.filter, QFileDialog::DontConfirmOverwrite);
    return choice;
}

} // namespace kavrel::ui
