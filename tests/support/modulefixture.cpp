/*
 * Builds a test's surroundings in a fixed order: database, fleet rows, local store, adjusted
 * settings, started module, then the optional sign-in.
 */
#include "modulefixture.h"

#include "data/datamoduleauto.h"
#include "data/settings.h"

namespace kavrel::test {

ModuleFixture::ModuleFixture()
    : ModuleFixture(Options {})
{
}

ModuleFixture::ModuleFixture(const Options& options)
    : ModuleFixture(options, SampleFleet::templateName(options.server, options.superuser))
{
}

// With an empty fleetTemplate, db holds just the schema and the fleet inserts its rows through it,
// so db must be declared before fleet.
ModuleFixture::ModuleFixture(const Options& options, const QString& fleetTemplate)
    : db(TestDatabase::CopyOf { fleetTemplate }, options.server)
    , fleet(fleetTemplate.isEmpty() ? SampleFleet(db, options.superuser) : SampleFleet::copied())
{
    makeLocalStore(folder.path(), {});
    data::InstallationSettings settings = db.settings();
    if (options.settings)
        options.settings(settings);
    module = std::make_unique<data::DataModuleAuto>(settings, folder.path(), options.secretStore);
    module->start();
    if (options.signedIn)
        fleet.signIn(*module);
}

// Defined here because unique_ptr needs the complete DataModuleAuto to delete it.
ModuleFixture::~ModuleFixture() = default;

} // namespace kavrel::test
