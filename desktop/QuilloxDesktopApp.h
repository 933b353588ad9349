// The desktop manager's start: one instance per user (a named mutex; a
// second start hands its file to the first with WM_COPYDATA and ends), the
// file named on the command line sorted into the title store or passed to
// the reader, help on "-help", and the centred main frame.
#pragma once

#include "desktop/LinkSession.h"
#include "desktop/ui/MainFrame.h"
#include "platform/kernel/Handle.h"

#include <memory>
#include <string>
#include <vector>

namespace desktop {

inline constexpr const char* DESKTOP_MUTEX = "CORVANE_DESKTOP_MUTEX";
inline constexpr const char* FILE_MANAGER_TITLE = "Inkvale File Manager for QUILLOX";

class CQuilloxDesktopApp {
public:
    // args: the command line's arguments after the program (UTF-8).
    explicit CQuilloxDesktopApp(std::vector<std::string> args, LinkLibrary& library = kx7Library());
    ~CQuilloxDesktopApp();

    // False: the program ends at once (another instance runs).
    bool InitInstance();
    // Runs the message loop until the frame closes; answers ExitInstance.
    int Run();
    int ExitInstance();
    // True when another instance runs (after handing it the file named).
    bool CheckSingleInstance();

    // The reader's program, from its registration; false when not registered.
    static bool GetReaderPath(std::string& out);
    // Hands a ".prc" book to the reader for sending; true when it was a
    // book and the reader is registered.
    static bool SendPrcToReader(const std::string& path);

    CMainFrame* Frame() { return frame_.get(); }

private:
    // The first argument that is not a flag, as the system gave it; "" when
    // none.
    std::string NamedFile() const;
    bool HelpAsked() const;

    std::vector<std::string> args_;
    CComThread link_;
    std::unique_ptr<CMainFrame> frame_;
    platform::Handle mutex_ = nullptr;
    bool launchReader_ = false;
    std::string readerPath_, readerBook_;
};

} // namespace desktop
