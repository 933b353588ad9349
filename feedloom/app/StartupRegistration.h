// What the program registers at start (its registry values, the ".gazzel"
// file type, the conduit) and the import of the subscriptions of the
// program's version 2 on a first start.
#pragma once

namespace feedloom {

class FeedloomApp;

// Brings the program's registration up to date; failures are not reported.
void registerAtStartup();
// Imports the version-2 subscriptions into the catalogue. False with the
// catalogue's error 117 when there is nothing to import, 118 when the
// program's texts for it are missing.
bool importVersion2Settings(FeedloomApp& app);

} // namespace feedloom
