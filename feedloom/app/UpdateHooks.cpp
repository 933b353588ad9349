// The update commands of the main window and the handheld sync asked for by
// a connection message. The update run and the sync programs are not part
// of this build yet: the commands do nothing and a sync request is counted.
#include "feedloom/app/FeedloomApp.h"

namespace feedloom {

void FeedloomApp::startUpdate(int32_t) {}
void FeedloomApp::forceUpdate() {}
void FeedloomApp::stopUpdate() {}
void FeedloomApp::startEpocSync() { ++epocSyncRequests; }

} // namespace feedloom
