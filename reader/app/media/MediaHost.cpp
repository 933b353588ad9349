/*
 * Plays audio, video and animations through one media control, with a popup window and a child
 * window made on demand. Each play call has createControl() set up window and control where
 * needed, then hands over the path as a property. The popup's procedure finds its host in
 * GWLP_USERDATA, creates the child on WM_CREATE and keeps it filling the client area on WM_SIZE.
 */
#include "reader/app/media/MediaHost.h"

#include "reader/app/window/ReaderApplication.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/ControlTypes.h"
#include "platform/media/MediaHost.h"

namespace reader {

namespace {

constexpr const char* POPUP_CLASS = "InkvaleMediaPopup";
constexpr const char* HOST_CLASS = "InkvaleMediaControl";

// The host constructed last; not owned here.
MediaHost* currentHost = nullptr;

void fillClient(platform::HWND popup, platform::HWND child)
{
    platform::RECT client{};
    if (child && platform::getClientRect(popup, &client))
        platform::moveWindow(child, 0, 0, client.right - client.left, client.bottom - client.top, true);
}

platform::LRESULT popupProcedure(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam)
{
    // Null before WM_CREATE has stored the pointer and again once the destructor has cleared it,
    // hence the test in WM_SIZE.
    auto* host = reinterpret_cast<MediaHost*>(platform::getWindowLongPtr(hwnd, platform::GWLP_USERDATA));
    switch (message) {
    case platform::WM_CREATE: {
        const auto* create = reinterpret_cast<const platform::CREATESTRUCT*>(lParam);
        host = static_cast<MediaHost*>(create->lpCreateParams);
        platform::setWindowLongPtr(hwnd, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(host));
        platform::RECT client{};
        platform::getClientRect(hwnd, &client);
        // Runs inside the popup's own creation, so hostWindow is already filled when
        // ensureWindow() gets its handle back.
        host->hostWindow = platform::createWindowEx(
            platform::WS_EX_CLIENTEDGE, HOST_CLASS, "",
            platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_CLIPCHILDREN, 0, 0, client.right - client.left,
            client.bottom - client.top, hwnd, 0, programInstance, nullptr);
        return 0;
    }
    case platform::WM_SIZE:
        if (host)
            fillClient(hwnd, host->hostWindow);
        return 0;
    case platform::WM_ERASEBKGND:
        // The child covers the client area, so erasing the popup's background would only flicker.
        return 1;
    default:
        return platform::defWindowProc(hwnd, message, wParam, lParam);
    }
}

bool registerClasses()
{
    // Runs on the first call only, and its result is kept, a failure included. programInstance has
    // to be set by then.
    static const bool registered = [] {
        platform::WNDCLASS popup;
        popup.lpfnWndProc = popupProcedure;
        popup.hInstance = programInstance;
        popup.lpszClassName = POPUP_CLASS;
        platform::WNDCLASS child;
        child.lpfnWndProc = platform::defWindowProc;
        child.hInstance = programInstance;
        child.lpszClassName = HOST_CLASS;
        return platform::registerClass(popup) && platform::registerClass(child);
    }();
    return registered;
}

} // namespace

MediaHost::MediaHost() : controls_(platform::createMediaControlHost()) { currentHost = this; }

MediaHost::~MediaHost()
{
    // A host made later may have taken the place; its pointer must stay.
    if (currentHost == this)
        currentHost = nullptr;
    if (window && platform::isWindow(window)) {
        // Cleared first, because destroying the window sends it further messages and these must
        // not reach a host that is going away.
        platform::setWindowLongPtr(window, platform::GWLP_USERDATA, 0);
        platform::destroyWindow(window);
    }
    if (owner && platform::isWindow(owner))
        platform::setForegroundWindow(owner);
}

MediaHost* MediaHost::current() { return currentHost; }

bool MediaHost::ensureWindow()
{
    // The user can close the popup, which leaves a stale handle here, so the handle alone proves
    // nothing. rect and owner take effect only when a new window is made.
    if (window && platform::isWindow(window))
        return true;
    if (!registerClasses())
        return false;
    // Has to come before the creation: WM_CREATE fills it during the call, and clearing it
    // afterwards would lose the new child.
    hostWindow = nullptr;
    window = platform::createWindowEx(
        platform::WS_EX_APPWINDOW | platform::WS_EX_WINDOWEDGE, POPUP_CLASS, "Animation",
        platform::WS_VISIBLE | platform::WS_CLIPSIBLINGS | platform::WS_CLIPCHILDREN | platform::WS_OVERLAPPEDWINDOW,
        rect.x, rect.y, rect.width, rect.height, owner, 0, programInstance, this);
    if (!window)
        return false;
    // Hidden again until createControl() is asked to show it, so audio plays without a window on
    // screen.
    platform::showWindow(window, platform::SW_HIDE);
    return true;
}

bool MediaHost::createControl(std::string_view programId, bool show)
{
    if (!ensureWindow())
        return false;
    if (show) {
        platform::showWindow(window, platform::SW_SHOWNORMAL);
        platform::setForegroundWindow(window);
    }
    return controls_ && controls_->createControl(programId, show);
}

bool MediaHost::setProperty(std::string_view name, std::string_view value)
{
    return controls_ && controls_->setProperty(name, value);
}

bool MediaHost::playAudio(std::string_view path)
{
    // The control is kept between audio plays, so the next one only sets a new URL. Video and
    // animation clear the flag because they put another control in its place.
    if (!playerCreated) {
        if (!createControl(platform::AUDIO_VIDEO_PLAYER_ID, false))
            return false;
        playerCreated = 1;
    }
    return setProperty("URL", path);
}

bool MediaHost::playVideo(std::string_view path)
{
    const bool created = createControl(platform::AUDIO_VIDEO_PLAYER_ID, true);
    // The path goes to the control even when none was made (the call then fails).
    setProperty("URL", path);
    // The audio player is no longer the host's control.
    playerCreated = 0;
    return created;
}

bool MediaHost::playFlash(std::string_view path)
{
    // Cleared before the attempt, so the next playAudio() makes its own control even if this one
    // fails.
    playerCreated = 0;
    if (!createControl(platform::ANIMATION_PLAYER_ID, true))
        return false;
    return setProperty("movie", path);
}

} // namespace reader
