// Skins dress the main window as a reading device (a picture around the
// page, its screen rectangle, buttons) or as a plain PC window. The skin
// list is an XML file below the program folder; "PC" is built in.
#pragma once

#include "foundation/core/ErrorState.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/core/RefCounted.h"
#include "foundation/text/String.h"
#include "foundation/ui/WindowElement.h"
#include "platform/WindowTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class PictureObject;
}

namespace reader {

class ReaderController;

enum SkinAction : int32_t {
    SKIN_POWER = 0,
    SKIN_UP = 1,
    SKIN_DOWN = 2,
    SKIN_NEXT = 3,
    SKIN_PREVIOUS = 4,
    SKIN_ENTER = 5,
    SKIN_SPACE = 6,
    SKIN_BACK = 7,
    SKIN_TAB = 8,
};

constexpr int32_t SKIN_ERROR_LOAD = 26;

struct SkinScreen {
    foundation::Rect rect;
    foundation::Color backColor;      // black
    foundation::Color highlightColor{0x00FFFFFF};
    int32_t xMargin = 0;
    int32_t yMargin = 0;
    uint8_t maximized = 0;
    uint8_t resizable = 0;
    uint16_t columns = 1;
    uint8_t toolbar = 1;
    uint8_t touchscreenTurnPage = 1;
};

struct SkinButton {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t action = SKIN_POWER;
};

class Skin final : public foundation::WindowElement {
public:
    Skin();
    ~Skin() override;
    // Copies the skin's description; the picture and the attachment stay.
    void assignFrom(const Skin& other);

    void attach(ReaderController* controller);
    void detach();
    void setFullScreen(bool on);

    bool hitTest(const foundation::Point& p) override;
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool, const foundation::Point&) override { return false; }
    void paint(const foundation::Rect* dirty) override;
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override;
    int32_t depth() override { return 100; }

    foundation::String pictureFile;
    foundation::String iconLibraryFile;
    foundation::Rect bounds;
    foundation::RefPtr<engine::PictureObject> picture;
    foundation::String startUrl;
    foundation::String deviceName;
    foundation::String os;
    SkinScreen screen;
    foundation::String fontFace;
    uint8_t fontBase = 16;
    uint8_t fontMin = 10;
    uint8_t fontMax = 26;
    uint8_t fontStep = 2;
    std::vector<SkinButton> buttons;
    uint8_t fullScreen = 0;
    ReaderController* controller = nullptr;
    uint8_t screenOn = 1;
    uint8_t selected = 0;
    uint8_t force = 0;
};

// The skin used when the list cannot be read or holds no skin.
void makeBuiltInSkin(Skin& skin);

class SkinManager : public foundation::ErrorState {
public:
    explicit SkinManager(const foundation::String& programFolder);
    ~SkinManager();
    SkinManager(const SkinManager&) = delete;
    SkinManager& operator=(const SkinManager&) = delete;

    // The list file relative to the program folder.
    void load(const foundation::String& path);
    // Parses a skin list's text (paths resolved against skinListPath).
    void loadText(foundation::String& text);
    int32_t selectedIndex() const;
    void installIconLibrary(int32_t index);
    void apply(platform::HWND window, int32_t index);
    void detach();
    void setFullScreen(platform::HWND window, bool on);

    uint32_t count() const { return uint32_t(skins.size()); }
    Skin* skin(int32_t index) const;

    ReaderController* controller = nullptr;
    foundation::String skinListPath;
    foundation::String programFolder;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* attachedSkin = nullptr;
};

} // namespace reader
