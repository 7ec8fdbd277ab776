#include "dbdatetimepicker.h"

#include "datalink.h"

#include "data/dataset.h"
#include "data/field.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>

namespace kavrel::ui {

namespace {

// The locale's short date with leading zeros and a four-digit year.
QString dateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    static const QRegularExpression day(QStringLiteral("d+"));
    static const QRegularExpression month(QStringLiteral("M+"));
    static const QRegularExpression year(QStringLiteral("y+"));
    format.replace(day, QStringLiteral("dd"));
    format.replace(month, QStringLiteral("MM"));
    format.replace(year, QStringLiteral("yyyy"));
    return format;
}

} // namespace

DBDateTimePicker::DBDateTimePicker(data::DataSource& source, const QString& column, CommandRunner& runner,
    QWidget* parent)
    : QDateEdit(parent)
    , m_link(new DataLink(source, column, runner, [this] { showValue(); }, this))
{
    setCalendarPopup(true);
    setDisplayFormat(dateFormat());
    // One day below the range stands for the empty date.
    setDateRange(firstDate().addDays(-1), lastDate());
    setSpecialValueText(QStringLiteral("NULL"));
    connect(this, &QDateEdit::dateChanged, this, &DBDateTimePicker::edited);
    showValue();
}

void DBDateTimePicker::showValue()
{
    const QVariant value = m_link->field().value();
    const QDate shown = value.isNull() ? minimumDate() : value.toDate();
    if (date() == shown)
        return;
    m_showing = true;
    setDate(shown);
    m_showing = false;
}

void DBDateTimePicker::edited(QDate date)
{
    if (m_showing)
        return;
    m_link->write(date == minimumDate() ? QVariant() : QVariant(date));
}

void DBDateTimePicker::clearDate()
{
    if (isReadOnly())
        return;
    if (isNull()) {
        // Already shown empty; the field may still hold a date being typed.
        if (!m_link->field().isNull())
            m_link->write(QVariant());
        return;
    }
    setDate(minimumDate());
}

void DBDateTimePicker::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_link->dataset().isEditing()) {
        m_link->cancelEdit();
        event->accept();
        return;
    }
    const bool erase = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (erase && !isReadOnly() && lineEdit()->selectedText() == lineEdit()->text()) {
        clearDate();
        event->accept();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void DBDateTimePicker::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = lineEdit()->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* clear = menu->addAction(tr("Clear date (NULL)"), this, &DBDateTimePicker::clearDate);
    clear->setObjectName(QStringLiteral("clearDate"));
    clear->setEnabled(!isReadOnly());
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace kavrel::ui
