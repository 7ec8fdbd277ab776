/*
 * Shows a field's display text in a label, refreshed through the link's callback.
 */
#include "dbtext.h"

#include "datalink.h"

#include "data/field.h"

namespace kavrel::ui {

DBText::DBText(
    data::DataSource& source, const QString& column, CommandRunner& runner, QWidget* parent)
    : QLabel(parent)
    , m_link(new DataLink(
          source, column, runner, [this] { showValue(); }, this))
{
    // Field content such as "<b>" appears as typed instead of being read as markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    showValue();
}

void DBText::showValue()
{
    setText(m_link->field().displayText());
    adjustSize();
}

} // namespace kavrel::ui
