#include "dbedit.h"

#include "datalink.h"

#include "data/dataset.h"
#include "data/field.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QValidator>

namespace kavrel::ui {

namespace {

// The length limit counts UTF-16 units, so it can cut a character outside the
// Basic Multilingual Plane in two; the half left over is dropped instead of
// being stored as a replacement character.
class WholeCharacters : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override
    {
        for (qsizetype i = 0; i < input.size(); ++i) {
            const bool paired = input.at(i).isHighSurrogate() && i + 1 < input.size()
                && input.at(i + 1).isLowSurrogate();
            if (paired) {
                ++i;
            } else if (input.at(i).isSurrogate()) {
                input.remove(i, 1);
                if (position > i)
                    --position;
                --i;
            }
        }
        return Acceptable;
    }
};

} // namespace

void limitToColumn(QLineEdit& editor, const data::ColumnDefinition& column)
{
    if (column.type != data::FieldType::Text || column.length <= 0)
        return;
    editor.setMaxLength(column.length);
    editor.setValidator(new WholeCharacters(&editor));
}

DBEdit::DBEdit(
    data::DataSource& source, const QString& column, CommandRunner& runner, QWidget* parent)
    : QLineEdit(parent)
    , m_link(new DataLink(
          source, column, runner, [this] { showValue(); }, this))
{
    const data::FieldType type = m_link->field().dataType();
    m_numeric = type == data::FieldType::Int32 || type == data::FieldType::Int64;
    if (m_numeric) {
        if (type == data::FieldType::Int32)
            setValidator(new QIntValidator(this));
        else
            setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("-?[0-9]{0,18}")), this));
    }
    const data::Field& field = m_link->field();
    limitToColumn(*this, field.dataset().table().columns.at(field.column()));
    connect(this, &QLineEdit::textEdited, this, &DBEdit::edited);
    showValue();
}

void DBEdit::showValue()
{
    const QString text = m_link->field().asString();
    if (this->text() != text)
        setText(text);
}

void DBEdit::edited(const QString& text)
{
    if (!m_numeric) {
        m_link->write(text);
        return;
    }
    if (text.isEmpty()) {
        m_link->write(QVariant());
        return;
    }
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    // A number still being typed ("-") or past the field's range is not
    // written; leaving the field shows the stored value again.
    if (ok && hasAcceptableInput())
        m_link->write(number);
}

void DBEdit::keyPressEvent(QKeyEvent* event)
{
    if (!cancelOnEscape(m_link->dataset(), event))
        QLineEdit::keyPressEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    showValue();
}

} // namespace kavrel::ui
