// One colour of the options dialog: a small filled square that opens the
// colour palette over the dialog when pressed and takes the colour picked.
#pragma once

#include "reader/app/popups/PalettePopup.h"

#include "foundation/geometry/Geometry.h"
#include "platform/WindowTypes.h"

#include <cstdint>

namespace foundation {
class AppFiles;
class Canvas;
} // namespace foundation

namespace reader {

class ColorSwatch : public PaletteOwner {
public:
    ColorSwatch() = default;
    // An open palette is closed without a colour.
    virtual ~ColorSwatch();
    ColorSwatch(const ColorSwatch&) = delete;
    ColorSwatch& operator=(const ColorSwatch&) = delete;

    // Picked: the swatch takes the colour and the dialog is painted again.
    virtual void onColorChosen(bool ok, foundation::Color chosen);
    void paletteClosed(bool picked, foundation::Color chosen, const foundation::Point&) override
    {
        onColorChosen(picked, chosen);
    }

    bool contains(const foundation::Point& p) const { return visible && rect().contains(p); }
    // Opens the palette inside the dialog's client rectangle; false when
    // it could not be shown.
    bool openPalette();
    // The frame one pixel round the square, then the colour.
    void paint();
    foundation::Rect rect() const { return {x, y, width, height}; }
    bool paletteOpen() const { return palette != nullptr; }

    platform::HWND dialog = nullptr;
    foundation::Color color;
    bool visible = false;
    uint8_t paletteMode = PALETTE_PEN;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 15;
    int32_t height = 15;
    foundation::AppFiles* appFiles = nullptr;
    foundation::Canvas* canvas = nullptr;
    PalettePopup* palette = nullptr;
};

} // namespace reader
