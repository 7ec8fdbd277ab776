/*
 * Turns the status text held with each vehicle into what the user sees of it: colours, icons and
 * tooltips on grid rows, and a phrase beside a date field. Both paths read the status through
 * vehicleExpiry(), which parses it afresh on each call; no parsed copy is kept that could fall
 * behind the dataset. Days are counted from the date carried in that status, not from the local
 * clock.
 */
#include "dbexpirytext.h"

#include "datalink.h"
#include "dbgrid.h"

#include "data/dataset.h"
#include "data/field.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStringList>
#include <QStyle>

namespace kavrel::ui {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::ui::DBExpiryText", text);
}

// The base colour moved a part of the way to a hue: light on a light
// palette, dark on a dark one, so the palette's text stays readable.
QColor tinted(const QColor& base, const QColor& hue)
{
    // Adding 0.5 before the cut to int rounds to the nearest value. A white base with the hue
    // (220, 30, 30) gives red 255 - 12.25 = 242.75, so 243, and green and blue 176.25, so 176.
    constexpr double part = 0.35;
    const auto mix = [](int a, int b) { return int(a + (b - a) * part + 0.5); };
    return QColor(
        mix(base.red(), hue.red()), mix(base.green(), hue.green()), mix(base.blue(), hue.blue()));
}

QString toolTip(const data::VehicleExpiry& expiry)
{
    QStringList lines;
    // One pass per state lists overdue items before due ones whatever the order of the notices.
    // The heading waits for the first match, so a state without items adds no line.
    for (const data::ExpiryState state : { data::ExpiryState::Overdue, data::ExpiryState::Due }) {
        bool heading = false;
        for (const data::ExpiryNotice& notice : expiry.notices) {
            if (notice.state != state)
                continue;
            if (!heading) {
                lines << (state == data::ExpiryState::Overdue ? tr("Overdue:") : tr("Due:"));
                heading = true;
            }
            lines << tr("%1: %2, %3")
                         .arg(data::alertItemLabel(notice.item),
                             data::displayText(notice.expiry, data::FieldType::Date),
                             data::expiryDaysText(notice.expiry, expiry.today));
        }
    }
    return lines.join(u'\n');
}

} // namespace

std::optional<data::VehicleExpiry> vehicleExpiry(const data::Dataset& vehicles, int row)
{
    const int column = vehicles.table().columnIndex(data::expiryStatusColumn());
    if (column < 0)
        return std::nullopt;
    return data::VehicleExpiry::fromText(vehicles.value(row, column).toString());
}

void showExpiryStatus(DBGrid& grid)
{
    data::DatasetModel& model = grid.datasetModel();
    // The role test comes first because a view asks for many roles per cell, and the status needs
    // parsing for these three only. An empty QVariant leaves the cell's usual look.
    model.setRowRoles([&grid, &model](int row, int column, int role) -> QVariant {
        // The icon shows in the first column only.
        if ((role != Qt::BackgroundRole && role != Qt::ToolTipRole && role != Qt::DecorationRole)
            || (role == Qt::DecorationRole && column != 0))
            return {};
        const std::optional<data::VehicleExpiry> expiry = vehicleExpiry(model.dataset(), row);
        if (!expiry || expiry->worst == data::ExpiryState::Fine)
            return {};
        const bool overdue = expiry->worst == data::ExpiryState::Overdue;
        switch (role) {
        case Qt::BackgroundRole:
            return tinted(grid.palette().color(QPalette::Base),
                overdue ? QColor(220, 30, 30) : QColor(235, 165, 0));
        case Qt::ToolTipRole:
            return toolTip(*expiry);
        // Only DecorationRole gets here; the test at the top turned the other roles away.
        default:
            return grid.style()->standardIcon(
                overdue ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning, nullptr,
                &grid);
        }
    });
}

DBExpiryText::DBExpiryText(data::DataSource& source, const QString& dateColumn,
    data::Dataset& vehicles, CommandRunner& runner, QWidget* parent)
    : QLabel(parent)
    , m_link(new DataLink(
          source, dateColumn, runner, [this] { showValue(); }, this))
    , m_vehicles(vehicles)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    for (const auto signal : { &data::Dataset::currentChanged, &data::Dataset::reset })
        connect(&m_vehicles, signal, this, &DBExpiryText::showValue);
    connect(&m_vehicles, &data::Dataset::rowChanged, this, &DBExpiryText::showValue);
    showValue();
}

void DBExpiryText::showValue()
{
    // A null or invalid date, or a vehicle without a status, clears the label.
    const QVariant value = m_link->field().value();
    const std::optional<data::VehicleExpiry> expiry
        = vehicleExpiry(m_vehicles, m_vehicles.currentRow());
    const QDate date = value.toDate();
    setText(!value.isNull() && date.isValid() && expiry ? data::expiryDaysText(date, expiry->today)
                                                        : QString());
}

} // namespace kavrel::ui
