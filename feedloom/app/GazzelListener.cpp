// The running program's side of the Gazzel hand-over. A second start sets
// the named event and connects as the client of the Gazzel pipe; the
// listener then serves one channel, takes the first batch it delivers and
// stops it. Registration needs the catalogue lock, which the listener only
// tries, so what arrives during an update waits in the catalogue's queues.
#include "feedloom/app/Channels.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/FeedloomDialogs.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/Resources.h"
#include "foundation/system/SyncHandle.h"
#include "platform/controls/Controls.h"

#include <chrono>

namespace feedloom {

using foundation::Handle;
using foundation::PipeFileMessage;
using foundation::PipeMessage;
using foundation::Storage;
using foundation::String;
using foundation::SyncHandle;

namespace {

constexpr uint32_t STRING_GAZZEL_REGISTERED = 10129;
constexpr uint32_t STRING_COULD_NOT_LOAD = 10154;

uint64_t nowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void handleMessage(FeedloomApp& app, PipeMessage& message)
{
    if (message.kind != foundation::PIPE_MESSAGE_FILE)
        return;
    auto& file = static_cast<PipeFileMessage&>(message);
    if (file.command == GAZZEL_REGISTER) {
        String text;
        if (text.loadFile(file.path)) {
            text.selectAll();
            app.catalogue.queueRegistration(text);
            app.showMessage(STRING_GAZZEL_REGISTERED, platform::MB_OK | platform::MB_ICONINFORMATION);
        } else {
            String shown = loadString(STRING_COULD_NOT_LOAD);
            shown.append(file.path);
            shown.selectAll();
            messageBox(app.mainWindow, loadString(STRING_CAPTION), shown, platform::MB_OK);
        }
    } else if (file.command == GAZZEL_REMOVE) {
        String title(file.path);
        title.selectFileTitle(false, false);
        String name;
        name.assignFrom(title);
        name.selectAll();
        app.catalogue.queueRemoval(name);
    }
}

// Waits for the channel's first delivery. A client that has not connected
// within the hand-over time, or has connected and sent nothing for that
// long, is given up, so a set event without a client holds nothing; so
// does the stop event.
bool waitForFirstBatch(FeedloomApp& app, foundation::PipeChannel& channel, foundation::MessageQueue& inbound)
{
    Storage<Handle> handles;
    handles.append(inbound.readyHandle());
    handles.append(app.stopEvent.handle());
    uint64_t since = nowMs();
    bool connected = false;
    for (;;) {
        const int32_t woke = foundation::waitAny(handles, GAZZEL_LISTENER_TURN_MS);
        if (woke == 0)
            return true;
        if (app.stopEvent.wait(0))
            return false;
        if (!connected && channel.isConnected()) {
            connected = true;
            since = nowMs();
        }
        if (nowMs() - since >= GAZZEL_HANDOVER_TIMEOUT_MS)
            return false;
    }
}

void serveHandOver(FeedloomApp& app)
{
    foundation::MessageQueue outbound, inbound;
    foundation::PipeChannel channel;
    if (!channel.start(outbound, inbound, GAZZEL_PIPE, true, false, GAZZEL_HANDOVER_TIMEOUT_MS))
        return;
    Storage<PipeMessage*> batch;
    // Only the first batch is read: what comes after it is dropped.
    if (waitForFirstBatch(app, channel, inbound))
        inbound.takeAll(batch);
    for (uint32_t i = 0; i < batch.count(); ++i)
        if (PipeMessage* message = *batch.get(i))
            handleMessage(app, *message);
    for (uint32_t i = 0; i < batch.count(); ++i)
        delete *batch.get(i);
    channel.stop();
}

} // namespace

uint32_t gazzelListenerThread(void* argument)
{
    auto* record = static_cast<AppThread*>(static_cast<foundation::Thread*>(argument));
    FeedloomApp& app = *record->app;
    SyncHandle gazzelEvent;
    gazzelEvent.createEvent(GAZZEL_EVENT, nullptr);
    Storage<Handle> handles;
    handles.append(gazzelEvent.handle());
    handles.append(app.stopEvent.handle());
    for (;;) {
        foundation::waitAny(handles, GAZZEL_LISTENER_TURN_MS);
        if (app.stopEvent.wait(0))
            break;
        if (gazzelEvent.wait(0)) {
            serveHandOver(app);
            gazzelEvent.resetEvent();
        }
        if (app.stopEvent.wait(0))
            break;
        app.registerQueuedGazzel();
        app.refreshEstimates(false);
    }
    return 0;
}

int32_t FeedloomApp::registerQueuedGazzel()
{
    if (!catalogueLock.wait(0))
        return 0;
    int32_t count = 0;
    if (catalogue.hasQueued()) {
        saveTreeSelections();
        const bool failed = !catalogue.processQueues(count);
        if (failed)
            showMessage(STRING_REGISTRATION_FAILED, platform::MB_OK);
        if (count != 0)
            fillTree();
    }
    catalogueLock.releaseSemaphore();
    return count;
}

} // namespace feedloom
