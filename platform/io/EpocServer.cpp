// The simulated EPOC connectivity servers. Each server runs its requests on
// a thread of its own; like an apartment server, it hands every
// notification to a hidden window it made on the creating thread, so the
// client's sink is called there, while that thread dispatches messages.
// A client that stops pumping hears nothing more; its waits time out.
#include "platform/io/EpocServer.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/io/RemoteApiDevice.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Wait.h"
#include "platform/system/FileHandle.h"
#include "platform/system/Root.h"
#include "platform/system/Text.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::epoc {

namespace {

namespace fs = std::filesystem;

// Imitates two connectivity servers, one with ANSI and one with UTF-16 records, over a folder on
// the host. coCreateInstance() makes a window and a server on the calling thread; the server's
// request methods resolve their paths, queue a closure and return at once. The worker takes the
// closures in order, logs each and runs it, and the outcome goes through deliver(), a blocking
// send to the window and handle() to the sink. A client must therefore register a sink first and
// keep dispatching messages. The last release stops the worker before the object is destroyed.
constexpr Guid IID_UNKNOWN = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The notification interface the servers ask the sink for.
constexpr Guid IID_PSION_NOTIFY = {0x3C476902, 0xF450, 0x11CF, {0x88, 0x5E, 0x00, 0x20, 0xAF, 0xC0, 0x4E, 0x78}};
constexpr Guid IID_NOKIA_NOTIFY = {0xEC000101, 0x84AD, 0x11D2, {0xA9, 0x53, 0x00, 0x10, 0x5A, 0x46, 0xD6, 0xE4}};
constexpr UINT WM_SERVER_NOTE = WM_USER + 0x2E0;
constexpr const char* kWindowClass = "InkvaleEpocServer";
constexpr size_t kChunk = 4096;

// One notification on its way to the sink.
struct Note {
    // Selects the sink call in handle(): Plain passes method and status, Progress passes status,
    // value and cancel, Text passes method, status and bytes.
    enum class Kind { Plain, Progress, Text } kind = Kind::Plain;
    uint32_t method = 0;
    int32_t status = EPOC_STATUS_OK;
    uint16_t value = 0;
    int32_t cancel = 0;
    std::string bytes;
};

class SimulatedServer;

LRESULT serverWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The static makes registration happen once per process, even with several threads creating
// servers, and keeps the first result, failure included.
bool registerWindowClass()
{
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = serverWindowProc;
        wc.lpszClassName = kWindowClass;
        return registerClass(wc) != 0;
    }();
    return registered;
}

// Owns its window, event and worker, and lives by its reference count. Threads meet in requests_
// under m_ and in pendingNote_ under noteLock_; no method holds both locks at once.
class SimulatedServer final : public EpocServer {
public:
    SimulatedServer(HandheldSoftware kind, const Guid& iid, const Guid& notifyIid, bool wide, HWND window)
        : kind_(kind), iid_(iid), notifyIid_(notifyIid), wide_(wide), window_(window)
    {
        // This pointer and done_ must both be set before the worker starts: the window procedure
        // finds the server through the one, and run() signals the other.
        setWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // Manual reset: the wait in shutDown() that wakes on the event must not consume it, or the
        // loop's own zero-time check would never see it.
        done_ = createEvent(true, false, nullptr);
        worker_ = std::thread([this] { run(); });
    }

