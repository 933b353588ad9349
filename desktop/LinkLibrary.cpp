// The manager's link to kx7: each call goes straight to the export.
#include "desktop/LinkLibrary.h"

#include "devicelink/kx7.h"

namespace desktop {

namespace {

// Holds no state; it passes arguments and answers through unchanged. The leading :: is needed in
// each method: without it the name would find the member itself, and the call would recurse or
// fail to compile.
class Kx7Library final : public LinkLibrary {
public:
    int pingKX7(platform::HWND notify) override { return ::pingKX7(notify); }
    int getInfo(char* buffer, unsigned long* size, platform::HWND notify, platform::HWND status) override
    {
        return ::getInfo(buffer, size, notify, status);
    }
    int download(const char* path, unsigned long length, unsigned long address, platform::HWND notify,
        platform::HWND progress, platform::HWND status, int appType) override
    {
        return ::download(path, length, address, notify, progress, status, appType);
    }
    int backupDatabase(const char* path, platform::HWND notify, platform::HWND status) override
    {
        return ::backupDatabase(path, notify, status);
    }
    int restoreDatabase(const char* path, platform::HWND notify, platform::HWND status) override
    {
        return ::restoreDatabase(path, notify, status);
    }
};

} // namespace

LinkLibrary& kx7Library()
{
    // Built on the first call and shared by all callers until the program ends, so the returned
    // reference can be kept.
    static Kx7Library library;
    return library;
}

} // namespace desktop
