// The program's host of a book's sound, video and animations: a popup
// window titled "Animation" (made on the first request, then only shown or
// hidden) holding the hosting child window, and the platform's control host
// in it. The audio player is made once and reused; video and animation
// requests make a new control each time and show the popup.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "platform/WindowTypes.h"

#include <memory>
#include <string_view>

namespace platform {
class MediaControlHost;
}

namespace reader {

class MediaHost final {
public:
    // The program's one host from here on (the last made).
    MediaHost();
    // Destroys the popup and brings its owner to the front.
    ~MediaHost();
    MediaHost(const MediaHost&) = delete;
    MediaHost& operator=(const MediaHost&) = delete;

    // The host of the program; null before initialize and after shutdown.
    static MediaHost* current();

    bool ensureWindow();
    bool createControl(std::string_view programId, bool show);
    bool setProperty(std::string_view name, std::string_view value);
    bool playAudio(std::string_view path);
    bool playVideo(std::string_view path);
    bool playFlash(std::string_view path);

    platform::HWND window = nullptr;
    platform::HWND owner = nullptr;
    foundation::Rect rect{0, 0, 0, 0};
    platform::HWND hostWindow = nullptr;
    uint8_t playerCreated = 0;

private:
    std::unique_ptr<platform::MediaControlHost> controls_;
};

} // namespace reader