    int32_t queryInterface(const Guid& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid != iid_ && iid != IID_UNKNOWN) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        addRef();
        *out = static_cast<EpocServer*>(this);
        return S_OK;
    }
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override
    {
        // Kept in a local because shutDown() deletes the object; no member may be touched after
        // it.
        const uint32_t left = --refs_;
        if (left == 0)
            shutDown();
        return left;
    }

    int32_t registerSink(EpocSink* sink) override
    {
        if (!sink)
            return E_POINTER;
        // The sink is asked on the worker, and the closure holds only the bare pointer, so the
        // client must keep the sink alive until then.
        return queue("register", [this, sink] {
            void* found = nullptr;
            if (sink->queryInterface(notifyIid_, &found) == S_OK && found)
                sink_ = static_cast<EpocSink*>(found);
            plain(EPOC_SINK_REGISTERED, sink_ ? EPOC_STATUS_OK : EPOC_STATUS_FAILED);
        });
    }

    int32_t connect() override
    {
        return queue("connect", [this] {
            // A countdown of refusals kept in the device settings: with 2, the first two connects
            // fail and store 1 and 0, and the third depends on "Connected".
            const uint32_t failures = setting("Connect failures", 0);
            if (failures > 0)
                setSetting("Connect failures", failures - 1);
            connected_ = failures == 0 && setting("Connected", 1) != 0;
            plain(EPOC_CONNECTED, connected_ ? EPOC_STATUS_OK : EPOC_STATUS_NOT_CONNECTED);
        });
    }

    int32_t queryMachine() override
    {
        return queue("machine", [this] { plain(EPOC_MACHINE_INFO, linkStatus()); });
    }

    int32_t readDrives() override
    {
        return queue("drives", [this] {
            Note n;
            n.kind = Note::Kind::Text;
            n.method = EPOC_DRIVES;
            n.status = linkStatus();
            // Drives C and D make eight bytes here; the sink gets the byte count, so the zeros
            // inside do not end the text.
            if (n.status == EPOC_STATUS_OK)
                for (char letter : drives()) {
                    // One 4-byte unit a drive: "C:\" and a NUL, or "C:" in UTF-16.
                    if (wide_)
                        n.bytes += std::string {letter, 0, ':', 0};
                    else
                        n.bytes += std::string {letter, ':', '\\', 0};
                }
            deliver(n);
        });
    }

    int32_t listFolder(const EpocRecord& folder, EpocFolderList* out) override
    {
        if (!out)
            return E_POINTER;
        // Resolved during the call because the record belongs to the caller and may be gone when
        // the worker runs. The closure copies the result, but out stays a bare pointer and must
        // outlive the request.
        const std::optional<std::string> host = devicePath(folder);
        return queue("list " + recordText(folder), [this, host, out] {
            std::error_code ec;
            uint32_t entries = 0;
            if (linkStatus() == EPOC_STATUS_OK && host && fs::is_directory(*host, ec)) {
                // The folder itself counts as one, so an empty folder gives 1 and one with three
                // items gives 4; 0 means no such folder or no link. The status sent below tells
                // only about the link.
                entries = 1;
                for (fs::directory_iterator it(*host, ec), end; !ec && it != end; it.increment(ec))
                    ++entries;
            }
            out->entries = entries;
            plain(EPOC_FOLDER_LISTED, linkStatus());
        });
    }

    int32_t makeFolder(const EpocRecord& folder) override
    {
        const std::optional<std::string> host = devicePath(folder, true);
        return queue("make " + recordText(folder), [this, host] {
            std::error_code ec;
            // create_directory makes one level only and returns false for a folder that exists, so
            // with the link up a missing parent or a repeated call ends in EPOC_STATUS_FAILED.
            const bool made = linkStatus() == EPOC_STATUS_OK && host && fs::create_directory(*host, ec);
            plain(EPOC_FOLDER_MADE, made ? EPOC_STATUS_OK : linkStatus() ? linkStatus() : EPOC_STATUS_FAILED);
        });
    }

    int32_t copyFromDevice(const EpocRecord& device, const EpocRecord& pc) override
    {
        const std::optional<std::string> from = devicePath(device);
        const std::optional<PathArg> to = pcPath(pc);
        // An unusable path is not refused here: the call still answers S_OK, and the client hears
        // of the failure through EPOC_COPY_DONE.
        return queue("from " + recordText(device), [this, from, to] {
            copy(from ? std::optional<PathArg>(PathArg::native(*from)) : std::nullopt, to);
        });
    }

    int32_t copyToDevice(const EpocRecord& pc, const EpocRecord& device) override
    {
        const std::optional<PathArg> from = pcPath(pc);
        const std::optional<std::string> to = devicePath(device);
        return queue("to " + recordText(device), [this, from, to] {
            copy(from, to ? std::optional<PathArg>(PathArg::native(*to)) : std::nullopt);
        });
    }

    int32_t deleteFile(const EpocRecord& device) override
    {
        const std::optional<std::string> host = devicePath(device);
        return queue("delete " + recordText(device), [this, host] {
            std::error_code ec;
            // fs::remove would also delete an empty folder, hence the test for a regular file
            // first.
            const bool gone = linkStatus() == EPOC_STATUS_OK && host && fs::is_regular_file(*host, ec) &&
                              fs::remove(*host, ec);
            plain(EPOC_DELETED, gone ? EPOC_STATUS_OK : EPOC_STATUS_FAILED);
        });
    }

    int32_t renameFile(const EpocRecord& from, const EpocRecord& to) override
    {
        const std::optional<std::string> a = devicePath(from), b = devicePath(to);
        return queue("rename " + recordText(from) + " " + recordText(to), [this, a, b] {
            std::error_code ec;
            // fs::rename can replace an existing target, so the target must be absent.
            // symlink_status looks at the name itself, so even a link that points nowhere counts
            // as taken.
            bool done = linkStatus() == EPOC_STATUS_OK && a && b && fs::is_regular_file(*a, ec) &&
                        fs::symlink_status(*b, ec).type() == fs::file_type::not_found;
            if (done) {
                fs::rename(*a, *b, ec);
                done = !ec;
            }
            plain(EPOC_RENAMED, done ? EPOC_STATUS_OK : EPOC_STATUS_FAILED);
        });
    }

    int32_t takeName(const EpocRecord& name) override
    {
        // The name goes into the log only; nothing is stored, and the answer is the link status.
        return queue("name " + recordText(name), [this] { plain(EPOC_NAME_TAKEN, linkStatus()); });
    }

    int32_t disconnect() override
    {
        return queue("disconnect", [this] {
            connected_ = false;
            plain(EPOC_DISCONNECTED, EPOC_STATUS_OK);
        });
    }

    // On the creating thread, from the server window. The note is the one
    // the worker is sending; a message that is not that send (one posted by
    // another process, say) finds nothing to deliver.
    void handle(WPARAM sequence)
    {
        Note* pending = nullptr;
        {
            // Held only while the note is taken. A sink that dispatches messages can bring this
            // thread back into handle(), and one thread cannot lock a std::mutex twice.
            std::lock_guard lk(noteLock_);
            if (!pendingNote_ || sequence != pendingSequence_)
                return;
            pending = pendingNote_;
            pendingNote_ = nullptr;
        }
        // The note lives on the worker's stack. The reference holds because the worker stays
        // blocked in sendMessage() until this handler returns.
        Note& n = *pending;
        if (stopping_ || !sink_)
            return;
        switch (n.kind) {
        case Note::Kind::Plain: sink_->notify(n.method, n.status); break;
        case Note::Kind::Progress: sink_->progress(n.status, n.value, &n.cancel); break;
        case Note::Kind::Text:
            sink_->text(n.method, n.status, reinterpret_cast<const uint8_t*>(n.bytes.data()), uint32_t(n.bytes.size()));
            break;
        }
    }

