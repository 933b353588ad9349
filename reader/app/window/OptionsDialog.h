// The options dialog: edits a reader window's preferences on three pages
// (text, colours, layout) chosen by self-drawn tabs. It covers a rectangle
// of the reader window, paints a header picture, shows each colour as a
// swatch that opens the palette, and applies the preferences on OK.
#pragma once

#include "reader/app/popups/ColorSwatch.h"

#include "foundation/geometry/Geometry.h"
#include "foundation/core/RefCounted.h"
#include "foundation/text/String.h"
#include "platform/controls/ControlTypes.h"

#include <cstdint>
#include <memory>

namespace foundation {
class AppFiles;
class Canvas;
class FontNameTable;
} // namespace foundation

namespace platform {
class Font;
}

namespace engine {
class DocumentLibrary;
class PictureObject;
} // namespace engine

namespace reader {

class ReaderPreferences;

// Library picture painted at the top left of the dialog.
constexpr int32_t OPTIONS_HEADER_PICTURE = 3;

class OptionsDialog {
public:
    enum Swatch { SWATCH_BACKGROUND, SWATCH_TEXT, SWATCH_MODIFY, SWATCH_HIGHLIGHT, SWATCH_COUNT };

    OptionsDialog();
    ~OptionsDialog();
    OptionsDialog(const OptionsDialog&) = delete;
    OptionsDialog& operator=(const OptionsDialog&) = delete;

    // True on OK, after the preferences were changed and applied.
    bool show();

    ReaderPreferences* preferences = nullptr;
    platform::HWND owner = nullptr;
    foundation::Rect rect; // in the owner's client coordinates
    foundation::AppFiles* appFiles = nullptr;
    engine::DocumentLibrary* library = nullptr;

    // While the dialog is open.
    platform::HWND window = nullptr;
    ColorSwatch& swatch(int32_t i) { return swatches_[i]; }
    int32_t tab() const { return tab_; }
    int32_t rowHeight() const { return rowHeight_; }
    bool boldFont() const { return boldFont_ != nullptr; }
    bool dictionariesListed() const { return dictionariesListed_; }
    const engine::PictureObject* headerPicture() const { return headerPicture_.get(); }

private:
    static platform::INT_PTR dialogProc(platform::HWND dialog, platform::UINT message, platform::WPARAM wParam,
                                        platform::LPARAM lParam);
    platform::INT_PTR handle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
    platform::INT_PTR answer(platform::LRESULT result);
    void initDialog();
    void showValues();
    void layout();
    void showTab(int32_t tab);
    void setTexts();
    void listDictionaries();
    void defaultDictionaryText(foundation::String& out);
    bool onPointerDown(const foundation::Point& p);
    void paint();
    void applyOptions();
    bool loadText(int32_t n, foundation::String& out) const;
    void place(int32_t control, int32_t x, int32_t y, int32_t width, int32_t height);

    uint8_t dictionariesListed_ = 0;
    int32_t tab_ = 0;
    int32_t rowHeight_ = 0;
    bool wide_ = false;
    foundation::RefPtr<engine::PictureObject> headerPicture_;
    std::unique_ptr<foundation::FontNameTable> fontNames_;
    std::unique_ptr<foundation::Canvas> canvas_;
    std::shared_ptr<const platform::Font> boldFont_;
    ColorSwatch swatches_[SWATCH_COUNT];
};

} // namespace reader
