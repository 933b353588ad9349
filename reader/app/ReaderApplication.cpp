#include "reader/app/ReaderApplication.h"

#include "reader/app/ProgramFolder.h"
#include "reader/app/ReaderSession.h"
#include "reader/app/ReaderWindow.h"

#include "foundation/ByteString.h"
#include "platform/Message.h"
#include "platform/Window.h"

#include <cstring>

namespace reader {

ReaderApplication::~ReaderApplication() { shutdown(); }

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

int winMain(platform::HINSTANCE instance, const char* commandLine)
{
    programInstance = instance;
    foundation::String line;
    line.assignRaw(commandLine, uint32_t(std::strlen(commandLine)), foundation::KIND_SINGLE_BYTE, -1);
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
    ReaderApplication application;
    application.run(instance, line);
    return 0;
}

} // namespace reader
