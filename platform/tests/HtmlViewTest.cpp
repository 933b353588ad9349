// The HTML view: every address is told to the parent first and a cancel
// keeps it out; local pages load with their anchors, links resolve
// against the page, anything else shows the error page.
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/HtmlView.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// Addresses in the order the view asked about them, cancelled ones included. The window procedure
// can reach it only as a global, and the test clears it before its first navigation.
std::vector<std::string> g_asked;

LRESULT viewParentProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_NOTIFY) {
        // The cast comes before the kind of notification is known, so only the common header may
        // be read until the code has matched.
        auto* nm = reinterpret_cast<NMHTMLNAVIGATE*>(l);
        if (nm->hdr.code == HVN_BEFORENAVIGATE) {
            g_asked.push_back(nm->url);
            // An address containing "stop" anywhere is cancelled, which lets a test pick the
            // answer through the address itself.
            nm->cancel = std::string(nm->url).find("stop") != std::string::npos;
            return 0;
        }
    }
    return defWindowProc(h, m, w, l);
}

TEST(HtmlViewTest, AddressesAreAskedForAndOnlyLocalPagesLoad)
{
    platformtest::TempRoot root(true);
    const std::string page = root / "page.html";
    ASSERT_TRUE(platformtest::writeText(page, "<html><body><p><a href=\"other.html#part\">other</a></p>"
        "<p><a href=\"quillox:stop here\">stop</a></p>" + std::string(200, '\n') + "<br>" +
        "<a name=\"end\">end</a></body></html>"));
    ASSERT_TRUE(platformtest::writeText(root / "other.html", "<html><body>other</body></html>"));
    WNDCLASS wc;
    wc.lpfnWndProc = viewParentProc;
    wc.lpszClassName = "Html View Parent";
    registerClass(wc);
    HWND parent = createWindowEx(0, "Html View Parent", "", WS_POPUP, 0, 0, 300, 200, nullptr, 0, nullptr, nullptr);
    HWND view = createWindowEx(0, HTMLVIEW_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, parent, 0, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    g_asked.clear();

    EXPECT_TRUE(htmlViewNavigate(view, page));
    EXPECT_FALSE(htmlViewShowsError(view));
    EXPECT_FALSE(htmlViewNavigate(view, page + "#stop"));
    EXPECT_EQ(htmlViewLocation(view), page) << "a cancelled address changes nothing";
    EXPECT_TRUE(htmlViewNavigate(view, page + "#end"));
    EXPECT_EQ(htmlViewLocation(view), page + "#end");
    EXPECT_EQ(g_asked, (std::vector<std::string>{page, page + "#stop", page + "#end"}));

    // The links of the page, found where Qt lays them out.
    EXPECT_TRUE(htmlViewNavigate(view, page));
    std::vector<std::string> links;
    // Walks down a column 5 pixels from the left in steps of 2. A line of text is hit several
    // times, so a link is kept only when it differs from the last one found.
    for (int y = 0; y < 200; y += 2) {
        const std::string link = htmlViewLinkAt(view, {5, y});
        if (!link.empty() && (links.empty() || links.back() != link))
            links.push_back(link);
    }
    // The relative link comes back joined to the folder of the page, while the one with its own
    // scheme stays as written.
    EXPECT_EQ(links, (std::vector<std::string>{root / "other.html#part", "quillox:stop here"}));

    for (const std::string& bad : {std::string("http://127.0.0.1:1/page.html"), root / "missing.html"}) {
        // A page that cannot be shown still counts as navigated; above, false came back for the
        // cancelled address.
        EXPECT_TRUE(htmlViewNavigate(view, bad));
        EXPECT_TRUE(htmlViewShowsError(view)) << bad;
        EXPECT_EQ(htmlViewLinkAt(view, {5, 5}), "") << "the error page has no links";
    }
    // The slash binds tighter than the plus, so the path is joined first and the scheme is put
    // before it.
    EXPECT_TRUE(htmlViewNavigate(view, "file://" + root / "other.html"));
    EXPECT_FALSE(htmlViewShowsError(view));
    destroyWindow(parent);
}

} // namespace
