// A horizontal rule in the laid-out text: a light line with a dark one a
// pixel below and right of it, as wide as its length says within its box.
#pragma once

#include "reader/engine/EmbeddedObject.h"

namespace engine {

class RuleObject final : public EmbeddedObject {
public:
    bool draw(foundation::Canvas& canvas, const foundation::Rect& box, const foundation::Rect* clip) override;
    // As wide as the line allows, 4 pixels high.
    bool naturalSize(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect) override;
    // The light colour c, the dark one c at half strength.
    void setColour(foundation::Color c);

    uint32_t width = 0x2000005F; // a length: 95 percent
    foundation::Color light{0x00808080};
    foundation::Color dark{0x00404040};
};

} // namespace engine
