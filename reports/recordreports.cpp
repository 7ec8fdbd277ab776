/*
 * Holds the constant table of per-vehicle reports, one row for each kind of expiry record, and
 * looks a row up by its kind.
 */
#include "recordreports.h"

#include <QtGlobal>

namespace kavrel::reports {

namespace {

// The titles are only marked for translation here and stay in the source language until they are
// looked up. The file prefixes end in a blank because the registration number follows directly:
// "Casco " and "AB123" suggest "Casco AB123.pdf".
constexpr auto reports = data::perRecordKind<const RecordReport>({
    { data::RecordKind::Inspection, "frReportInspection",
        QT_TRANSLATE_NOOP("kavrel::reports::layouts", "Inspection Report"), false,
        "frDBDataSetInspection", "Inspection " },
    { data::RecordKind::Vignette, "frReportVignette",
        QT_TRANSLATE_NOOP("kavrel::reports::layouts", "Inspection Vignette"), false,
        "frDBDataSetVignette", "Vignette " },
    { data::RecordKind::Insurance, "frReportInsurance",
        QT_TRANSLATE_NOOP("kavrel::reports::layouts", "Insurance Report"), true,
        "frDBDataSetInsurance", "Insurance " },
    { data::RecordKind::Casco, "frReportCasco",
        QT_TRANSLATE_NOOP("kavrel::reports::layouts", "Casco Report"), true, "frDBDataSetCasco",
        "Casco " },
    { data::RecordKind::Accessory, "frReportAccessory",
        QT_TRANSLATE_NOOP("kavrel::reports::layouts", "Accessory Report"), true,
        "frDBDataSetAccessory", "Accessory " },
});

} // namespace

const RecordReport& recordReport(data::RecordKind kind)
{
    return reports[data::indexOf(kind)];
}

} // namespace kavrel::reports
