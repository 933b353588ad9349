// The children of a window, for dialogs and controls that walk their
// siblings (tab order, radio groups).
#include "platform/system/LastError.h"
#include "platform/ui/WindowSystem.h"

namespace platform {

bool enumChildWindows(HWND parent, std::vector<HWND>* out)
{
    if (!out)
        return false;
    out->clear();
    std::lock_guard lk(ui::windowLock());
    ui::Window* w = ui::findLocked(parent);
    if (!w) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    for (HWND c : w->children) {
        ui::Window* cw = ui::findLocked(c);
        if (cw && !cw->destroying)
            out->push_back(c);
    }
    return true;
}

} // namespace platform
