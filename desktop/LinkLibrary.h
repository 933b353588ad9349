// The five exports of the device link library that the manager calls,
// behind an interface so that the tests can put a library of their own in
// its place.
#pragma once

#include "platform/WindowTypes.h"

namespace desktop {

class LinkLibrary {
public:
    virtual ~LinkLibrary() = default;
    virtual int pingKX7(platform::HWND notify) = 0;
    virtual int getInfo(char* buffer, unsigned long* size, platform::HWND notify, platform::HWND status) = 0;
    virtual int download(const char* path, unsigned long length, unsigned long address, platform::HWND notify,
        platform::HWND progress, platform::HWND status, int appType) = 0;
    virtual int backupDatabase(const char* path, platform::HWND notify, platform::HWND status) = 0;
    virtual int restoreDatabase(const char* path, platform::HWND notify, platform::HWND status) = 0;
};

// The device link library itself.
LinkLibrary& kx7Library();

} // namespace desktop
