// Nothing is registered here yet and there is no version-2 source to
// import from: the catalogue registers the installation folder itself when
// it finds none (GazzelCatalogue::ensureInstallFolder).
#include "feedloom/app/StartupRegistration.h"

#include "feedloom/app/FeedloomApp.h"

namespace feedloom {

void registerAtStartup() {}

bool importVersion2Settings(FeedloomApp& app)
{
    app.catalogue.setError(CONFIG_ERROR_NOT_FOUND);
    return false;
}

} // namespace feedloom
