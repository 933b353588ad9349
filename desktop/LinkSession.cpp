// The link session's operations and its answer to the library's codes.
#include "desktop/LinkSession.h"

#include "devicelink/kx7.h"
#include "foundation/core/Endian.h"
#include "platform/system/Files.h"
#include "platform/Message.h"
#include "platform/controls/MessageBox.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace desktop {

namespace {

constexpr const char* MANAGER_CAPTION = "QUILLOX Desktop Manager";
constexpr const char* TITLE_NOT_FOUND =
    "The title you selected was not found.  Please click the Refresh button and try again.";
constexpr const char* TITLE_CORRUPTED =
    "The title you selected has been corrupted.  Please download the title from the Web again and retry.";
constexpr const char* TITLE_NOT_COPIED =
    "The selected title could not be copied for sending.  Please check that your disk has free space and retry.";
constexpr const char* TITLE_TOO_BIG =
    "The selected title is too big for the QUILLOX Expansion Card currently in your handheld.";

constexpr const char* STORE_UNREACHABLE =
    "Your title folder cannot be reached by the device link: its name cannot be passed on.";

void tell(const char* text, const char* caption)
{
    platform::messageBox(nullptr, text, caption, platform::MB_OK);
}

// Reads the record at offset of a title file; false when the file does not
// open (nothing else is known then). result receives CQvb::Read's answer.
bool readRecordAt(const std::string& path, int64_t offset, CQvb& record, int& result)
{
    platform::File file;
    // Pipes and devices are no title files.
    if (!platform::isRegularFile(platform::PathArg::native(path)) ||
        !file.open(platform::PathArg::native(path), platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING | platform::FILE_FLAG_SHARE_READ))
        return false;
    // A record that can't be reached by seeking counts as a bad header, and the function still
    // returns true: the callers then report a corrupted title, not a missing one.
    result = file.seek(offset, platform::SeekOrigin::Begin) == offset ? record.Read(&file) : QVB_BAD_HEADER;
    return true;
}

// Carries the window to the new thread. It is on the heap because StartInfoThread returns before
// the thread is done with it; the thread frees it.
struct InfoRequest {
    platform::HWND window;
};

uint32_t infoThreadStart(void* argument)
{
    const platform::HWND window = static_cast<InfoRequest*>(argument)->window;
    delete static_cast<InfoRequest*>(argument);
    InfoThreadProc(window);
    return 0;
}

} // namespace

void InfoThreadProc(platform::HWND window)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(INFO_THREAD_DELAY_MS));
    // The code travels in the high word of wParam: 1124 << 16 is 73662464.
    platform::postMessage(window, devicelink::WM_LINK_STATUS, platform::WPARAM(LINK_INFO_REQUEST) << 16, 0);
}

CComThread::CComThread(LinkLibrary& library) : library_(library) {}

CComThread::~CComThread()
{
    // Joins before closing each handle, so destruction can block for about INFO_THREAD_DELAY_MS if
    // a thread has only just started.
    for (platform::Handle thread : infoThreads_) {
        platform::joinThread(thread, nullptr);
        platform::closeHandle(thread);
    }
}

void CComThread::Ping(platform::HWND notify)
{
    // The presence codes in OnStatus leave busy_ set, so IsReady stays false after a ping until
    // another code clears it, such as the end of an information request.
    busy_ = true;
    library_.pingKX7(notify);
}

int CComThread::RequestInfo(platform::HWND notify, platform::HWND status)
{
    // While a request is pending the library may be writing the buffer:
    // the refusal that follows must not have wiped it.
    if (!infoPending_)
        std::memset(info_, 0, sizeof info_);
    // The library gets a pointer to this size, so it is set to the full buffer again before each
    // request.
    infoSize_ = DEVICE_INFO_SIZE;
    if (library_.getInfo(reinterpret_cast<char*>(info_), &infoSize_, notify, status) != 1)
        return 0;
    infoPending_ = true;
    busy_ = true;
    return 1;
}

int CComThread::Backup(const std::string& imagePath, platform::HWND notify, platform::HWND status)
{
    const std::optional<std::string> image = LibraryPathOf(imagePath);
    if (!image) {
        tell(STORE_UNREACHABLE, MANAGER_CAPTION);
        return 0;
    }
    path_ = *image;
    const int answer = library_.backupDatabase(path_.c_str(), notify, status);
    if (answer == 1)
        busy_ = true;
    // The library's answer is passed on as it is; only 1 marks the link busy, and OnStatus clears
    // that on the done or failed code.
    return answer;
}

