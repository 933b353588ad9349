/*
 * Hosts the local menu page in an HTML view and turns its links into actions outside the tab. The
 * view announces each navigation by WM_NOTIFY; WindowProc passes the address to OnBeforeNavigate2,
 * which lets the menu page load and cancels the rest. A cancelled address is matched by the words
 * in it, then opens a page of the maker's site or starts the registered web-content program.
 * Openers of such pages are held by the view object, but the tab's timer watches them and reports
 * their failures.
 */
#include "desktop/ui/WndWeb.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/HtmlView.h"
#include "platform/controls/MessageBox.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"

namespace desktop {

using namespace platform;

namespace {

constexpr ColorRef kGrey = rgb(204, 204, 204);
// Height of the grey strip left free above the HTML view.
constexpr int kTopBand = 15;

std::string setting(const char* name, const char* fallback)
{
    RegistryKey user(RegistryHive::CurrentUser);
    RegistryKey key(RegistryHive::CurrentUser);
    // A missing key, a missing value and an empty value all end in the fallback, so callers get a
    // usable text in each case.
    if (user.openKey(DESKTOP_SETTINGS_KEY, key) == 0)
        if (auto value = key.queryString(name); value && !value->empty())
            return *value;
    return fallback;
}

std::string menuPage()
{
    std::string folder = specialFolder(SpecialFolder::Program).value_or("");
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + WEB_TAB_PAGE;
}

// The web-content program of the install step's registration; a program
// that is not registered or does not start is said.
void startWebContentProgram(HWND owner)
{
    std::string path;
    RegistryKey user(RegistryHive::CurrentUser);
    RegistryKey key(RegistryHive::CurrentUser);
    if (user.openKey(FEEDLOOM_KEY, key) == 0)
        path = key.queryString(FEEDLOOM_EXE_VALUE).value_or("");
    if (!path.empty()) {
        Process started = startProcess(path, {});
        if (started.valid()) {
            started.close();
            return;
        }
    }
    // An empty path stands for a missing key, a missing value or an empty one; otherwise the
    // program was named but did not start.
    const std::string text = path.empty()
        ? std::string("Inkvale web content is not installed.  Please install it again.")
        : "Inkvale web content cannot be started from " + path + ".  Please install it again.";
    messageBox(owner, text.c_str(), WEB_CONTENT_CAPTION, MB_OK | MB_ICONERROR);
}

} // namespace

std::string MakerPage(const std::string& location)
{
    std::string site = setting(MAKER_SITE_VALUE, DEFAULT_MAKER_SITE);
    // Strips all trailing slashes, so a site stored as "host//" still gives "host/cgi-bin/..."
    // with a single one. The location is appended unescaped and must already be fit for a query.
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    return site + "/cgi-bin/redirect.pl?location=" + location;
}

std::string ShopPhrase()
{
    // OnBeforeNavigate2 looks for this exact phrase, so a changed shop domain must also appear in
    // the menu page's link.
    return "Find ebooks at " + setting(SHOP_DOMAIN_VALUE, DEFAULT_SHOP_DOMAIN);
}

bool CMyHtml::Create(HWND parent, const RECT& rect)
{
    view_ = createWindowEx(0, HTMLVIEW_CLASS, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
        rect.right - rect.left, rect.bottom - rect.top, parent, 0, nullptr, nullptr);
    return view_ != nullptr;
}

void CMyHtml::OnInitialUpdate()
{
    htmlViewNavigate(view_, menuPage());
}

void CMyHtml::OnBeforeNavigate2(const std::string& url, bool* cancel)
{
    // Only the menu page itself loads: an address that merely contains
    // its name is routed like any other.
    const std::string page = menuPage();
    const std::string file = "file://" + page;
    // The page's name must be followed by the end or by "#": "web_tab.html#top" loads, while
    // "web_tab.html2" and "web_tab.html?x" are cancelled and routed.
    for (const std::string& own : {page, file})
        if (url.compare(0, own.size(), own) == 0 && (url.size() == own.size() || url[own.size()] == '#')) {
            *cancel = false;
            return;
        }
    *cancel = true;
    auto has = [&url](const std::string& words) { return url.find(words) != std::string::npos; };
    const char* location = nullptr;
    // The first match wins, so an address holding both "My Updates" and "Product Support" opens
    // the updates page. The search is case-sensitive.
    if (has("My Updates"))
        location = "quillox3_my_updates";
    else if (has("Product Support"))
        location = "quillox3_product_support";
    else if (has("My Download Library"))
        location = "quillox3_my_corvane_account";
    else if (has(ShopPhrase()))
        location = "quillox3_find_ebooks";
    const HWND tab = view_ ? getParent(view_) : nullptr;
    if (location) {
        OpenWatched(openers_, MakerPage(location), tab, WEB_WATCH_TIMER_ID, tab, WEB_PAGE_NOT_SHOWN, WEB_CONTENT_CAPTION);
        return;
    }
    // Reached only when no page of the maker matched. An address without this word either is
    // cancelled and nothing opens.
    if (has("Inkvale"))
        startWebContentProgram(tab);
}

int CWndWeb::OnCreate()
{
    RECT r = GetClientRect();
    r.top += kTopBand;
    if (!html_.Create(m_hWnd, r))
        return -1;
    // Navigation starts only after Create has stored the view's handle, because WindowProc
    // compares the sender of each notification with it.
    html_.OnInitialUpdate();
    return 0;
}

bool CWndWeb::OnEraseBkgnd()
{
    CWindowDC dc(m_hWnd, CWindowDC::Erase);
    if (dc.get()) {
        const RECT r = GetClientRect();
        // Paints the whole client area, of which the strip above the view stays visible.
        dc->fillRect(PixelRect{0, 0, r.right, r.bottom}, createSolidBrush(kGrey));
    }
    return true;
}

LRESULT CWndWeb::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (CWnd::WindowProc(message, wParam, lParam) == -1)
            return -1;
        return OnCreate();
    case WM_ERASEBKGND:
        return OnEraseBkgnd();
    case WM_TIMER:
        if (wParam == WEB_WATCH_TIMER_ID) {
            OnOpenerTimer(html_.Openers(), m_hWnd, WEB_WATCH_TIMER_ID, m_hWnd, WEB_PAGE_FAILED, WEB_CONTENT_CAPTION);
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMHTMLNAVIGATE*>(lParam);
        // The code and the sender are checked before the other fields are read, since other
        // notifications need not carry an NMHTMLNAVIGATE. The verdict goes back to the view in
        // nm->cancel; a null address is treated as empty and so cancelled.
        if (nm && nm->hdr.code == HVN_BEFORENAVIGATE && nm->hdr.hwndFrom == html_.GetSafeHwnd()) {
            html_.OnBeforeNavigate2(nm->url ? nm->url : "", &nm->cancel);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace desktop
