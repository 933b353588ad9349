// The update commands of the main window. The update run is not part of
// this build yet: the commands do nothing.
#include "feedloom/app/FeedloomApp.h"

namespace feedloom {

void FeedloomApp::startUpdate(int32_t) {}
void FeedloomApp::forceUpdate() {}
void FeedloomApp::stopUpdate() {}

} // namespace feedloom
