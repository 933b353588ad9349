// One update from its start to its end: the update lock taken on the
// caller's thread, the update thread at the lowest priority running the
// steps in their fixed order with the catalogue locked, and the end that
// gives both locks back. The timer, the commands and the conduit watcher
// only start updates; a start that finds one running is dropped.
#include "feedloom/app/Channels.h"
#include "feedloom/app/DueMatrix.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/FeedloomDialogs.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/ServerAddresses.h"
#include "feedloom/app/UpdateRun.h"
#include "feedloom/app/UsageLog.h"
#include "foundation/system/DateTime.h"
#include "platform/Kernel.h"
#include "platform/system/Time.h"

namespace feedloom {

using foundation::String;

namespace {

constexpr uint32_t START_WAIT_MS = 15;
constexpr uint32_t FORCE_WAIT_MS = 50;
// The end of the previous update thread: it releases the update lock as its
// last step, so this wait is short.
constexpr uint32_t PREVIOUS_THREAD_WAIT_MS = 5000;

uint32_t updateThreadProc(void* argument)
{
    auto* record = static_cast<AppThread*>(static_cast<foundation::Thread*>(argument));
    record->app->runUpdate();
    return 0;
}

uint32_t conduitWatcherProc(void* argument)
{
    auto* record = static_cast<AppThread*>(static_cast<foundation::Thread*>(argument));
    FeedloomApp& app = *record->app;
    foundation::SyncHandle event;
    if (!event.createEvent(CONDUIT_EVENT, nullptr))
        return 1;
    // The stop event first: when both are set the watcher ends.
    foundation::Storage<platform::Handle> handles;
    handles.append(app.stopEvent.handle());
    handles.append(event.handle());
    for (;;) {
        const int32_t which = foundation::waitAny(handles, platform::INFINITE);
        if (which != 1)
            return 0;
        event.resetEvent();
        app.startUpdate(UPDATE_MODE_HANDHELD);
    }
}

// Whole seconds from start to now, less the time the user took to answer.
uint32_t workSeconds(uint64_t startTime, uint64_t answering)
{
    const uint64_t now = platform::currentFileTime();
    const uint64_t spent = now > startTime ? now - startTime : 0;
    return uint32_t((spent > answering ? spent - answering : 0) / 10000000u);
}

void postFailureReport(const String& query)
{
    WebConnector reporter;
    UrlRef ref;
    assignAnsi(ref.reference, ansiBytes(serverAddress(ServerAddress::ErrorReport)));
    foundation::File answer;
    String resolved;
    reporter.post(ref, query, answer, resolved); // the result does not matter
}

void signalEnd(FeedloomApp& app)
{
    MessageDialog dialog;
    dialog.title = loadString(STRING_CAPTION);
    dialog.text = loadString(STRING_UPDATE_COMPLETE_NOTICE);
    dialog.show(app.messageOwner(true));
    app.catalogue.settings().signalEnd = !dialog.doNotShowAgain;
}

} // namespace

void FeedloomApp::startUpdate(int32_t mode)
{
    if (!updateLock.wait(START_WAIT_MS))
        return;
    updateMode = mode;
    saveTreeSelections();
    saveConfiguration();
    if (updateThread.handle())
        foundation::waitForHandle(updateThread.handle(), PREVIOUS_THREAD_WAIT_MS);
    updateThread.app = this;
    updateThread.initWithSelf(&updateThreadProc);
    const bool startFailed = updateThread.start();
    if (startFailed) {
        // Nothing runs that would end the update: give the state back here.
        showUpdating(false);
        updateLock.releaseSemaphore();
        return;
    }
    platform::setThreadPriorityLowest(updateThread.threadId());
}

void FeedloomApp::runUpdate()
{
    {
        CriticalSection::Held held(stopLock_);
        stopRequested_ = false;
    }
    showUpdating(true);
    std::vector<bool> due;
    due.reserve(6);
    DueMatrix matrix;
    matrix.rows.reserve(6);
    catalogueLock.wait(platform::INFINITE);
    clearFailures();
    setStatus(updateMode == UPDATE_MODE_HANDHELD ? STRING_STARTING_SYNCHRONIZATION : STRING_STARTING_UPDATE, nullptr);
    if (!conduitChannel.start(conduitOutbound, conduitInbound, CONDUIT_PIPE, true,
            updateMode == UPDATE_MODE_HANDHELD, CONDUIT_TIMEOUT_MS)) {
        endUpdate();
        return;
    }
    const uint64_t startTime = platform::currentFileTime();
    refreshEstimates(true);
    buildDueMatrix(due, matrix);
    const bool anything = anyItemDue(matrix);
    if (anything && errorLog && errorLog->lock()) {
        errorLog->reset();
        errorLog->unlock();
    }
    if (updateMode == UPDATE_MODE_MANUAL) {
        startCeSync();
        if (catalogue.settings().webWhenPdaSync.value == TriState::NO)
            startEpocSync();
    }
    if (!openInternet(anything)) {
        endUpdate();
        return;
    }
    {
        CriticalSection::Held held(stopLock_);
        stoppable_ = webConnector.get();
        if (stoppable_ && stopRequested_)
            stoppable_->cancelAll();
    }
    refreshTemplates(matrix);
    checkForUpdate();
    resetBuiltFlags();
    sendConduitFileList(due, matrix);
    renderUnfetched(due, matrix);
    downloadGazzel(due, matrix);
    sendToDevice();
    uint64_t answering = 0;
    if (updateMode == UPDATE_MODE_MANUAL) {
        String query;
        if (failedNamesQuery(query)) {
            postFailureReport(query);
        } else if (catalogue.settings().signalEnd && internetOpen) {
            // The update is over while its end dialog waits for the user.
            const uint64_t shown = platform::currentFileTime();
            signalEnd(*this);
            const uint64_t answered = platform::currentFileTime();
            answering = answered > shown ? answered - shown : 0;
        }
    }
    // Stopping the channel drops what it has not taken yet: the last book's
    // message is handed over before the queue closes.
    conduitOutbound.waitUntilEmpty();
    conduitOutbound.close();
    collectDeviceLogs(conduitInbound, catalogue, CONDUIT_TIMEOUT_MS, [this] { conduitChannel.stop(); });
    if (internetOpen && webConnector)
        uploadUsageLog(catalogue, *webConnector, [this](const String& url) { return confirmUploadHost(url); }, true);
    bool stopped = false;
    {
        CriticalSection::Held held(stopLock_);
        stopped = stopRequested_;
    }
    showUpdateEnd(stopped, workSeconds(startTime, answering));
    markFailedInTree();
    showLastSync(mainWindow);
    endUpdate();
}

void FeedloomApp::endUpdate()
{
    catalogueLock.releaseSemaphore();
    conduitChannel.stop();
    {
        CriticalSection::Held held(stopLock_);
        stoppable_ = nullptr;
        webConnector.reset();
    }
    showUpdating(false);
    updateLock.releaseSemaphore();
}

void FeedloomApp::stopUpdate()
{
    CriticalSection::Held held(stopLock_);
    stopRequested_ = true;
    if (stoppable_)
        stoppable_->cancelAll();
}

void FeedloomApp::forceUpdate()
{
    if (!catalogueLock.wait(FORCE_WAIT_MS))
        return;
    saveTreeSelections();
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        GazzelSubscription* s = catalogue.subscription(i);
        if (!s->isOneshot() && s->hasSelectedRegularItem())
            s->deleteData();
    }
    catalogueLock.releaseSemaphore();
    startUpdate(UPDATE_MODE_MANUAL);
}

void FeedloomApp::startConduitWatcher()
{
    conduitWatcher.initWithSelf(&conduitWatcherProc);
    const bool failed = conduitWatcher.start();
    (void)failed; // without it handheld syncs start no update; the rest works
}

} // namespace feedloom
