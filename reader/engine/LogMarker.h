// The mark of a LOGAS element: nothing to see, but each time the page that
// holds it is painted its text is counted in the interaction log.
#pragma once

#include "reader/engine/EmbeddedObject.h"

namespace engine {

class InteractionLog;

class LogMarker final : public EmbeddedObject {
public:
    LogMarker(InteractionLog* log, const foundation::ByteString& text) : log_(log), text_(text) {}

    bool draw(foundation::Canvas& canvas, const foundation::Rect& box, const foundation::Rect* clip) override;
    bool naturalSize(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect) override;

    const foundation::ByteString& text() const { return text_; }

private:
    InteractionLog* log_;
    foundation::ByteString text_;
};

} // namespace engine
