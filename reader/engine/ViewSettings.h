// The view settings the layout engine copies from its reader view: the base
// element style, link colour, page colours, font size and default font, and
// the canvas's font-name table that FONT FACE names are looked up in.
#pragma once

#include "reader/engine/Style.h"

#include <cstdint>

namespace engine {

struct ViewSettings {
    uint32_t settingsWords[3] = {};
    ElementStyle baseStyle;
    // Text colour of links that give no COLOR.
    foundation::Color linkColor{0x00FF0000};
    int32_t pageColor = int32_t(foundation::Color::NONE);
    bool rulesFlag = false; // HR and H1 break the page before them
    uint32_t canvasWord = 0;
    int8_t fontSize = 0;
    uint8_t defaultFontIndex = 1;
    foundation::Color defaultTextColor{0};
    foundation::Color defaultPageColor{0x00FFFFFF};
    int32_t defaultAlignment = 1;
    const foundation::FontNameTable* fontNames = nullptr;
    // The open document is one the reader generated (an internal location):
    // its links carry that origin.
    bool generatedPage = false;
};

} // namespace engine
