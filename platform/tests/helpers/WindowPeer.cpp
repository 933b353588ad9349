// A second program for the cross-process window tests.
//   serve <title> <log>   a window titled <title> with a status bar (its
//                         handle answers WM_USER + 10); writes what it
//                         receives to <log> and ends after WM_CLOSE
//   handoff <title> <path> finds the window and sends it <path> by
//                         WM_COPYDATA, then closes it; exit 0 on success
//   terminate <title>     ends the process owning the window
//   leave-open            shows a window and returns from main with it open
//   own-application       makes its own QApplication first, then shows a
//                         window and waits for a timer on Qt's thread
//   thread-first <what>   Qt is first started by a second thread, which
//                         makes a font ("font") or shows a window
//                         ("window") and ends; main then returns
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/Controls.h"
#include "platform/gfx/Font.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace platform;

namespace {

FILE* g_log = nullptr;
HWND g_statusBar = nullptr;

void logLine(const std::string& s)
{
    if (!g_log)
        return;
    std::fprintf(g_log, "%s\n", s.c_str());
    std::fflush(g_log);
}

LRESULT peerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_COPYDATA: {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
        std::string bytes(static_cast<const char*>(cds->lpData), cds->cbData);
        logLine("copydata " + std::to_string(cds->dwData) + " " + std::to_string(cds->cbData) + " "
            + std::string(bytes.c_str()));
        return 1;
    }
    case WM_SETTEXT:
        logLine(std::string("settext ") + reinterpret_cast<const char*>(l));
        break;
    case WM_USER + 7:
        return static_cast<LRESULT>(w * 2);
    case WM_USER + 8: // keeps the sender waiting far beyond its limit
        std::this_thread::sleep_for(std::chrono::milliseconds(4000));
        logLine("slow done");
        return 1;
    case WM_USER + 9:
        logLine("posted " + std::to_string(w));
        return 0;
    case WM_USER + 10:
        return static_cast<LRESULT>(reinterpret_cast<uintptr_t>(g_statusBar));
    case WM_CLOSE:
        logLine("close");
        break;
    case WM_DESTROY:
        postQuitMessage(0);
        return 0;
    default:
        break;
    }
    return defWindowProc(h, m, w, l);
}

HWND waitFor(const char* title)
{
    for (int i = 0; i < 200; ++i) {
        if (HWND h = findWindow(nullptr, title))
            return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
}

// A shown popup of the peer's class, its first messages handled and its
// picture handed to the presenter.
HWND showPopup(const char* title, int32_t width, int32_t height)
{
    WNDCLASS wc;
    wc.lpfnWndProc = peerProc;
    wc.lpszClassName = "Inkvale Peer";
    registerClass(wc);
    HWND h = createWindowEx(0, "Inkvale Peer", title, WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, 0, nullptr, nullptr);
    MSG m;
    while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        dispatchMessage(&m);
    testing::flushPresenter();
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "serve") == 0) {
        g_log = std::fopen(argv[3], "a");
        WNDCLASS wc;
        wc.lpfnWndProc = peerProc;
        wc.lpszClassName = "Inkvale Peer";
        registerClass(wc);
        HWND h = createWindowEx(0, "Inkvale Peer", argv[2], WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, 0, nullptr, nullptr);
        if (!h)
            return 2;
        g_statusBar = createWindowEx(0, STATUSCLASSNAME, "status", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, h, 0, nullptr, nullptr);
        if (!g_statusBar)
            return 2;
        logLine("ready");
        MSG m;
        while (getMessage(&m, nullptr, 0, 0) > 0) {
            translateMessage(&m);
            dispatchMessage(&m);
        }
        logLine("ended");
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "handoff") == 0) {
        HWND h = waitFor(argv[2]);
        if (!h)
            return 3;
        std::string path = argv[3];
        COPYDATASTRUCT cds;
        cds.dwData = 0;
        cds.cbData = static_cast<uint32_t>(path.size() + 1);
        cds.lpData = path.c_str();
        if (sendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) != 1)
            return 4;
        setForegroundWindow(h);
        showWindow(h, SW_SHOW);
        sendMessage(h, WM_CLOSE, 0, 0);
        return isWindow(h) ? 5 : 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "terminate") == 0) {
        HWND h = waitFor(argv[2]);
        if (!h)
            return 3;
        return terminateWindowProcess(h, 0) ? 0 : 6;
    }
    if (argc >= 2 && std::strcmp(argv[1], "leave-open") == 0) {
        return showPopup("open", 50, 50) ? 0 : 2;
    }
    if (argc >= 2 && std::strcmp(argv[1], "own-application") == 0) {
        QApplication app(argc, argv);
        WNDCLASS wc;
        wc.lpfnWndProc = peerProc;
        wc.lpszClassName = "Inkvale Peer";
        registerClass(wc);
        HWND h = createWindowEx(0, "Inkvale Peer", "own", WS_POPUP | WS_VISIBLE, 0, 0, 50, 40, nullptr, 0, nullptr, nullptr);
        if (!h || !setTimer(h, 1, 20, nullptr))
            return 2;
        // Qt's thread is ours here: the queue pumps Qt while it waits, so
        // the widget comes up and shows what the window painted.
        MSG m;
        int timers = 0;
        while (timers < 3 && getMessage(&m, nullptr, 0, 0) > 0) {
            timers += m.message == WM_TIMER;
            dispatchMessage(&m);
        }
        auto shown = testing::presentedImage(h);
        destroyWindow(h);
        return shown.width == 50 && shown.height == 40 ? 0 : 3;
    }
    if (argc >= 3 && std::strcmp(argv[1], "thread-first") == 0) {
        bool window = std::strcmp(argv[2], "window") == 0;
        bool ok = false;
        std::thread([&] {
            if (window) {
                ok = showPopup("first", 40, 30) != nullptr;
            } else {
                FontDescription d;
                d.height = -14;
                std::strcpy(d.faceName, "Arial");
                auto f = Font::create(d);
                ok = f && f->metrics().height > 0;
            }
        }).join();
        // Fonts are used from this thread as well afterwards.
        FontDescription d;
        d.height = 12;
        std::strcpy(d.faceName, "Times New Roman");
        auto f = Font::create(d);
        return ok && f->metrics().height > 0 ? 0 : 2;
    }
    return 1;
}
