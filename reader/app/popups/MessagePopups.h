// The controller's message popups: a text at a point and the busy message
// centred in the view, with or without arguments put into its text.
#pragma once

#include "reader/app/popups/PopupList.h"

#include <string>
#include <vector>

namespace reader {

// The lines of a busy text: "%1".."%9" put in arguments 0 to 8 and "%0"
// argument 9 as lines of their own (one not given adds nothing), "%%" ends
// a line with one "%". Any other "%" pair stays as text.
std::vector<std::string> busyMessageLines(const std::string& text, const std::vector<std::string>& arguments);

// One plain line with its corner at the point; the popup owns itself.
PopupList* showTextPopup(PopupListHost* host, const std::string& text, const foundation::Point& at);
// The lines centred in the view; null when there are none.
PopupList* showBusyPopup(PopupListHost* host, const std::vector<std::string>& lines, uint32_t flags);

} // namespace reader