private:
    ~SimulatedServer() = default;

    // The last release: the worker ends after its current request, while
    // this thread keeps serving the notifications it may still be sending.
    void shutDown()
    {
        {
            // stopping_ changes under m_ so that the worker cannot miss it between testing its
            // wait condition and going to sleep. Requests not yet started are dropped.
            std::lock_guard lk(m_);
            stopping_ = true;
            requests_.clear();
        }
        cv_.notify_all();
        // A plain join would deadlock if the worker were inside sendMessage(), which needs this
        // thread to dispatch. Input wakes the wait, peekMessage() serves the send, and the event
        // is tested again.
        while (waitForSingleObject(done_, 0) != WAIT_OBJECT_0) {
            msgWaitForMultipleObjects(1, &done_, false, INFINITE, QS_ALLINPUT);
            MSG msg;
            peekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); // serves the sent notifications
        }
        // The join comes before closeHandle() because the worker's last act is to signal done_. A
        // window must be destroyed by the thread that made it, so the final release belongs on
        // that thread.
        worker_.join();
        closeHandle(done_);
        destroyWindow(window_);
        delete this;
    }

    // S_OK means accepted, not done; the outcome comes later as a notification. Once shutDown()
    // has set stopping_, nothing more is accepted.
    int32_t queue(std::string line, std::function<void()> request)
    {
        {
            std::lock_guard lk(m_);
            if (stopping_)
                return E_FAIL;
            requests_.push_back({std::move(line), std::move(request)});
        }
        cv_.notify_all();
        return S_OK;
    }

    void run()
    {
        for (;;) {
            std::pair<std::string, std::function<void()>> next;
            {
                // The lock covers only the choice of the next request, so clients can queue more
                // while one runs. Stopping is tested before the queue is read, so leftover
                // requests do not start.
                std::unique_lock lk(m_);
                cv_.wait(lk, [this] { return stopping_ || !requests_.empty(); });
                if (stopping_)
                    break;
                next = std::move(requests_.front());
                requests_.pop_front();
            }
            log(next.first);
            next.second();
        }
        setEvent(done_);
    }

    void deliver(Note& n)
    {
        // "Silent" suppresses the notes only: the request still does its work while the client
        // hears nothing. A progress note then keeps cancel at 0, so a copy runs on.
        if (stopping_ || setting("Silent", 0) != 0)
            return;
        WPARAM sequence;
        {
            std::lock_guard lk(noteLock_);
            sequence = ++pendingSequence_;
            pendingNote_ = &n;
        }
        // Blocks until the creating thread has run handle(), which keeps n valid and gives
        // progress() its cancel answer.
        sendMessage(window_, WM_SERVER_NOTE, sequence, 0);
        // handle() has normally cleared the pointer already; if the send reached no handler, this
        // keeps a pointer to a finished note from staying behind.
        std::lock_guard lk(noteLock_);
        pendingNote_ = nullptr;
    }

    void plain(uint32_t method, int32_t status)
    {
        Note n;
        n.method = method;
        n.status = status;
        deliver(n);
    }

    // True when the client asked to stop.
    bool progress(uint16_t value)
    {
        Note n;
        n.kind = Note::Kind::Progress;
        n.method = EPOC_PROGRESS;
        n.value = value;
        deliver(n);
        return n.cancel != 0;
    }

    void copy(const std::optional<PathArg>& from, const std::optional<PathArg>& to)
    {
        if (linkStatus() != EPOC_STATUS_OK || !from || !to) {
            plain(EPOC_COPY_DONE, linkStatus() ? linkStatus() : EPOC_STATUS_FAILED);
            return;
        }
        // Both files are closed before the client hears the outcome, so it
        // may open or delete the copy at once.
        plain(EPOC_COPY_DONE, copyFiles(*from, *to));
    }

    int32_t copyFiles(const PathArg& from, const PathArg& to)
    {
        File in(from, FILE_FLAG_READ | FILE_FLAG_OPEN_EXISTING | FILE_FLAG_SHARE_READ);
        File out;
        if (!in.isOpen() || !out.open(to, FILE_FLAG_WRITE | FILE_FLAG_CREATE_ALWAYS))
            return EPOC_STATUS_FAILED;
        const int64_t size = in.size();
        int64_t done = 0;
        char buffer[kChunk];
        // Sent before any data, so the client can cancel early. For an empty file it is the only
        // progress note: the loop never runs, so nothing is divided by a zero size.
        if (progress(0))
            return EPOC_STATUS_CANCELLED;
        while (done < size) {
            const size_t n = in.read(buffer, sizeof buffer);
            // A read that yields nothing before size is reached counts as a failure; without this
            // test the loop would never end.
            if (n == 0 || out.write(buffer, n) != n)
                return EPOC_STATUS_FAILED;
            done += int64_t(n);
            // A percentage, multiplied before dividing in 64 bits: 10000 bytes go in chunks of
            // 4096, 4096 and 1808, giving 40, 81 and 100.
            if (progress(uint16_t(done * 100 / size)))
                return EPOC_STATUS_CANCELLED;
        }
        return EPOC_STATUS_OK;
    }

    // Reads the setting each time, so a link switched off after connect() is noticed by the next
    // request.
    int32_t linkStatus() const { return connected_ && setting("Connected", 1) != 0 ? EPOC_STATUS_OK : EPOC_STATUS_NOT_CONNECTED; }

    std::string folder() const { return handheldDeviceFolder(kind_); }

    // The drive letters: the device folder's one-letter subfolders.
    std::string drives() const
    {
        std::string letters;
        std::error_code ec;
        for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z' && it->is_directory(ec))
                letters += name;
        }
        // directory_iterator promises no order, so the letters are sorted to give clients a stable
        // list.
        std::sort(letters.begin(), letters.end());
        return letters;
    }

    // The text of a record, bounded by its 260 characters; nullopt when it
    // has no NUL there.
    std::optional<std::u16string> recordUnits(const EpocRecord& r) const
    {
        if (wide_) {
            const char16_t* end = std::find(r.wide, r.wide + EPOC_RECORD_CHARS, u'\0');
            if (end == r.wide + EPOC_RECORD_CHARS)
                return std::nullopt;
            return std::u16string(r.wide, end);
        }
        const char* end = std::find(r.ansi, r.ansi + EPOC_RECORD_CHARS, '\0');
        if (end == r.ansi + EPOC_RECORD_CHARS)
            return std::nullopt;
        return utf8ToUtf16(ansiToUtf8(std::string(r.ansi, end)));
    }

    std::string recordText(const EpocRecord& r) const { return utf16ToUtf8(recordUnits(r).value_or(u"?")); }

    // "X:\a\b" below the device folder; nullopt for anything else, a drive
    // the device lacks (C is made when makeDrive), or a component that is
    // empty, "." or "..", or holds '/' or a control character.
    std::optional<std::string> devicePath(const EpocRecord& r, bool makeDrive = false) const
    {
        const std::optional<std::u16string> text = recordUnits(r);
        if (r.kind != EPOC_DEVICE_PATH || !text || text->size() < 2 || (*text)[1] != u':')
            return std::nullopt;
        char16_t letter = (*text)[0];
        if (letter >= u'a' && letter <= u'z')
            letter = char16_t(letter - 32);
        if (letter < u'A' || letter > u'Z')
            return std::nullopt;
        std::string out = folder() + "/" + char(letter);
        std::error_code ec;
        if (makeDrive && letter == u'C')
            fs::create_directories(out, ec);
        if (!fs::is_directory(out, ec))
            return std::nullopt;
        std::u16string_view rest = std::u16string_view(*text).substr(2);
        // The backslash is optional: "C:" and "C:\" both give the drive's own folder, and "C:docs"
        // is taken as "C:\docs".
        if (!rest.empty() && rest[0] == u'\\')
            rest.remove_prefix(1);
        if (!rest.empty() && !appendDeviceComponents(out, rest))
            return std::nullopt;
        return out;
    }

    std::optional<PathArg> pcPath(const EpocRecord& r) const
    {
        const std::optional<std::u16string> text = recordUnits(r);
        if (r.kind != EPOC_PC_PATH || !text || text->empty())
            return std::nullopt;
        return PathArg(*text);
    }

    uint32_t setting(const char* name, uint32_t fallback) const { return handheldDeviceSetting(kind_, name, fallback); }
    void setSetting(const char* name, uint32_t value) const { setHandheldDeviceSetting(kind_, name, value); }

    void log(const std::string& line) const
    {
        std::error_code ec;
        // Opening for append creates a file but no folders, so the folder comes first. The
        // temporary stream closes at the end of its statement, so the line is handed to the system
        // before the request runs.
        fs::create_directories(folder(), ec);
        std::ofstream(folder() + "/requests.log", std::ios::app) << line << '\n';
    }

    const HandheldSoftware kind_;
    const Guid iid_;
    const Guid notifyIid_;
    const bool wide_;
    const HWND window_;
    // Starts at 1 for the pointer coCreateInstance() gives out, which the client must release.
    std::atomic<uint32_t> refs_ {1};
    std::atomic<bool> stopping_ {false};
    std::atomic<bool> connected_ {false};
    EpocSink* sink_ = nullptr; // set and read on the worker and, under a send, the creating thread
    Handle done_ = nullptr;
    std::mutex noteLock_;
    // Null when no note is waiting to be handled; guarded, like the number below, by noteLock_.
    Note* pendingNote_ = nullptr;
    WPARAM pendingSequence_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::pair<std::string, std::function<void()>>> requests_;
    std::thread worker_;
};

