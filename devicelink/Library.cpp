// The face of the library: the eight exports, the presence thread, the
// worker frames with their success and failure tails, and the set-up and
// tear-down that run when the library is loaded and unloaded.
#include "devicelink/kx7.h"

#include "devicelink/Link.h"
#include "devicelink/LinkClock.h"
#include "devicelink/LinkTesting.h"
#include "platform/Message.h"
#include "platform/controls/ControlTypes.h"
#include "platform/controls/MessageBox.h"

#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace devicelink {

namespace {

using platform::HWND;

// State of one loaded library: the link, one presence thread and at most one worker for the
// operations. The link is declared first and so destroyed last, after the threads that use it.
struct Library {
    LinkState link;
    // Set and tested by the caller's thread, cleared by the workers.
    std::atomic<bool> busy{false};
    std::atomic<bool> downloadRunning{false};
    std::atomic<bool> pingRun{false};
    std::atomic<bool> pingRunning{false};
    std::thread presence;
    std::thread worker;

    // Stops and joins the threads first: the port they use is closed after.
    ~Library()
    {
        // Only the presence loop is told to stop; a running operation is waited for until it ends
        // by itself. The presence thread may need the rest of its pass and its half-second pause.
        pingRun.store(false);
        if (presence.joinable())
            presence.join();
        if (worker.joinable())
            worker.join();
        pause(1000);
        sendDisconnect(link);
        closeDevicePort(link);
    }
};

Library* g_library = nullptr;

// Load-time set-up and unload, in place of an attach hook.
struct LibraryLifetime {
    LibraryLifetime() { g_library = new Library; }
    ~LibraryLifetime()
    {
        // The pointer is cleared after the delete, not before: threads still being joined in the
        // destructor reach the library through lib().
        delete g_library;
        g_library = nullptr;
    }
} g_lifetime;

Library& lib()
{
    return *g_library;
}

void postCode(HWND window, int code, int block = 0)
{
    // Code and block each travel in the high word of their parameter: code 3 with block 5 is sent
    // as 0x00030000 and 0x00050000. A null window drops the message.
    if (window)
        platform::postMessage(window, WM_LINK_STATUS, platform::WPARAM(uint32_t(code) << 16),
            platform::LPARAM(uint32_t(block) << 16));
}

void postStatus(HWND window, const char* text)
{
    // Only the text's address is posted and the post does not wait for the window, so the text
    // must outlive this call, as a string literal does.
    if (window)
        platform::postMessage(window, platform::WM_SETTEXT, 0, reinterpret_cast<platform::LPARAM>(text));
}

OperationReport reportTo(HWND status, HWND progress = nullptr)
{
    OperationReport r;
    // The callbacks copy the window handles, so the report may outlive this call. Without a
    // progress window the progress callback stays unset.
    r.status = [status](const char* text) { postStatus(status, text); };
    if (progress)
        r.progress = [progress](int block) { postCode(progress, LINK_PROGRESS, block); };
    return r;
}

// Power and presence messages as the device is seen gone.
void presenceReset(HWND notify)
{
    LinkState& link = lib().link;
    // Posts only what changes. A presence of -1 (no port) also counts as a change and falls back
    // to 0, so the presence thread will post LINK_NO_PORT again if the port is still missing.
    if (link.power.load())
        postCode(notify, LINK_POWER_LOW);
    if (link.presence.load() != 0)
        postCode(notify, LINK_DEVICE_GONE);
    link.presence.store(0);
    link.power.store(false);
}

enum class Outcome { Done, NoBroadcast, Failed };

// Runs a sequence, telling its outcome; the CqzErr text picks the tail.
template <typename Body>
Outcome attempt(Body body, std::string* text = nullptr)
{
    // No exception may leave a thread's function, or the process would be terminated; hence the
    // catch-all. Only a CqzErr fills the text, so it stays empty for other exceptions.
    try {
        body();
        return Outcome::Done;
    } catch (const CqzErr& e) {
        if (text)
            *text = e.what();
        // The whole text must match, so rewording this message where it is thrown would move the
        // case to the Failed tail.
        return std::strcmp(e.what(), "No Broadcast") == 0 ? Outcome::NoBroadcast : Outcome::Failed;
    } catch (...) {
        return Outcome::Failed;
    }
}

void threadFailedBox()
{
    platform::messageBox(nullptr, "CreateThread failed.", "main", platform::MB_OK);
}

// Claims the busy flag and starts the worker; 0 when busy or not started.
template <typename Work>
int startOperation(Work work, bool isDownload)
{
    Library& l = lib();
    bool expected = false;
    // Of two callers only one can turn the flag from false to true; the other gets 0 and no
    // message is posted for it. A result of 1 means only that the worker started: the outcome
    // arrives as a posted code.
    if (!l.busy.compare_exchange_strong(expected, true))
        return 0;
    if (isDownload) {
        l.downloadRunning.store(true);
        // Clears an abort asked of an earlier download, so that it does not count for this one.
        l.link.abortState.store(LinkState::ABORT_OPEN);
    }
    if (l.worker.joinable())
        l.worker.join(); // it has cleared the busy flag and is ending
    try {
        l.worker = std::thread([work = std::move(work), isDownload] {
            work();
            lib().busy.store(false);
            if (isDownload)
                lib().downloadRunning.store(false);
        });
    } catch (const std::system_error&) {
        // std::thread throws when no thread can be made. The flags are then given back, or every
        // later operation would be refused as busy.
        threadFailedBox();
        l.busy.store(false);
        l.downloadRunning.store(false);
        return 0;
    }
    return 1;
}

void infoThread(char* buffer, unsigned long size, HWND notify, HWND status)
{
    LinkState& link = lib().link;
    // Checked before the link is touched, so a bad buffer costs no traffic. A null size pointer
    // arrives here as 0 and ends the same way.
    if (!buffer || size < DEVICE_INFO_RECORD_SIZE) {
        postCode(notify, LINK_INFO_BUFFER_TOO_SMALL);
        return;
    }
    postStatus(status, "Connecting To KX7...");
    // A unique_lock, because runGetInfo receives it and may release it before it returns or
    // throws.
    std::unique_lock lock(link.lock);
    uint8_t record[DEVICE_INFO_SIZE];
    bool caAcked = false;
    std::string text;
    Outcome o = attempt([&] { runGetInfo(link, lock, record, &caAcked, reportTo(status)); }, &text);
    if (o == Outcome::Done) {
        // The record is gathered locally and copied only on success, so a failed read leaves the
        // caller's buffer as it was.
        std::memcpy(buffer, record, DEVICE_INFO_SIZE);
        postCode(notify, caAcked ? LINK_INFO_READY : LINK_INFO_NO_CA_ACK);
        postStatus(status, "");
        // The busy flag is cleared only after this function returns, so other operations are
        // refused during these two seconds although the result is already posted.
        pause(2000);
    } else if (o == Outcome::NoBroadcast) {
        presenceReset(notify);
        postStatus(status, "");
        postCode(notify, LINK_INFO_FAILED);
    } else if (text == "Block size wrong") {
        // Unlike presenceReset, this posts both codes whatever the stored state was, and no
        // session end is sent.
        postCode(notify, LINK_POWER_LOW);
        postCode(notify, LINK_DEVICE_GONE);
        link.presence.store(0);
        link.power.store(false);
        postCode(notify, LINK_INFO_FAILED);
        postStatus(status, "");
    } else {
        // A failed sum is found after SE, with the lock released already.
        if (lock.owns_lock())
            sendSessionEnd(link);
        presenceReset(notify);
        postCode(notify, LINK_INFO_FAILED);
        postStatus(status, "");
    }
}

// Backup and restore share their frame: only the codes differ.
void databankThread(bool backup, const std::string& path, HWND notify, HWND status)
{
    LinkState& link = lib().link;
    // Posted before the lock is taken, since a presence pass may hold the link for a while.
    postStatus(status, backup ? "Connecting To KX7..." : "Connecting to KX7...");
    // Held for the whole transfer, which keeps the presence thread from probing the port in the
    // middle of it.
    std::lock_guard lock(link.lock);
    Outcome o = attempt([&] {
        if (backup)
            runBackup(link, path, reportTo(status));
        else
            runRestore(link, path, reportTo(status));
    });
    int done = backup ? LINK_BACKUP_DONE : LINK_RESTORE_DONE;
    int failed = backup ? LINK_BACKUP_FAILED : LINK_RESTORE_FAILED;
    // This tail sends no session end; success and the other failures share the one below, where
    // the session is closed before the code is posted.
    if (o == Outcome::NoBroadcast) {
        presenceReset(notify);
        postStatus(status, "");
        postCode(notify, failed);
        return;
    }
    sendSessionEnd(link);
    postCode(notify, o == Outcome::Done ? done : failed);
    postStatus(status, "");
}

void downloadThread(const DownloadRequest& request, HWND notify, HWND progress, HWND status)
{
    LinkState& link = lib().link;
    postStatus(status, "Connecting to KX7...");
    std::unique_lock lock(link.lock);
    Outcome o = attempt([&] { runDownload(link, request, reportTo(status, progress)); });
    if (o == Outcome::Done) {
        pause(100);
        sendSessionEnd(link);
        // Each outcome sets the progress window back to block 0: before the closing code here and
        // in the last tail, after it when there was no broadcast.
        postCode(progress, LINK_PROGRESS, 0);
        postCode(notify, LINK_DOWNLOAD_DONE);
    } else if (o == Outcome::NoBroadcast) {
        presenceReset(notify);
        postStatus(status, "");
        postCode(notify, LINK_DOWNLOAD_FAILED);
        lock.unlock();
        postCode(progress, LINK_PROGRESS, 0);
    } else {
        sendSessionEnd(link);
        postCode(progress, LINK_PROGRESS, 0);
        postCode(notify, LINK_DOWNLOAD_FAILED);
    }
}

void eraseThread(HWND notify, HWND status)
{
    LinkState& link = lib().link;
    postStatus(status, "Connecting To KX7...");
    std::lock_guard lock(link.lock);
    Outcome o = attempt([&] { runErase(link, reportTo(status)); });
    if (o == Outcome::Done) {
        // The session is ended while the lock is still held, so no presence pass can come between
        // the erase and its end.
        sendSessionEnd(link);
        postStatus(status, "");
        postCode(notify, LINK_ERASE_DONE);
    } else if (o == Outcome::NoBroadcast) {
        presenceReset(notify);
        postStatus(status, "");
        postCode(notify, LINK_ERASE_FAILED);
    } else {
        sendSessionEnd(link);
        postCode(notify, LINK_ERASE_FAILED);
        postStatus(status, "");
    }
}

void presenceThread(HWND notify)
{
    Library& l = lib();
    LinkState& link = l.link;
    // Starting from low power makes a restarted thread report good power anew. The presence state
    // is kept, so a device already known as present is not announced again.
    link.power.store(false);
    int r = 0;
    while (l.pingRun.load()) {
        {
            std::lock_guard lock(link.lock);
            try {
                // A known port with a number from 1 to MAX_PORT + 1 is only rechecked; otherwise
                // the device is searched for.
                if (link.devicePort && link.devicePortNumber >= 1 && link.devicePortNumber <= MAX_PORT + 1)
                    r = recheckDevice(link);
                else
                    r = findDevice(link);
            } catch (const CqzErr&) {
                // r stays what the pass before found
            }
        }
        // The pass yields 1 for a device with good power, 2 for one with low power, 0 for no
        // device and -1 for no port. Codes are posted on changes only: going from 1 to 2 posts
        // LINK_POWER_LOW, while the presence stays 1 and is not repeated.
        if (r == 1 && !link.power.load()) {
            link.power.store(true);
            postCode(notify, LINK_POWER_OK);
        } else if ((r == 2 || r == 0) && link.power.load()) {
            link.power.store(false);
            postCode(notify, LINK_POWER_LOW);
        }
        int state = link.presence.load();
        if ((r == 1 || r == 2) && state != 1) {
            link.presence.store(1);
            postCode(notify, LINK_DEVICE_PRESENT);
        } else if (r == -1 && state != -1) {
            link.presence.store(-1);
            postCode(notify, LINK_NO_PORT);
        } else if (r == 0 && state == 1) {
            link.presence.store(0);
            postCode(notify, LINK_DEVICE_GONE);
        }
        // The lock's block has ended here, so a waiting operation can take the link between two
        // passes.
        pause(500);
    }
    // Stored last, as pingKX7 takes it as leave to join this thread and start another.
    l.pingRunning.store(false);
}

} // namespace

