#pragma once

#include <QString>

namespace kavrel::data {
struct VehicleImport;
}

namespace kavrel::records {

// What the person sees of a vehicle import: the file chosen, the preview of
// what will be added and refused, and the progress of the writing with its
// Cancel button. The desktop uses QtImportWindows; tests answer it.
class ImportWindows {
public:
    virtual ~ImportWindows() = default;

    // Asks which file to import; empty when the person cancelled.
    virtual QString openFileName(const QString& filter) = 0;
    // Shows the plan; true when the person confirmed it.
    virtual bool confirm(const data::VehicleImport& plan) = 0;
    // The writing of total rows begins; the progress may show.
    virtual void writingStarted(int total) = 0;
    // After each batch; false when the person cancelled.
    virtual bool writingProgressed(int written, int total) = 0;
    // The writing ended (stored, cancelled or refused).
    virtual void writingEnded() = 0;
};

} // namespace kavrel::records