int CComThread::Restore(const std::string& imagePath, platform::HWND notify, platform::HWND status)
{
    const std::optional<std::string> image = LibraryPathOf(imagePath);
    if (!image) {
        tell(STORE_UNREACHABLE, MANAGER_CAPTION);
        return 0;
    }
    path_ = *image;
    const int answer = library_.restoreDatabase(path_.c_str(), notify, status);
    if (answer == 1)
        busy_ = true;
    return answer;
}

uint32_t CComThread::FreeBytes() const
{
    // Four bytes, lowest first: 00 00 02 00 reads as 131072. Before a record has arrived the
    // buffer is zero, so the card seems full and a title with content is refused as too big.
    return foundation::readU32LE(info_ + INFO_AT_FREE_BYTES);
}

bool CComThread::IsReady() const
{
    // POWER_UNKNOWN, the starting state, isn't enough: an information record or LINK_POWER_OK must
    // have come first.
    return !busy_ && cardPresent_ && power_ == POWER_NORMAL;
}

void CComThread::dropCopy(const std::string& copy)
{
    // The empty name is normal: downloadCopy_ is empty when a download code arrives with no copy
    // on record.
    if (!copy.empty() && platform::fileExists(copy))
        platform::deleteFile(copy);
}

int CComThread::startDownload(const std::string& copy, uint32_t length, uint32_t address, platform::HWND notify,
    platform::HWND status, platform::HWND progress, int appType)
{
    // The library takes progress before status, the reverse of this method's order. All are window
    // handles, so the compiler wouldn't notice a swap.
    const int answer = library_.download(copy.c_str(), length, address, notify, progress, status, appType);
    if (answer != 1) {
        dropCopy(copy);
        return answer;
    }
    // From here the copy belongs to the running download; OnStatus deletes it when the download
    // ends. On other answers it has been deleted above.
    busy_ = true;
    downloadRunning_ = true;
    downloadCopy_ = copy;
    return answer;
}

bool CComThread::copyFitsTheCard(const CQvb& record, const std::string& copy, const char* tooBigCaption)
{
    const std::vector<uint8_t>& content = record.GetContent();
    if (!platform::replaceFileContents(copy, content.data(), content.size())) {
        tell(TITLE_NOT_COPIED, MANAGER_CAPTION);
        dropCopy(copy);
        return false;
    }
    // A title exactly as long as the free space fits. Passing this test is also what keeps free -
    // length in the callers from wrapping below zero.
    if (FreeBytes() < record.GetContentLength()) {
        tell(TITLE_TOO_BIG, tooBigCaption);
        dropCopy(copy);
        return false;
    }
    return true;
}

int CComThread::SendTitle(
    const TitleEntry& title, platform::HWND notify, platform::HWND status, platform::HWND progress)
{
    // The temporary file exists on disk from here on, so each later return without a started
    // download has to delete it.
    auto made = platform::makeTempFile("zqt");
    if (!made)
        return 0;
    const std::string copy = platform::osTextToAnsi(*made);
    // Converting to ANSI and back shows whether a character was lost: if the result differs from
    // the original path, the ANSI text doesn't name this file.
    if (platform::ansiToOsText(copy) != *made) {
        // The library takes ANSI paths: one it cannot spell would name
        // another file.
        platform::deleteFile(platform::PathArg::native(*made));
        return 0;
    }
    path_ = copy;

    CQvb record;
    int result = QVB_OK;
    if (!readRecordAt(title.file, title.offset, record, result)) {
        tell(TITLE_NOT_FOUND, MANAGER_CAPTION);
        dropCopy(copy);
        return 0;
    }
    if (result != QVB_OK) {
        tell(TITLE_CORRUPTED, MANAGER_CAPTION);
        dropCopy(copy);
        return 0;
    }
    // The file changed since it was listed: what stands there now is not
    // the title chosen.
    if (record.GetName() != title.record.GetName()) {
        tell(TITLE_NOT_FOUND, MANAGER_CAPTION);
        dropCopy(copy);
        return 0;
    }
    // The copy has already been dropped and the user told when this fails.
    if (!copyFitsTheCard(record, copy, PROGRAM_NAME))
        return 0;
    const uint32_t free = FreeBytes(), length = record.GetContentLength();
    // An application is sent with address 0, data to the end of the free space: with 100000 bytes
    // free and a length of 30000, the address is 70000. Other types are dropped without a message.
    switch (record.GetType()) {
    case TITLE_TYPE_APPLICATION:
        return startDownload(copy, length, 0, notify, status, progress, TITLE_TYPE_APPLICATION);
    case TITLE_TYPE_DATA:
        return startDownload(copy, length, free - length, notify, status, progress, TITLE_TYPE_DATA);
    default:
        dropCopy(copy);
        return 0;
    }
}

