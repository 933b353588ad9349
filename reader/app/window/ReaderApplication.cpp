#include "reader/app/window/ReaderApplication.h"

#include "reader/app/window/FullScreenFrame.h"
#include "reader/app/media/MediaHost.h"
#include "reader/app/support/ProgramFolder.h"
#include "reader/app/support/ProgramStrings.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/window/ReaderWindow.h"
#include "reader/app/window/Skin.h"
#include "reader/app/window/StartUp.h"
#include "reader/app/media/VoiceRecorder.h"

#include "reader/engine/library/Location.h"

#include "foundation/text/ByteString.h"
#include "foundation/text/CodePage.h"
#include "platform/Message.h"
#include "platform/ui/TerminationSignals.h"
#include "platform/Window.h"
#include "platform/gfx/Font.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace reader {

namespace {

constexpr platform::UINT CLOSE_WAIT_MS = 5000;

// Icon 126: an open book, two pages on a dark cover, drawn here.
platform::HICON programIcon()
{
    static platform::HICON icon = nullptr;
    if (icon)
        return icon;
    constexpr int32_t SIZE = 32;
    uint32_t pixels[SIZE * SIZE];
    for (int32_t y = 0; y < SIZE; ++y) {
        for (int32_t x = 0; x < SIZE; ++x) {
            uint32_t c = 0x00000000; // transparent
            if (y >= 5 && y < 28 && x >= 2 && x < 30)
                c = 0xFF1F3A5F; // cover
            if (y >= 7 && y < 26 && x >= 4 && x < 28 && x != 15 && x != 16)
                c = (y % 4 == 1 && x != 4 && x != 27) ? 0xFF9AA5B1 : 0xFFF7F3E8; // pages and lines
            pixels[y * SIZE + x] = c;
        }
    }
    icon = platform::createIconFromPixels(SIZE, SIZE, pixels);
    return icon;
}

} // namespace

ReaderApplication::ReaderApplication() { customFrame = 1; }

ReaderApplication::~ReaderApplication() { shutdown(); }

void ReaderApplication::onClose()
{
    platform::dragAcceptFiles(window, false);
    window = nullptr;
    platform::postQuitMessage(0);
    // The skin is an element of the window's canvas: it goes first.
    delete skins;
    skins = nullptr;
    delete readerWindow;
    readerWindow = nullptr;
}

