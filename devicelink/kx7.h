// The exported interface of the device link library kx7. Every export
// returns at once; the work runs on the library's own threads, which answer
// with WM_LINK_STATUS messages posted to the windows given (the status code
// in the high word of wParam; for LINK_PROGRESS the block number in the
// high word of lParam) and with WM_SETTEXT status texts that stay valid
// while the library is loaded.
#pragma once

#include "platform/WindowTypes.h"

#include <cstdint>

namespace devicelink {

inline constexpr platform::UINT WM_LINK_STATUS = 0x0401; // WM_USER + 1

enum LinkStatus : int {
    LINK_DEVICE_PRESENT = 2,
    LINK_DEVICE_GONE = 3,
    LINK_INFO_READY = 4,
    LINK_INFO_NO_CA_ACK = 5,
    LINK_INFO_FAILED = 6,
    LINK_INFO_BUFFER_TOO_SMALL = 7,
    LINK_DOWNLOAD_DONE = 8,
    LINK_DOWNLOAD_FAILED = 9,
    LINK_BACKUP_DONE = 10,
    LINK_BACKUP_FAILED = 11,
    LINK_RESTORE_DONE = 12,
    LINK_RESTORE_FAILED = 13,
    LINK_ERASE_DONE = 14,
    LINK_ERASE_FAILED = 15,
    LINK_PROGRESS = 16,
    LINK_NO_PORT = 17,
    LINK_POWER_OK = 18,
    LINK_POWER_LOW = 19,
};

// The device information record that getInfo copies into the caller's buffer.
inline constexpr unsigned long DEVICE_INFO_RECORD_SIZE = 87;

} // namespace devicelink

extern "C" {

// 1: abort requested; 0: no download runs or an abort is pending already.
int abortDownload();
// 1 started; 0 when another operation runs or no thread can be started.
// Paths are copied at the call; the information buffer stays the caller's
// until the operation's final message.
int backupDatabase(const char* path, platform::HWND notify, platform::HWND status);
int download(const char* path, unsigned long length, unsigned long address, platform::HWND notify,
    platform::HWND progress, platform::HWND status, int appType);
int eraseApp(platform::HWND notify, platform::HWND status);
int getInfo(char* buffer, unsigned long* size, platform::HWND notify, platform::HWND status);
// 1 started; 0 when the presence thread runs already.
int pingKX7(platform::HWND notify);
int restoreDatabase(const char* path, platform::HWND notify, platform::HWND status);
// 1 when the presence thread was told to stop; 0 when it was not running.
int stopPing();

} // extern "C"
