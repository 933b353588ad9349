// An element that takes every input event the canvas routes to it and
// keeps the codes and characters, for tests of key routing.
#pragma once

#include "foundation/ui/WindowElement.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace readerapptest {

using Events = std::vector<std::pair<int32_t, int32_t>>;

class EventRecorder : public foundation::WindowElement {
public:
    bool hitTest(const foundation::Point&) override { return true; }
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override
    {
        out = available;
        return out;
    }
    int32_t depth() override { return 10; }
    bool onInput(foundation::InputEvent& e) override
    {
        events.push_back({e.code, e.character});
        if (onEvent)
            onEvent(e);
        return true;
    }
    Events events;
    // Runs after each event is kept.
    std::function<void(const foundation::InputEvent&)> onEvent;
};

} // namespace readerapptest