void ReaderApplication::run(platform::HINSTANCE inst, foundation::String& commandLine)
{
    instance = inst;
    if (commandLine.equalsNoCase("uninstall")) {
        if (platform::HWND running = findRunningReader()) {
            platform::LRESULT answer = 0;
            platform::sendMessageTimeout(running, platform::WM_CLOSE, 0, 0, 0, CLOSE_WAIT_MS, &answer);
        }
        return;
    }
    if (commandLine.equalsNoCase("install")) {
        commandLine = foundation::String();
        commandLine.setAnsiEncoding();
    }
    // Without a display the reader would run where nobody sees it; a reader
    // that runs is left alone then.
    if (!platform::displayForUser()) {
        std::fprintf(stderr, "ZevoBookPC: no display to show the reader on (set DISPLAY)\n");
        exitCode = 1;
        return;
    }
    if (platform::HWND running = findRunningReader()) {
        if (commandLine.byteLength() == 0) {
            platform::setForegroundWindow(running);
            return;
        }
        // The new reader replaces the old one; one that does not answer
        // does not hold this start up for good.
        uint32_t oldProcess = 0;
        platform::getWindowThreadProcessId(running, &oldProcess);
        platform::LRESULT answer = 0;
        platform::sendMessageTimeout(running, platform::WM_CLOSE, 0, 0, 0, CLOSE_WAIT_MS, &answer);
        // Its window goes first; its stores are written back and closed
        // only when its message loop has ended. They are shared-locked
        // until then, so this start waits for the old process to end.
        for (platform::UINT waited = 0; waited < CLOSE_WAIT_MS && platform::isSameProgram(oldProcess); waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What initialize started is given back on every way out.
    if (!initialize() || !create(defaultWindowRect(), READER_WINDOW_CLASS, true, false)) {
        shutdown();
        return;
    }
    foundation::ByteString location = engine::fileLocationText(commandLine);
    bool maximise = false;
    if (skins) {
        skins->apply(window, skinToUse());
        if (const Skin* skin = skins->attachedSkin) {
            maximise = skin->screen.maximized && skin->screen.resizable;
            if (commandLine.byteLength() == 0) {
                foundation::String start = skin->startUrl;
                start.forceAnsi();
                location = foundation::ByteString(start.data(), start.byteLength());
            }
        }
    }
    showAndNavigate(location, maximise, false);
    // A logout ends the loops, the dialogs' first; then the window closes as
    // by its close button: the place read and the preferences are saved.
    platform::quitOnTerminationSignals(window);
    messageLoop();
    if (window)
        platform::sendMessage(window, platform::WM_CLOSE, 0, 0);
    shutdown();
}

int32_t ReaderApplication::skinToUse() const
{
    if (!skins)
        return 0;
    return chosenSkin >= 0 && uint32_t(chosenSkin) < skins->count() ? chosenSkin : skins->selectedIndex();
}

bool ReaderApplication::initialize()
{
    // Where the Windows reader starts its control hosting.
    installProgramStrings();
    media_ = std::make_unique<MediaHost>();
    recorder_ = std::make_unique<VoiceRecorder>();

    // Smoothing is this process's own; the desktop keeps its setting.
    savedFontSmoothing = platform::fontSmoothing() ? 1 : 0;
    platform::setFontSmoothing(true);
    fontSmoothingTaken_ = true;

    foundation::String folder;
    findProgramFolder(folder);
    skins = new SkinManager(folder);
    skins->load(foundation::String::fromCString("skin/zevoreader.skin"));
    skins->installIconLibrary(skinToUse());

    readerSession = new ReaderSession;
    if (readerSession->open() || readerSession->createLibrary(nullptr))
        return false;
    readerWindow = readerSession->mainWindow;
    if (readerWindow)
        skins->controller = readerWindow->controller;
    return registerWindowClass();
}

void ReaderApplication::setFullScreen(bool leaveOnly)
{
    Skin* skin = skins ? skins->attachedSkin : nullptr;
    if (!skin || (leaveOnly && !skin->fullScreen))
        return;
    skins->setFullScreen(window, !leaveOnly && !skin->fullScreen);
}

void ReaderApplication::onGetMinMaxInfo(platform::LPARAM info)
{
    if (!skins || !skins->attachedSkin || !info)
        return;
    auto* limits = reinterpret_cast<platform::MINMAXINFO*>(info);
    limits->ptMinTrackSize.x = 415;
    limits->ptMinTrackSize.y = 500;
}

bool ReaderApplication::onNcButton(const foundation::Point& p, platform::WPARAM /*hitCode*/)
{
    const Skin* skin = skins ? skins->attachedSkin : nullptr;
    if (!skin || !skin->fullScreen)
        return false;
    // The top right corner leaves; every other click on the frame is
    // swallowed so that the caption cannot be dragged.
    if (p.y <= 20 && p.x >= platform::getSystemMetrics(platform::SM_CXSCREEN) - 60)
        setFullScreen(true);
    return true;
}

bool ReaderApplication::onNcPaint()
{
    const Skin* skin = skins ? skins->attachedSkin : nullptr;
    if (!skin || !skin->fullScreen)
        return false;
    paintFullScreenFrame(window);
    return true;
}

void ReaderApplication::switchSkin(int32_t index)
{
    if (!skins || index < 0 || uint32_t(index) >= skins->count())
        return;
    chosenSkin = index;
    skins->installIconLibrary(index);
    skins->apply(window, index);
}

bool ReaderApplication::registerWindowClass()
{
    platform::WNDCLASS wc{};
    wc.style = platform::CS_HREDRAW | platform::CS_VREDRAW;
    wc.lpfnWndProc = readerWindowProc;
    wc.hInstance = instance;
    wc.hIcon = programIcon();
    wc.hCursor = platform::loadCursor(nullptr, platform::IDC_ARROW);
    wc.lpszClassName = READER_WINDOW_CLASS;
    return platform::registerClass(wc) != 0;
}

void ReaderApplication::messageLoop()
{
    platform::MSG msg{};
    while (platform::getMessage(&msg, nullptr, 0, 0) > 0) {
        platform::translateMessage(&msg);
        platform::dispatchMessage(&msg);
    }
}

void ReaderApplication::shutdown()
{
    if (fontSmoothingTaken_) {
        platform::setFontSmoothing(savedFontSmoothing != 0);
        fontSmoothingTaken_ = false;
    }
    // The media popup goes with the hosting, before the windows.
    media_.reset();
    delete skins;
    skins = nullptr;
    if (!readerSession) {
        recorder_.reset();
        return;
    }
    // The main window is gone with its frame; what is left goes with the
    // session.
    if (readerWindow == readerSession->mainWindow)
        readerWindow = nullptr;
    readerSession->close();
    delete readerSession;
    readerSession = nullptr;
    recorder_.reset();
}

foundation::String programCommandLine(const char* text)
{
    foundation::String line;
    line.assignRaw(text, uint32_t(std::strlen(text)), foundation::KIND_SINGLE_BYTE, -1);
    line.setAnsiEncoding();
    line.selectAll();
    if (line.byteLength() > 0 && line.data()[0] == '"') {
        // The first and the last character go, whatever the last one is.
        const uint32_t n = line.byteLength();
        foundation::String inner;
        inner.assign(line.data() + 1, n >= 2 ? n - 2 : 0, foundation::ansiCodePage());
        inner.selectAll();
        line = inner;
    }
    return line;
}

foundation::String programCommandLine(const foundation::String& text)
{
    foundation::String line(text);
    line.selectAll();
    if (line.kind() != foundation::KIND_UTF16)
        return programCommandLine(std::string(reinterpret_cast<const char*>(line.data()), line.byteLength()).c_str());
    const uint32_t units = line.byteLength() / 2;
    if (units == 0 || line.data()[0] != '"' || line.data()[1] != 0)
        return line;
    // The first and the last character go, whatever the last one is.
    foundation::String inner;
    inner.assignRaw(line.data() + 2, units >= 2 ? (units - 2) * 2 : 0, foundation::KIND_UTF16,
                    foundation::CODE_PAGE_UTF16);
    inner.selectAll();
    return inner;
}

int winMain(platform::HINSTANCE instance, const char* commandLine)
{
    foundation::String line;
    line.assign(commandLine, uint32_t(std::strlen(commandLine)), foundation::ansiCodePage());
    line.selectAll();
    return winMain(instance, line);
}

int winMain(platform::HINSTANCE instance, const foundation::String& commandLine)
{
    programInstance = instance;
    foundation::String line = programCommandLine(commandLine);
    // A quoted line never starts with the switch, so the quotes may go first.
    bool silent = false;
    if (takeSendSwitch(line, silent)) {
        DeviceSendJob job;
        job.run(line, silent);
        return 0;
    }
    importBook(line);
    ReaderApplication application;
    application.run(instance, line);
    return application.exitCode;
}

} // namespace reader
