#pragma once

#include "samplefleet.h"
#include "testdatabase.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kavrel::data {
class DataModuleAuto;
class SecretStore;
struct InstallationSettings;
} // namespace kavrel::data

namespace kavrel::test {

// The sample fleet on a fresh test database and a data module started on
// it, with an empty local store in a folder of its own: what every test of
// a window or a command starts from. MainWindowFixture adds the main window.
struct ModuleFixture {
    struct Options {
        bool superuser = true; // the sample fleet's user
        bool signedIn = true; // the sample fleet's user signed in
        TestDatabase::Server server = TestDatabase::Server::Main;
        // Changes the installation settings the module starts with (e.g. a
        // failing mail relay), before it starts.
        std::function<void(data::InstallationSettings&)> settings;
        data::SecretStore* secretStore = nullptr; // not owned
    };

    ModuleFixture();
    explicit ModuleFixture(const Options& options);
    ~ModuleFixture();
    ModuleFixture(const ModuleFixture&) = delete;
    ModuleFixture& operator=(const ModuleFixture&) = delete;

    TestDatabase db;
    SampleFleet fleet;
    QTemporaryDir folder;
    std::unique_ptr<data::DataModuleAuto> module;

private:
    // On a copy of fleetTemplate, the sample fleet's template (none: the
    // fleet's rows are made here).
    ModuleFixture(const Options& options, const QString& fleetTemplate);
};

} // namespace kavrel::test
