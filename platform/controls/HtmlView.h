// A view of local HTML pages (a child window of class HTMLVIEW_CLASS) over
// Qt's QTextBrowser, kept hidden on Qt's GUI thread and rendered into the
// view's part of the back buffer. Every address the view is to go to, a
// clicked link as well as one asked for, is told to the parent first
// (WM_NOTIFY, HVN_BEFORENAVIGATE), which may cancel it. Only local files
// load; anything else shows the view's own error page.
#pragma once

#include "platform/controls/ControlTypes.h"

#include <string>

namespace platform {

inline constexpr const char HTMLVIEW_CLASS[] = "InkvaleHtmlView";
inline constexpr int32_t HVN_BEFORENAVIGATE = -3000;

struct NMHTMLNAVIGATE {
    NMHDR hdr;
    const char* url = nullptr; // 1252: a path (with "#anchor") or an address
    bool cancel = false;
};

// Goes to url (a path or "file:" address, with an optional "#anchor")
// once the parent let it; false when the parent cancelled or hwnd is not a view.
bool htmlViewNavigate(HWND view, const std::string& url);
// The address shown last ("" before the first).
std::string htmlViewLocation(HWND view);
// The address of the link under a point of the client area, resolved
// against the page shown (a path for local targets); "" when none.
std::string htmlViewLinkAt(HWND view, POINT point);
// Whether the page shown is the view's error page.
bool htmlViewShowsError(HWND view);

} // namespace platform
