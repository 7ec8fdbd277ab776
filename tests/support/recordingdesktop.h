#pragma once

#include "app/desktopservices.h"

#include <QStringList>

namespace kavrel::test {

// The desktop, in tests: records what would have been opened or started,
// and answers with the results given.
class RecordingDesktop : public app::DesktopServices {
public:
    bool openUrl(const QString& address) override
    {
        opened << address;
        return result;
    }
    bool openDocument(const QString& path) override
    {
        documents << path;
        return result;
    }
    bool startProcess(const QString& program, const QString& argument) override
    {
        started << program + QStringLiteral(" | ") + argument;
        return result;
    }

    QStringList opened;
    QStringList documents;
    QStringList started;
    bool result = true;
};

} // namespace kavrel::test