uint32_t CComThread::SendReaderTitle(
    const std::string& path, platform::HWND notify, platform::HWND status, platform::HWND progress)
{
    if (!IsReady())
        return 0;
    // "temp" in the store.
    const std::string store = TitleStoreFolder();
    const std::optional<std::string> inStore =
        store.empty() ? std::nullopt : LibraryPathOf(platform::joinPath(store, "temp"));
    if (!inStore) {
        tell(STORE_UNREACHABLE, MANAGER_CAPTION);
        return 0;
    }
    // The name is fixed, so each send writes over the same file. The read failures below return
    // without dropping it, because nothing has been written to it yet.
    const std::string copy = *inStore;
    path_ = copy;

    CQvb record;
    int result = QVB_OK;
    if (!readRecordAt(path, 0, record, result)) {
        tell(TITLE_NOT_FOUND, MANAGER_CAPTION);
        return 0;
    }
    if (result != QVB_OK) {
        tell(TITLE_CORRUPTED, MANAGER_CAPTION);
        return 0;
    }
    if (!copyFitsTheCard(record, copy, MANAGER_CAPTION))
        return 0;
    const uint32_t free = FreeBytes(), length = record.GetContentLength();
    // An empty title would start a download whose answer reads as "nothing
    // started".
    if (length == 0) {
        dropCopy(copy);
        return 0;
    }
    return startDownload(copy, length, free - length, notify, status, progress, TITLE_TYPE_DATA) == 1 ? length : 0;
}

void CComThread::OnStatus(int code)
{
    using namespace devicelink;
    // Clears busy_ only if an information request was pending, as the flag may otherwise belong to
    // another operation. The power state is taken over in either case.
    auto settleInfo = [this](int power) {
        if (infoPending_) {
            infoPending_ = false;
            busy_ = false;
        }
        power_ = power;
    };
    switch (code) {
    case LINK_DEVICE_PRESENT:
        cardPresent_ = true;
        break;
    case LINK_DEVICE_GONE:
        cardPresent_ = false;
        break;
    case LINK_INFO_READY:
        settleInfo(POWER_NORMAL);
        break;
    case LINK_INFO_NO_CA_ACK:
        settleInfo(POWER_LOW);
        break;
    case LINK_INFO_FAILED:
    case LINK_INFO_BUFFER_TOO_SMALL:
        settleInfo(POWER_UNKNOWN);
        break;
    case LINK_DOWNLOAD_DONE:
    case LINK_DOWNLOAD_FAILED:
        // busy_ is left set here, unlike after a backup or restore: IsReady stays false until a
        // later code clears it, such as the end of a new information request, which also refreshes
        // the free bytes.
        dropCopy(downloadCopy_);
        downloadCopy_.clear();
        downloadRunning_ = false;
        break;
    case LINK_BACKUP_DONE:
    case LINK_BACKUP_FAILED:
    case LINK_RESTORE_DONE:
    case LINK_RESTORE_FAILED:
    case LINK_ERASE_DONE:
    case LINK_ERASE_FAILED:
        busy_ = false;
        break;
    case LINK_POWER_OK:
        power_ = POWER_NORMAL;
        break;
    case LINK_POWER_LOW:
        power_ = POWER_LOW;
        break;
    default:
        break;
    }
}

void CComThread::StartInfoThread(platform::HWND window)
{
    // Threads that have posted already are let go.
    std::erase_if(infoThreads_, [](platform::Handle thread) {
        // A timeout of 0 tests without waiting. A finished thread's handle is closed and taken out
        // of the list together, so the destructor doesn't close it a second time.
        if (platform::waitForSingleObject(thread, 0) != platform::WAIT_OBJECT_0)
            return false;
        platform::closeHandle(thread);
        return true;
    });
    // The started thread takes over the request and deletes it; if no thread starts, it is deleted
    // here.
    auto* request = new InfoRequest{window};
    if (platform::Handle thread = platform::startThread(infoThreadStart, request, nullptr))
        infoThreads_.push_back(thread);
    else
        delete request;
}

} // namespace desktop
