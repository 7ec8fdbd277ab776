#pragma once

#include "reportobject.h"

#include <QList>
#include <QString>

namespace kavrel::reports {

// A band of a layout: a strip of fixed height across the page that holds
// objects. It never grows; objects may reach below it.
struct Band {
    enum class Kind {
        ReportTitle, // once, at the top of the first page
        MasterData, // once for each row of the report's data source
        PageFooter, // at the bottom of every page
    };

    Kind kind = Kind::MasterData;
    QString name; // "ReportTitle1"
    qreal height = 0; // millimetres
    QList<ReportObject> objects;

    const ReportObject* object(const QString& objectName) const
    {
        for (const ReportObject& candidate : objects) {
            if (candidate.name == objectName)
                return &candidate;
        }
        return nullptr;
    }
};

} // namespace kavrel::reports
