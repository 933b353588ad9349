// What the user can set about reading in one reader window: colours, the
// two body fonts and their sizes, the font-size cycle, margins, columns,
// start-up options, the last book and the stores' paths. Kept in the
// "GPAR" record of the global store.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/text/String.h"

#include <cstdint>

namespace foundation {
class AppFiles;
class GlobalStore;
} // namespace foundation

namespace reader {

class ReaderController;

// Font-name table indexes of the body text.
constexpr uint8_t FONT_INDEX_SYSTEM = 3;
constexpr uint8_t FONT_INDEX_BITMAP = 4;

class ReaderPreferences {
public:
    ReaderPreferences();

    // True when loaded / saved; false without a store or on the first
    // failing read or write.
    bool load();
    bool save();

    // Sizes outside the cycle wrap round to its other end; true when the
    // size in use changed.
    bool setFontSize(uint8_t size);
    void setFontName(const foundation::String& name, bool bitmap);
    bool fontName(foundation::String& name, bool bitmap) const;
    void useBitmapFont(bool on);
    void setMargins(const foundation::Point& margins);
    void setBitmapFontEnabled(bool on);
    // Lays the view out again, repaints and refreshes the bars.
    void apply();
    void lastBookText(foundation::String& out) const;

    uint8_t fontIndexInUse() const { return fontIndex; }
    foundation::Color textColour() const { return textColor; }
    foundation::Color linkColour() const { return linkColor; }
    foundation::Color backgroundColour() const { return backgroundColor; }
    foundation::Color highlightColour() const { return highlightColor; }
    foundation::Color modifyColour() const { return modifyColor; }
    bool usable() const { return true; }

    foundation::GlobalStore* globalStore = nullptr;
    ReaderController* controller = nullptr;
    foundation::AppFiles* appFiles = nullptr;
    uint8_t fontSize = 24;
    int32_t alignment = 4; // 4 justified, 1 not
    foundation::String lastBook;
    uint8_t fontIndex = 1;
    foundation::Color textColor;
    foundation::Color linkColor;
    foundation::Color backgroundColor;
    foundation::Color highlightColor;
    foundation::Color modifyColor;
    int32_t hMargin = 30;
    int32_t vMargin = 20;
    int32_t skinXMargin = 30;
    int32_t skinYMargin = 20;
    uint8_t fontMin = 16;
    uint8_t fontMax = 32;
    uint8_t fontStep = 2;
    uint8_t fontBase = 24;
    foundation::String bitmapFontFile;
    foundation::String fontFamily;
    uint8_t bitmapFontSize = 24;
    uint8_t systemFontSize = 24;
    uint8_t useBitmap = 0;
    uint8_t bitmapFontEnabled = 0;
    int32_t codePage;
    uint8_t barsHidden = 0;
    uint8_t startWithLibrary = 0;
    uint8_t turnPage = 0;
    foundation::String imagesFile;
    foundation::String dropCapsFile;
    int32_t columns = 1;
    uint8_t fresh = 0;
};

} // namespace reader
