// The device book list and its dialog: the books kept in "kx7config.xml"
// below "My eBooks", the room they take on the handheld's card, and the
// send that writes a title file and a ".lst" list into the desktop
// manager's contents folder. The dialog runs modeless on a thread of its
// own; a listener thread takes the paths that later readers hand over.
// Both change the list only under its lock.
#pragma once

#include "reader/app/dialogs/SkinnedDialog.h"

#include "foundation/text/String.h"
#include "foundation/system/SyncHandle.h"
#include "foundation/system/Thread.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace reader {

struct DeviceBook {
    foundation::String path;
    foundation::String title; // ANSI; the path for a missing file
    uint32_t size = 0;        // 0 for a missing file
    uint8_t gazzel = 0;       // a news book, or a missing entry kept as one
};

inline constexpr uint32_t DEVICE_CARD_2MB = 0x200000;
inline constexpr uint32_t DEVICE_CARD_4MB = 0x400000;
inline constexpr uint32_t DEVICE_BOOK_OVERHEAD = 6;
inline constexpr uint32_t DEVICE_LABEL_FITS = 0xC000;
inline constexpr uint32_t DEVICE_LABEL_FULL = 255;

inline constexpr char DEVICE_WINDOW_EVENT[] = "ZevoReader-CorvaneQuillox3-window-event";
inline constexpr char DEVICE_CONFIG_MUTEX[] = "ZevoReader-CorvaneQuillox3-config-mutex";
inline constexpr char DEVICE_REGISTER_EVENT[] = "ZevoReader-CorvaneQuillox3-register-event";
inline constexpr char DEVICE_PIPE[] = "ZevoReader-CorvaneQuillox3-pipe";
inline constexpr uint32_t DEVICE_PIPE_TIMEOUT_MS = 2000;

// The desktop manager's configuration key (HKCU).
inline constexpr char DESKTOP_CONFIG_KEY[] = "Software\\Corvane\\QUILLOX Desktop\\1.0\\Config";

class DeviceSyncDialog final : public SkinnedDialog {
public:
    DeviceSyncDialog();
    ~DeviceSyncDialog() override; // stop() first
    DeviceSyncDialog(const DeviceSyncDialog&) = delete;
    DeviceSyncDialog& operator=(const DeviceSyncDialog&) = delete;

    // The program folder with its separator: the device files lie in its
    // "quillox" folder.
    foundation::String programFolder;
    // The job's window event: set by a later job to bring the dialog up.
    platform::Handle windowEvent = nullptr;

    // False for a missing file unless keepMissing (then of size 0), and for
    // a path that names no regular file. A path already listed (A-Z case
    // ignored) changes nothing.
    bool addBook(const foundation::String& path, bool keepMissing);
    bool loadList();
    bool saveList();
    // False for a card below 1 MB, and when a device file is missing (free
    // then stays 0, so that nothing fits).
    bool setCardSize(uint32_t cardSize, uint32_t overhead, uint32_t rounding);
    // The bytes the books need (-1 with rounding 0); updates the label.
    int64_t recompute();
    bool send(bool openInShell, bool silent);

    // The dialog's window to the front, or the dialog thread started.
    void showOrStart();
    // Waits until the dialog is ready; false when its thread ended first.
    bool waitUntilReady();
    // Until the dialog thread has ended (at once when it never started).
    void waitUntilClosed();
    // Closes the dialog and ends the listener, waiting for both threads.
    void stop();

    std::vector<DeviceBook> books();
    uint32_t cardSize();
    int32_t freeBytes();
    uint32_t labelColour() const { return labelColour_; }
    platform::HWND shownWindow() const { return shown_; }

    // "My eBooks/Quillox/kx7config.xml"; false when the folder is missing.
    static bool listPath(foundation::String& path);

protected:
    void initDialog() override;
    bool onCommand(int32_t id, int32_t code) override;
    void staticColour(platform::HWND control, platform::Surface& dc) override;

private:
    struct Lock;
    static uint32_t dialogThreadProc(void* self);
    static uint32_t listenerThreadProc(void* self);
    void dialogLoop();
    void listen();
    void takeHandOver();
    void bringToFront();
    void refreshControls();
    void requestRefresh();
    void showFreeSpace();
    void removeSelected();
    void chooseAndAdd();
    bool loadAnsi(int32_t n, std::string& out) const;
    std::string deviceFile(const char* name) const;
    static std::string listPathText();

    std::vector<DeviceBook> books_;
    foundation::SyncHandle listLock_;
    uint32_t cardSize_ = DEVICE_CARD_2MB;
    int32_t free_ = 0;
    uint32_t overhead_ = DEVICE_BOOK_OVERHEAD;
    uint32_t rounding_ = 1;
    std::string leftText_;
    std::atomic<uint32_t> labelColour_{DEVICE_LABEL_FITS};
    std::atomic<platform::HWND> shown_{nullptr};
    std::atomic<bool> dialogRunning_{false};
    std::atomic<bool> listenerRunning_{false};
    bool listLoaded_ = false;
    foundation::SyncHandle dialogReady_;
    foundation::SyncHandle stopEvent_;
    foundation::SyncHandle registerEvent_;
    foundation::Thread dialogThread_{&DeviceSyncDialog::dialogThreadProc, this};
    foundation::Thread listenerThread_{&DeviceSyncDialog::listenerThreadProc, this};
};

} // namespace reader
