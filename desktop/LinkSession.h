// The manager's one link session with the device: it wraps the library's
// exports, keeps the device's information record and the link state the
// rest of the manager tests before it starts an operation, and prepares the
// copy of a title that a send hands to the library. The library answers
// with WM_LINK_STATUS messages, whose codes reach OnStatus first.
#pragma once

#include "desktop/LinkLibrary.h"
#include "desktop/TitleStore.h"
#include "platform/kernel/Handle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace desktop {

// Posted by the information thread: ask the card for its information again.
inline constexpr int LINK_INFO_REQUEST = 1124;
inline constexpr uint32_t INFO_THREAD_DELAY_MS = 2000;
inline constexpr unsigned long DEVICE_INFO_SIZE = 87;
// The device information record: the free bytes on the card.
inline constexpr size_t INFO_AT_FREE_BYTES = 41;

// Power states as the library reports them.
enum : int { POWER_UNKNOWN = 0, POWER_NORMAL = 1, POWER_LOW = 2 };

// The information thread's work: sleeps INFO_THREAD_DELAY_MS, then posts
// WM_LINK_STATUS with LINK_INFO_REQUEST to the window.
void InfoThreadProc(platform::HWND window);

class CComThread {
public:
    explicit CComThread(LinkLibrary& library = kx7Library());
    // Waits for the information threads still sleeping.
    ~CComThread();
    CComThread(const CComThread&) = delete;
    CComThread& operator=(const CComThread&) = delete;

    void Ping(platform::HWND notify);
    // 1 when the library took the request, 0 when it refused (nothing changes).
    int RequestInfo(platform::HWND notify, platform::HWND status);
    // The library's answer; busy when it started. An image (system form)
    // that the library cannot be given is told, and answers 0.
    int Backup(const std::string& imagePath, platform::HWND notify, platform::HWND status);
    int Restore(const std::string& imagePath, platform::HWND notify, platform::HWND status);
    // Sends a listed title: 1 when the download started, else 0 (after a
    // message for a missing, corrupt or too big title).
    int SendTitle(const TitleEntry& title, platform::HWND notify, platform::HWND status, platform::HWND progress);
    // Sends the first record of a title file that the reader handed over to
    // the end of the card's free space: the content length when the download
    // started, else 0. A title that cannot be read, is corrupted, too big
    // or cannot be copied, or a store the library cannot be given, is told
    // here; a link that is not ready is not. path: system form.
    uint32_t SendReaderTitle(
        const std::string& path, platform::HWND notify, platform::HWND status, platform::HWND progress);
    // Not busy, the card present and the power normal.
    bool IsReady() const;
    void OnStatus(int code);
    // Posts LINK_INFO_REQUEST to the window after INFO_THREAD_DELAY_MS.
    void StartInfoThread(platform::HWND window);

    // The file handed to the library for the current operation (absolute,
    // 1252 as the library takes it).
    const std::string& Path() const { return path_; }
    const uint8_t* Info() const { return info_; }
    uint32_t FreeBytes() const;
    bool IsBusy() const { return busy_; }
    bool IsInfoPending() const { return infoPending_; }
    bool IsCardPresent() const { return cardPresent_; }
    bool IsDownloadRunning() const { return downloadRunning_; }
    int PowerState() const { return power_; }

private:
    int startDownload(const std::string& copy, uint32_t length, uint32_t address, platform::HWND notify,
        platform::HWND status, platform::HWND progress, int appType);
    // Writes the record's content to the copy and checks it fits the card
    // (telling when it does not); false after dropping the copy.
    bool copyFitsTheCard(const CQvb& record, const std::string& copy, const char* tooBigCaption);
    void dropCopy(const std::string& copy);

    LinkLibrary& library_;
    std::string path_;
    // The copy of the running download, deleted when it ends. Kept apart
    // from path_, which a refused backup or restore changes too.
    std::string downloadCopy_;
    uint8_t info_[DEVICE_INFO_SIZE] = {};
    unsigned long infoSize_ = DEVICE_INFO_SIZE;
    bool busy_ = false;
    bool infoPending_ = false;
    bool cardPresent_ = false;
    bool downloadRunning_ = false;
    int power_ = POWER_UNKNOWN;
    std::vector<platform::Handle> infoThreads_;
};

} // namespace desktop
