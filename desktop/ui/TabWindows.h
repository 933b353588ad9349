// The web, databank and help tabs. The frame creates them and the link
// status reaches the databank tab; what they show is built on top of these.
#pragma once

#include "desktop/ui/Wnd.h"

namespace desktop {

class CWndWeb : public CWnd {};
class CWndHelp : public CWnd {};

class CWndDataBank : public CWnd {
public:
    // The date of the last backup, from the databank image's time.
    virtual void ShowBackupDate() {}
    // Stops the progress that runs while a backup or restore is under way.
    virtual void StopProgress() {}
};

} // namespace desktop
