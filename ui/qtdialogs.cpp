#include "qtdialogs.h"

#include <QApplication>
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

void QtDialogs::message(const QString& text)
{
    show(m_parent, QMessageBox::NoIcon, QApplication::applicationDisplayName(), text);
}

void QtDialogs::information(const QString& text)
{
    show(m_parent, QMessageBox::Information, QApplication::translate("kavrel::ui::QtDialogs", "Information"), text);
}

void QtDialogs::error(const QString& text)
{
    show(m_parent, QMessageBox::Critical, QApplication::applicationDisplayName(), text);
}

QString QtDialogs::saveFileName(const QString& suggestedPath, const QString& filter)
{
    // The commands replace an existing file without a second question.
    return QFileDialog::getSaveFileName(m_parent, QString(), suggestedPath, filter, nullptr,
        QFileDialog::DontConfirmOverwrite);
}

Dialogs::SaveChoice QtDialogs::saveFileChoice(const QString& suggestedPath, const QString& filter)
{
    SaveChoice choice;
    choice.path = QFileDialog::getSaveFileName(m_parent, QString(), suggestedPath, filter,
        &choice.filter, QFileDialog::DontConfirmOverwrite);
    return choice;
}

} // namespace kavrel::ui
