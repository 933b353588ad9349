/*
 * Counts its text on each draw call when it has a log, paints nothing, and reports a size of 0 by
 * 0.
 */
#include "reader/engine/LogMarker.h"

#include "reader/engine/library/InteractionLog.h"

namespace engine {

bool LogMarker::draw(foundation::Canvas&, const foundation::Rect&, const foundation::Rect*)
{
    if (log_)
        log_->countItem(text_);
    return true;
}

bool LogMarker::naturalSize(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect)
{
    size = {0, 0};
    skipWhenEmpty = false;
    keepAspect = false;
    return true;
}

} // namespace engine
