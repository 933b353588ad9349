// The program's side of the conduit exchange: the list of subscriptions at
// the start of an update and one message per book handled. A list is given
// to the queue only once the channel has taken the previous one, so the
// channel thread never reads a list while it is being filled.
#include "feedloom/app/Channels.h"
#include "feedloom/app/DueMatrix.h"
#include "feedloom/app/FeedloomApp.h"

namespace feedloom {

using foundation::PipeFileMessage;
using foundation::PipeMessage;
using foundation::Storage;

namespace {

constexpr uint32_t STRING_SENDING_TO_SYNC = 15;

// A message for the path; looked up, a missing file turns the command
// into 1.
PipeFileMessage* fileMessage(int32_t command, const foundation::String& path, bool lookUp)
{
    auto* message = new PipeFileMessage;
    message->command = command;
    message->path = path;
    if (lookUp && !message->refreshFileInfo())
        message->command = CONDUIT_NO_BOOK;
    return message;
}

} // namespace

bool FeedloomApp::sendConduitFileList(const std::vector<bool>& due, const DueMatrix& matrix)
{
    if (!conduitOutbound.waitUntilEmpty())
        return false;
    Storage<PipeMessage*> list;
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        const GazzelSubscription* s = catalogue.subscription(i);
        const bool isDue = isDueFlag(due, i);
        const bool rowDue = rowHasDue(matrix, i);
        // Without a connection only what can be rebuilt from stored data
        // takes part.
        if (isDue && (internetOpen || !rowDue))
            list.append(fileMessage(CONDUIT_TAKES_PART, s->prcPath(), false));
        else
            list.append(fileMessage(CONDUIT_BOOK_KEPT, s->prcPath(), true));
    }
    PipeFileMessage* logPath = fileMessage(CONDUIT_LOG_PATH, catalogue.tempLogPath(), false);
    logPath->fileKind = CONDUIT_FILE_KIND_LOG;
    list.append(logPath);
    list.append(fileMessage(CONDUIT_LIST_END, foundation::String(), false));
    return conduitOutbound.postAll(list);
}

bool FeedloomApp::sendPrcToConduit(GazzelSubscription& subscription, int32_t command)
{
    setStatus(STRING_SENDING_TO_SYNC, nullptr);
    if (!conduitOutbound.waitUntilEmpty())
        return false;
    return conduitOutbound.post(fileMessage(command, subscription.prcPath(), true));
}

} // namespace feedloom
