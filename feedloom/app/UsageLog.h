// The usage logs of an update: the handhelds' logs that the conduit hands
// in are merged into the local log "zevobook.ktl", and each upload host
// then receives its own counters by POST. Both run on the update thread
// with the catalogue locked.
#pragma once

#include "foundation/text/String.h"
#include "foundation/pipe/MessageQueue.h"
#include "foundation/pipe/PipeMessage.h"

#include <cstdint>
#include <functional>

namespace feedloom {

class GazzelCatalogue;
class WebConnector;

// Takes the conduit's messages batch by batch until its inbound side is
// closed, merging each usage log it names (file kind 1); every message is
// destroyed. A batch is waited for at most timeoutMs; then stopChannel (if
// given) is called and collection ends, so a peer that never closes its
// side cannot hold the update. Returns true.
bool collectDeviceLogs(foundation::MessageQueue& inbound, GazzelCatalogue& catalogue, uint32_t timeoutMs,
                       const std::function<void()>& stopChannel);

// Merges the log the message names into the local log and deletes it. Only
// the temporary log announced to the conduit (in the installation folder),
// of type "LogF" and creator "ZEVO", is taken; any other file is left as it
// is. The received file also stays when the local log exists but does not
// open, or cannot be written back. True when merged and saved.
bool mergeDeviceLog(const foundation::PipeFileMessage& message, GazzelCatalogue& catalogue);

// Asked once for each upload host not met before (the answer is kept in the
// program's key); true lets the host receive its counters.
using UploadHostQuestion = std::function<bool(const foundation::String& url)>;

// Sends each host of the local log its counters (only http and https hosts
// the user accepted) and deletes the log when every POST succeeded. Nothing
// happens when offline.
bool uploadUsageLog(GazzelCatalogue& catalogue, WebConnector& web, const UploadHostQuestion& confirmHost,
                    bool online);

// The query appended to every upload address.
foundation::String usageLogQuery(GazzelCatalogue& catalogue);

} // namespace feedloom
