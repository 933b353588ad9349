// The web tab: the local menu page "web_tab.html" in an HTML view. Its
// links never navigate inside the tab: each address is recognised by words
// in it and opens one of the maker's pages in the user's browser, or starts
// the web-content program.
#pragma once

#include "desktop/ui/OpenerWatch.h"
#include "desktop/ui/Wnd.h"

#include <string>

namespace desktop {

inline constexpr const char* WEB_TAB_PAGE = "web_tab.html";
inline constexpr const char* FEEDLOOM_KEY = "Software\\Inkvale\\Feedloom";
inline constexpr const char* FEEDLOOM_EXE_VALUE = "FEEDLOOM EXE";
inline constexpr const char* WEB_CONTENT_CAPTION = "QUILLOX Desktop Manager";
inline constexpr const char* WEB_PAGE_NOT_SHOWN =
    "The page cannot be shown: no program on this computer opens web pages.";
inline constexpr const char* WEB_PAGE_FAILED = "The page cannot be shown: the program that opens web pages failed.";
inline constexpr uintptr_t WEB_WATCH_TIMER_ID = 42;
// Where the maker's host and the shop's domain are kept (HKCU).
inline constexpr const char* DESKTOP_SETTINGS_KEY = "Software\\Inkvale\\QuilloxDesktop";
inline constexpr const char* MAKER_SITE_VALUE = "MakerSite";
inline constexpr const char* SHOP_DOMAIN_VALUE = "ShopDomain";
inline constexpr const char* DEFAULT_MAKER_SITE = "http://www.corvane.com";
inline constexpr const char* DEFAULT_SHOP_DOMAIN = "corvane.com";

// The maker's page for a location value: the redirect script on the
// maker's site with "location" set.
std::string MakerPage(const std::string& location);
// The shop phrase of the addresses: "Find ebooks at " and the domain.
std::string ShopPhrase();

// The browser view's hooks.
class CMyHtml {
public:
    bool Create(platform::HWND parent, const platform::RECT& rect);
    platform::HWND GetSafeHwnd() const { return view_; }
    // Goes to the menu page beside the program.
    void OnInitialUpdate();
    // Before every navigation: true in *cancel unless the address is the
    // menu page itself (or one of its anchors); a cancelled address is
    // routed by the words in it.
    void OnBeforeNavigate2(const std::string& url, bool* cancel);

    // The openers of the maker's pages, watched by the tab.
    OpenerWatch& Openers() { return openers_; }

private:
    platform::HWND view_ = nullptr;
    OpenerWatch openers_;
};

class CWndWeb : public CWnd {
public:
    CMyHtml& Html() { return html_; }

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    int OnCreate();
    bool OnEraseBkgnd();

    CMyHtml html_;
};

} // namespace desktop
