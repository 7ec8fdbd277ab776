#pragma once

#include <QString>

namespace kavrel::reports {

// One piece of a text box's template: fixed text, the value of a field of a
// named dataset, the current date or the page number. Fixed text may hold
// line ends ("\n"), which start a new line of the box.
struct TemplatePart {
    enum class Kind { Text, Field, CurrentDate, PageNumber };

    Kind kind = Kind::Text;
    QString text; // fixed text
    QString dataset; // a field: the dataset's name ("zauto_table") ...
    QString field; // ... and the column ("registration_number")

    static TemplatePart literal(QString text) { return { Kind::Text, std::move(text), {}, {} }; }
    static TemplatePart value(QString dataset, QString field)
    {
        return { Kind::Field, {}, std::move(dataset), std::move(field) };
    }
    static TemplatePart currentDate() { return { Kind::CurrentDate, {}, {}, {} }; }
    static TemplatePart pageNumber() { return { Kind::PageNumber, {}, {}, {} }; }
};

} // namespace kavrel::reports
