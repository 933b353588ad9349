/*
 * Shows pages in a child window by drawing a Qt browser that stays off the screen. Navigation runs
 * from htmlViewNavigate, which asks the parent, to load, which changes the browser and records the
 * file, address and error state; a clicked link takes the same path with the address linkAt found.
 * Painting renders the browser into an image and copies it into the back buffer. The first load
 * makes the browser, so the other paths must cope with there being none, and its widget is touched
 * just inside QtHost::call or post.
 */
#include "platform/controls/HtmlView.h"

#include "platform/controls/ControlState.h"
#include "platform/system/Text.h"
#include "platform/ui/QtHost.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>

namespace platform::controls {

namespace {

constexpr int kWheelLines = 3;

// The window's messages and the htmlView functions share this. After a failed load file is empty
// while location still holds the address asked for.
struct HtmlViewState final : ControlBase {
    QTextBrowser* browser = nullptr; // lives on Qt's GUI thread
    std::string location;
    QString file; // the local page loaded, UTF-8 path
    bool error = false;
    // Kept from the last WM_MOUSEMOVE, because WM_SETCURSOR does not carry a point in the client
    // area.
    bool overLink = false;
};

// QString reads a std::string as UTF-8, so 1252 bytes above 0x7F have to be converted first.
QString qs(const std::string& ansi)
{
    return QString::fromStdString(ansiToUtf8(ansi));
}

std::string ansi(const QString& q)
{
    return utf8ToAnsi(q.toStdString());
}

// Made on first use; a hidden widget does not lay out, so it is shown
// where nobody sees it.
QTextBrowser* browserOf(HtmlViewState& st, int width, int height)
{
    if (!st.browser) {
        st.browser = new QTextBrowser;
        st.browser->setAttribute(Qt::WA_DontShowOnScreen);
        // Keeps the browser from following a link by itself, which would bypass the parent's
        // chance to cancel.
        st.browser->setOpenLinks(false);
        st.browser->setFrameShape(QFrame::NoFrame);
        st.browser->show();
    }
    // An empty client area leaves the last layout as it is, and an unchanged size costs no new
    // one.
    if (width > 0 && height > 0 && st.browser->size() != QSize(width, height))
        st.browser->resize(width, height);
    return st.browser;
}

QSize clientSize(HWND hwnd)
{
    RECT r;
    getClientRect(hwnd, &r);
    return {r.right, r.bottom};
}

// Splits "path#anchor" or "file:...#anchor"; false for an address of
// another scheme.
bool localTarget(const std::string& url, QString& path, QString& anchor)
{
    const QString u = qs(url);
    if (u.startsWith("file:", Qt::CaseInsensitive)) {
        const QUrl q(u);
        path = q.toLocalFile();
        anchor = q.fragment();
        return !path.isEmpty();
    }
    const qsizetype colon = u.indexOf(':');
    const qsizetype slash = u.indexOf('/');
    if (colon > 1 && (slash < 0 || colon < slash))
        return false;
    const qsizetype hash = u.indexOf('#');
    path = hash < 0 ? u : u.left(hash);
    anchor = hash < 0 ? QString() : u.mid(hash + 1);
    return true;
}

// The window calls stay on the calling thread and the widget work goes to Qt's. The lambda uses
// locals by reference and its error result is read right after, so the call has to finish before
// load goes on.
void load(HtmlViewState& st, HWND hwnd, const std::string& url)
{
    QString path, anchor;
    const bool local = localTarget(url, path, anchor);
    const QSize size = clientSize(hwnd);
    bool error = false;
    ui::QtHost::call([&] {
        QTextBrowser* b = browserOf(st, size.width(), size.height());
        // The page already shown is scrolled and not loaded again: to the anchor, or to the top
        // without one. After an error the page is loaded afresh.
        if (local && !path.isEmpty() && path == st.file && !st.error) {
            if (!anchor.isEmpty())
                b->scrollToAnchor(anchor);
            else
                b->verticalScrollBar()->setValue(0);
            return;
        }
        if (!local || !QFileInfo(path).isFile()) {
            error = true;
            // The address is escaped so that characters such as < in it show as text and do not
            // become markup.
            b->setHtml("<html><body><h3>This page cannot be displayed</h3><p>" +
                qs(url).toHtmlEscaped() + "</p></body></html>");
            return;
        }
        b->setSource(QUrl::fromLocalFile(path));
        // The anchor belongs to the new page, so this has to follow setSource.
        if (!anchor.isEmpty())
            b->scrollToAnchor(anchor);
    });
    st.file = error ? QString() : path;
    st.error = error;
    st.location = url;
    invalidateRect(hwnd, nullptr, true);
}

// The point can go to the browser unchanged because the browser is given the size of the client
// area.
std::string linkAt(HtmlViewState& st, POINT p)
{
    if (!st.browser || st.error)
        return {};
    std::string out;
    ui::QtHost::call([&] {
        const QString href = st.browser->anchorAt(QPoint(p.x, p.y));
        if (href.isEmpty())
            return;
        const QUrl target(href);
        if (!target.scheme().isEmpty() && target.scheme() != "file") {
            out = ansi(href); // the address as the page wrote it
            return;
        }
        // Relative links are resolved against the loaded file: "#top" on /help/a.htm becomes
        // "/help/a.htm#top", which load recognises as the page shown and just scrolls.
        const QUrl resolved = QUrl::fromLocalFile(st.file).resolved(target);
        out = ansi(resolved.toLocalFile() + (resolved.hasFragment() ? "#" + resolved.fragment() : QString()));
    });
    return out;
}

void paint(HtmlViewState& st, HWND hwnd)
{
    PAINTSTRUCT ps;
    if (!beginPaint(hwnd, &ps))
        return;
    BackBuffer bb;
    const QSize size = clientSize(hwnd);
    if (windowBackBuffer(hwnd, &bb) && bb.bits && !size.isEmpty()) {
        QImage img(size, QImage::Format_RGB32);
        // Before the first load there is no browser, and the view is plain white.
        img.fill(Qt::white);
        if (st.browser && ui::QtHost::start())
            ui::QtHost::call([&] {
                // Going through browserOf again fits the browser to the present client size, so a
                // resized view gets its new layout here.
                browserOf(st, size.width(), size.height())->render(&img);
            });
        for (int32_t y = 0; y < size.height(); ++y) {
            const int32_t by = bb.origin.y + y;
            if (by < bb.clip.top || by >= bb.clip.bottom)
                continue;
            const auto* src = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
            // This is the start of the whole back buffer row, so pixels are indexed by bx and not
            // x. With an origin of 40, image row 5 lands in buffer row 45.
            auto* dst = reinterpret_cast<uint32_t*>(bb.bits + size_t(by) * size_t(bb.stride));
            for (int32_t x = 0; x < size.width(); ++x) {
                const int32_t bx = bb.origin.x + x;
                if (bx >= bb.clip.left && bx < bb.clip.right)
                    dst[bx] = src[x] | 0xFF000000u;
            }
        }
    }
    endPaint(hwnd, &ps);
}

LRESULT handleHtmlView(HtmlViewState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT at{signedLoWord(static_cast<uintptr_t>(lParam)), signedHiWord(static_cast<uintptr_t>(lParam))};
    switch (message) {
    case WM_PAINT:
        paint(st, hwnd);
        return 0;
    // paint fills the whole client area, so there is nothing to erase first.
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONUP: {
        const std::string link = linkAt(st, at);
        if (!link.empty())
            htmlViewNavigate(hwnd, link);
        return 0;
    }
    case WM_MOUSEMOVE:
        st.overLink = !linkAt(st, at).empty();
        return 0;
    case WM_SETCURSOR:
        setCursor(loadCursor(nullptr, st.overLink ? IDC_HAND : IDC_ARROW));
        return 1;
    case WM_MOUSEWHEEL: {
        if (!st.browser)
            return 0;
        // The signed cast keeps the direction: a high word of 0xFF88 is -120, one notch down, and
        // raises the scroll value by three single steps. Movements under 120 round to zero.
        const int notches = static_cast<int16_t>(hiWord(wParam)) / 120;
        ui::QtHost::call([&] {
            QScrollBar* bar = st.browser->verticalScrollBar();
            bar->setValue(bar->value() - notches * kWheelLines * bar->singleStep());
        });
        invalidateRect(hwnd, nullptr, true);
        return 0;
    }
    case WM_DESTROY:
        // The widget must be deleted on Qt's thread. The pointer is cleared first, so later
        // messages find no browser, and captured by value, so the deletion does not depend on the
        // state still being there.
        if (QTextBrowser* b = st.browser) {
            st.browser = nullptr;
            ui::QtHost::post([b] { delete b; });
        }
        return 0;
    default:
        return defWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT htmlViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<HtmlViewState, handleHtmlView>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls

namespace platform {

using namespace controls;

bool htmlViewNavigate(HWND view, const std::string& url)
{
    auto st = stateAs<HtmlViewState>(view);
    if (!st)
        return false;
    NMHTMLNAVIGATE nm;
    nm.url = url.c_str();
    notifyParent(view, &nm.hdr, HVN_BEFORENAVIGATE);
    // The parent's handler may have destroyed the view, so the window is checked again before
    // anything is loaded.
    if (nm.cancel || !isWindow(view) || !ui::QtHost::start())
        return false;
    load(*st, view, url);
    // True also when load ended on the error page; htmlViewShowsError tells the two apart.
    return true;
}

std::string htmlViewLocation(HWND view)
{
    auto st = stateAs<HtmlViewState>(view);
    return st ? st->location : std::string();
}

std::string htmlViewLinkAt(HWND view, POINT point)
{
    auto st = stateAs<HtmlViewState>(view);
    return st ? linkAt(*st, point) : std::string();
}

bool htmlViewShowsError(HWND view)
{
    auto st = stateAs<HtmlViewState>(view);
    return st && st->error;
}

} // namespace platform
