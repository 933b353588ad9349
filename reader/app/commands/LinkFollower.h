// Following what a reader clicks: a link of a page, a guide entry or a
// popup line becomes an action of the window's top view.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/LinkValue.h"

namespace reader {

class FrameView;

// view: the window's top view, which does what the link asks. False for no
// link and for kinds not followed.
bool followLink(FrameView& view, const foundation::LinkValue* link, const foundation::Point& at);

} // namespace reader
