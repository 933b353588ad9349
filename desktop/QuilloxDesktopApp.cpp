/*
 * Brings the desktop manager up and down. InitInstance lets CheckSingleInstance end a second start
 * before a frame is built, then sorts the named file, creates and shows the window, and starts the
 * reader or opens the help last. A ".prc" book waits in readerPath_, readerBook_ and launchReader_
 * between the sorting and the launch, so the reader starts only once the frame is on screen. Run
 * comes after an InitInstance that answered true, and leaves through ExitInstance.
 */
#include "desktop/QuilloxDesktopApp.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/kernel/Mutex.h"
#include "platform/system/FileFind.h"
#include "platform/system/Files.h"
#include "platform/system/LastError.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"

#include <algorithm>
#include <cctype>

namespace desktop {

using namespace platform;

namespace {

constexpr int kIconBitmap = 128;

std::string lower(std::string s)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 127 would be as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// "-x" is a flag; so is "/x" without a further separator ("/sendtopda=..."),
// while "/home/..." is a path.
bool isFlag(const std::string& a)
{
    // An empty argument counts as a flag, so NamedFile passes over it and goes on to the next one.
    if (a.empty())
        return true;
    if (a[0] == '-')
        return true;
    return a[0] == '/' && a.find_first_of("/\\", 1) == std::string::npos;
}

bool startReader(const std::string& reader, const std::string& book)
{
    // An argument vector: the book's path stays one argument whatever it holds.
    Process p = startProcessOs(ansiToOsText(reader), {READER_SEND_ARGUMENT, book});
    const bool ok = p.valid();
    p.close();
    return ok;
}

void setWindowIcon(HWND hwnd)
{
    auto bitmap = LoadBitmap(kIconBitmap);
    if (!bitmap)
        return;
    std::vector<uint32_t> pixels;
    // Rows are fetched one by one and joined, since the icon call takes a single pointer to all
    // the pixels.
    for (int32_t y = 0; y < bitmap->height(); ++y)
        pixels.insert(pixels.end(), bitmap->row32(y), bitmap->row32(y) + bitmap->width());
    if (HICON icon = createIconFromPixels(bitmap->width(), bitmap->height(), pixels.data())) {
        // WM_SETICON sets the small icon with 0 and the big one with 1; both get the same handle.
        sendMessage(hwnd, WM_SETICON, 0, reinterpret_cast<LPARAM>(icon));
        sendMessage(hwnd, WM_SETICON, 1, reinterpret_cast<LPARAM>(icon));
    }
}

} // namespace

CQuilloxDesktopApp::CQuilloxDesktopApp(std::vector<std::string> args, LinkLibrary& library)
    : args_(std::move(args)), link_(library)
{
}

CQuilloxDesktopApp::~CQuilloxDesktopApp()
{
    // The frame goes before the mutex is closed, so other starts still find the mutex while the
    // window exists. It also has to go before link_, which it was built on.
    frame_.reset();
    if (mutex_)
        closeHandle(mutex_);
}

std::string CQuilloxDesktopApp::NamedFile() const
{
    for (const std::string& a : args_)
        if (!isFlag(a))
            return a;
    return {};
}

bool CQuilloxDesktopApp::HelpAsked() const
{
    return std::find(args_.begin(), args_.end(), "-help") != args_.end();
}

bool CQuilloxDesktopApp::GetReaderPath(std::string& out)
{
    RegistryKey machine(RegistryHive::LocalMachine);
    RegistryKey key(RegistryHive::LocalMachine);
    if (machine.openKey(READER_KEY, key) != 0)
        return false;
    const auto value = key.queryString("PCReaderFullName");
    if (!value)
        return false;
    std::string path = *value;
    // A quoted program is cut out of its quotes: "C:\R.exe" followed by %1 has quotes at 0 and 9,
    // so 8 characters from position 1 give C:\R.exe. With no closing quote the rest is taken, and
    // without quotes the whole value.
    const size_t open = path.find('"');
    if (open != std::string::npos) {
        const size_t close = path.find('"', open + 1);
        path = path.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    out = path;
    return true;
}

bool CQuilloxDesktopApp::SendPrcToReader(const std::string& path)
{
    std::string reader;
    // The extension is lowered first, so "PRC" passes too. The result of the start is not looked
    // at: true means the book was taken, not that the reader runs.
    if (!GetReaderPath(reader) || lower(FileExtension(path)) != "prc")
        return false;
    startReader(reader, path);
    return true;
}

bool CQuilloxDesktopApp::CheckSingleInstance()
{
    // The last error must be read straight after this call: creating a mutex that exists still
    // yields a valid handle, and only ERROR_ALREADY_EXISTS tells the two cases apart.
    mutex_ = createMutex(false, DESKTOP_MUTEX);
    // Without the mutex nothing tells of another instance.
    if (!mutex_ || getLastError() != ERROR_ALREADY_EXISTS)
        return false;
    closeHandle(mutex_);
    mutex_ = nullptr;
    const HWND running = findWindow(nullptr, MANAGER_CAPTION);
    if (!running)
        return true;
    std::string file = NamedFile();
    if (file.empty())
        return true;
    // The first instance has a folder of its own: give it the whole path.
    if (!isAbsolutePath(file))
        if (auto here = currentDirectory())
            file = joinPath(ansiToOsText(*here), file);
    COPYDATASTRUCT data;
    data.dwData = 0;
    // The ending NUL is sent too: "a.qvb" goes as 6 bytes. The text is a local, which is enough
    // because sendMessage returns only after the receiver has handled it.
    data.cbData = uint32_t(file.size() + 1);
    data.lpData = file.c_str();
    sendMessage(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    setForegroundWindow(running);
    showWindow(running, SW_SHOW);
    return true;
}

bool CQuilloxDesktopApp::InitInstance()
{
    if (CheckSingleInstance())
        return false;
    // The titles tab's store: its folders exist.
    frame_ = std::make_unique<CMainFrame>(link_);
    CWndBooks& books = frame_->Books();
    books.sendPrcToReader = &CQuilloxDesktopApp::SendPrcToReader;
    bool help = false;
    const std::string file = NamedFile();
    if (!file.empty()) {
        // Extensions are compared as written here; a running instance is
        // less strict.
        const std::string ext = FileExtension(file);
        std::string reader;
        if (ext == "qvb") {
            if (file.find(HANDOFF_MARKER) != std::string::npos) {
                // No link to the card yet: the hand-off is dropped.
                DeleteTitleLists(books.Store().StorePath());
                deleteFile(PathArg::native(file));
            } else {
                books.Store().AddFile(file);
            }
        } else if (ext == "prc" && GetReaderPath(reader)) {
            readerPath_ = reader;
            readerBook_ = file;
            launchReader_ = true;
        }
    } else {
        help = HelpAsked();
    }
    const int x = (getSystemMetrics(SM_CXSCREEN) - FRAME_SIZE) / 2;
    const int y = (getSystemMetrics(SM_CYSCREEN) - FRAME_SIZE) / 2;
    // This false also ends the program, but by now a ".qvb" file has already been sorted into the
    // store.
    if (!frame_->CreateFrame(x, y))
        return false;
    setWindowIcon(frame_->GetSafeHwnd());
    frame_->ShowWindow(SW_SHOWNORMAL);
    updateWindow(frame_->GetSafeHwnd());
    if (launchReader_)
        startReader(readerPath_, readerBook_);
    // The cast is unchecked, so tab 3 must remain the CWndHelp window if the tabs are reordered.
    if (help)
        static_cast<CWndHelp&>(frame_->TabWindow(3)).ShowHelp(ENGLISH_HELP); // the help tab
    return true;
}

int CQuilloxDesktopApp::Run()
{
    RunMessageLoop();
    return ExitInstance();
}

int CQuilloxDesktopApp::ExitInstance()
{
    // The file manager is found by its caption alone and asked to close; when no such window is
    // open, nothing is sent.
    if (HWND manager = findWindow(nullptr, FILE_MANAGER_TITLE))
        sendMessage(manager, WM_CLOSE, 0, 0);
    return 0;
}

} // namespace desktop