void resetLinkLibrary()
{
    // The old library is torn down completely, with its threads joined and its port closed, before
    // the new one exists. The call blocks until a running operation has ended.
    delete g_library;
    g_library = new Library;
}

bool linkPresenceRunning()
{
    // Stays true after stopPing until the thread has really left its loop.
    return lib().pingRunning.load();
}

bool linkBusy()
{
    return lib().busy.load();
}

} // namespace devicelink

using namespace devicelink;

extern "C" {

int abortDownload()
{
    Library& l = lib();
    if (!l.busy.load() || !l.downloadRunning.load())
        return 0;
    int open = LinkState::ABORT_OPEN;
    // Succeeds once per download: a second request finds ABORT_ASKED instead of ABORT_OPEN and
    // gets 0. It only files the request and does not wait for the download to stop.
    return l.link.abortState.compare_exchange_strong(open, LinkState::ABORT_ASKED) ? 1 : 0;
}

int backupDatabase(const char* path, platform::HWND notify, platform::HWND status)
{
    // The worker runs on after this returns, so it gets its own copy of the path; a null path
    // becomes an empty one.
    std::string copy = path ? path : "";
    return startOperation([copy, notify, status] { databankThread(true, copy, notify, status); }, false);
}

int restoreDatabase(const char* path, platform::HWND notify, platform::HWND status)
{
    std::string copy = path ? path : "";
    return startOperation([copy, notify, status] { databankThread(false, copy, notify, status); }, false);
}

int download(const char* path, unsigned long length, unsigned long address, platform::HWND notify,
    platform::HWND progress, platform::HWND status, int appType)
{
    DownloadRequest request;
    request.path = path ? path : "";
    request.length = static_cast<uint32_t>(length);
    request.address = static_cast<uint32_t>(address);
    request.appType = appType;
    return startOperation(
        [request, notify, progress, status] { downloadThread(request, notify, progress, status); }, true);
}

int eraseApp(platform::HWND notify, platform::HWND status)
{
    return startOperation([notify, status] { eraseThread(notify, status); }, false);
}

int getInfo(char* buffer, unsigned long* size, platform::HWND notify, platform::HWND status)
{
    // The size is read here and never written back. The buffer is filled later by the worker, so
    // it must stay valid until the closing info code arrives.
    unsigned long given = size ? *size : 0;
    return startOperation([buffer, given, notify, status] { infoThread(buffer, given, notify, status); }, false);
}

int pingKX7(platform::HWND notify)
{
    Library& l = lib();
    bool expected = false;
    // Claims the thread's place. Right after stopPing this still fails, until the old thread has
    // finished its pass and its pause.
    if (!l.pingRunning.compare_exchange_strong(expected, true))
        return 0;
    // Set before the thread starts, because its loop tests the flag first and would otherwise end
    // at once.
    l.pingRun.store(true);
    if (l.presence.joinable())
        l.presence.join(); // the last one has ended its passes
    try {
        l.presence = std::thread([notify] { presenceThread(notify); });
    } catch (const std::system_error&) {
        threadFailedBox();
        l.pingRun.store(false);
        l.pingRunning.store(false);
        return 0;
    }
    return 1;
}

int stopPing()
{
    Library& l = lib();
    if (!l.pingRun.load() || !l.pingRunning.load())
        return 0;
    // Only asks the loop to end and returns without waiting; a second call finds the flag cleared
    // and gets 0.
    l.pingRun.store(false);
    return 1;
}

} // extern "C"
