#pragma once

#include "band.h"

#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>

namespace kavrel::reports {

// A report layout: one page description made of bands. A value type; the
// layouts of the client are built in code (fleetlayouts.h).
struct ReportLayout {
    QString name; // "frReport1"
    QString title; // the report's title, for windows and documents
    QString dataSource; // the report data source its master data band walks
    QSizeF paperSize { 210, 297 }; // millimetres, A4 portrait
    QMarginsF margins { 15, 5, 5, 5 }; // millimetres: left, top, right, bottom
    QList<Band> bands;

    // The first band of a kind, or null.
    const Band* band(Band::Kind kind) const
    {
        for (const Band& candidate : bands) {
            if (candidate.kind == kind)
                return &candidate;
        }
        return nullptr;
    }
};

} // namespace kavrel::reports
