// A font-name table whose entry 1 is the platform's test font: drawing tests
// measure and paint the same boxes on every machine.
#pragma once

#include "foundation/ui/Canvas.h"
#include "platform/gfx/Font.h"

#include <string>

namespace foundation::testing {

class TestFontTable final : public FontNameTable {
public:
    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override
    {
        isBitmapFont = false;
        name = platform::TEST_FONT_FACE;
        return index == 1;
    }
    bool clearTypeEnabled() const override { return false; }
};

} // namespace foundation::testing