LRESULT serverWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SERVER_NOTE) {
        // Null until the constructor has stored its pointer, since the window exists before the
        // server does.
        if (auto* server = reinterpret_cast<SimulatedServer*>(getWindowLongPtr(hwnd, GWLP_USERDATA)))
            server->handle(wParam);
        return 0;
    }
    return defWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

int32_t coCreateInstance(const Guid& clsid, uint32_t context, const Guid& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HandheldSoftware kind;
    Guid serverIid, notifyIid;
    bool wide;
    if (clsid == CLSID_PSION_CONNECT) {
        kind = HandheldSoftware::Psion;
        serverIid = IID_PSION_CONNECT;
        notifyIid = IID_PSION_NOTIFY;
        wide = false;
    } else if (clsid == CLSID_NOKIA_CONNECT) {
        kind = HandheldSoftware::Nokia;
        serverIid = IID_NOKIA_CONNECT;
        notifyIid = IID_NOKIA_NOTIFY;
        wide = true;
    } else {
        return REGDB_E_CLASSNOTREG;
    }
    if (!(context & CLSCTX_INPROC_SERVER) || !handheldSoftwareInstalled(kind))
        return REGDB_E_CLASSNOTREG;
    if (iid != serverIid && iid != IID_UNKNOWN)
        return E_NOINTERFACE;
    if (!registerWindowClass())
        return E_FAIL;
    // Made on the caller's thread, which ties the sink calls to that thread. Ownership passes to
    // the server, whose shutDown() destroys it.
    HWND window = createWindowEx(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr);
    if (!window)
        return E_FAIL;
    *out = static_cast<EpocServer*>(new SimulatedServer(kind, serverIid, notifyIid, wide, window));
    return S_OK;
}

} // namespace platform::epoc
