/*
 * Runs the reader from its command line to its exit. winMain turns the text into a String and
 * calls run, which opens the session, creates the window, shows the location and then stays in the
 * message loop. Closing the window posts the quit message that ends the loop, after which shutdown
 * releases the session. The readerSession pointer records whether there is still something to
 * release, so shutdown may be called again.
 */
#include "reader/app/ReaderApplication.h"

#include "reader/app/ProgramFolder.h"
#include "reader/app/ReaderSession.h"
#include "reader/app/ReaderWindow.h"

#include "foundation/ByteString.h"
#include "platform/Message.h"
#include "platform/Window.h"

#include <cstring>

namespace reader {

namespace {

// Icon 126: an open book, two pages on a dark cover, drawn here.
platform::HICON programIcon()
{
    // Kept for the life of the process, so the drawing is done once; a null result would be tried
    // again on the next call.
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
            // The pages lie two pixels inside the cover, and columns 15 and 16 keep the cover
            // colour as the spine. Text lines fall on rows 9, 13, 17, 21 and 25, where y % 4 is 1.
            if (y >= 7 && y < 26 && x >= 4 && x < 28 && x != 15 && x != 16)
                c = (y % 4 == 1 && x != 4 && x != 27) ? 0xFF9AA5B1 : 0xFFF7F3E8; // pages and lines
            pixels[y * SIZE + x] = c;
        }
    }
    icon = platform::createIconFromPixels(SIZE, SIZE, pixels);
    return icon;
}

} // namespace

// Covers the early returns in run, which leave the session open.
ReaderApplication::~ReaderApplication() { shutdown(); }

// File dropping is switched off while the handle is still known, before window is cleared.
void ReaderApplication::onClose()
{
    platform::dragAcceptFiles(window, false);
    window = nullptr;
    platform::postQuitMessage(0);
    delete readerWindow;
    readerWindow = nullptr;
}

void ReaderApplication::run(platform::HINSTANCE inst, foundation::String& commandLine)
{
    // Set first because registerWindowClass puts it into the window class.
    instance = inst;
    if (!initialize())
        return;
    if (!create(defaultWindowRect(), READER_WINDOW_CLASS, true, false))
        return;
    const foundation::ByteString location(commandLine.data(), commandLine.byteLength());
    showAndNavigate(location, false, false);
    messageLoop();
    shutdown();
}

bool ReaderApplication::initialize()
{
    readerSession = new ReaderSession;
    // Both calls return nonzero on failure. The session stays allocated then and is released by
    // shutdown.
    if (readerSession->open() || readerSession->createLibrary(nullptr))
        return false;
    readerWindow = readerSession->mainWindow;
    return registerWindowClass();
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
    // getMessage gives 0 for the quit message and -1 for an error, so testing for more than 0 ends
    // the loop on both.
    while (platform::getMessage(&msg, nullptr, 0, 0) > 0) {
        platform::translateMessage(&msg);
        platform::dispatchMessage(&msg);
    }
}

void ReaderApplication::shutdown()
{
    if (!readerSession)
        return;
    // The main window is gone with its frame; what is left goes with the
    // session.
    if (readerWindow == readerSession->mainWindow)
        readerWindow = nullptr;
    readerSession->close();
    delete readerSession;
    readerSession = nullptr;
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
        // For a quoted a.txt, n is 7 and the 5 bytes from offset 1 remain. A lone quote has n 1,
        // where n - 2 would wrap, so the length is set to 0.
        inner.assign(line.data() + 1, n >= 2 ? n - 2 : 0, foundation::ansiCodePage());
        inner.selectAll();
        line = inner;
    }
    return line;
}

int winMain(platform::HINSTANCE instance, const char* commandLine)
{
    programInstance = instance;
    foundation::String line = programCommandLine(commandLine);
    ReaderApplication application;
    application.run(instance, line);
    return 0;
}

} // namespace reader
