#pragma once

#include "data/recordkinds.h"

namespace kavrel::reports {

// What the reports know of a kind of expiry record: its per-vehicle report
// (whose lines are in fleetlayouts.cpp, the main report printing the same
// lines) and the PDF file it is written to.
struct RecordReport {
    data::RecordKind kind;
    const char* layout; // the layout's name
    const char* title; // untranslated; context kavrel::reports::layouts
    bool wideTitle; // the title box of the wider titles
    const char* dataSource; // the report data source walking the kind's records
    const char* filePrefix; // the suggested PDF name: this, the registration number, ".pdf"
};

const RecordReport& recordReport(data::RecordKind kind);

} // namespace kavrel::reports
