// Runs one scene of windows on the X display named by DISPLAY and checks,
// after each step, that the screen (XGetImage of the root window) shows at
// each window what the window painted: every window fills its client area
// with a colour of its own, which the scene changes between steps, so a
// picture left over from before a step never passes for the one after it.
//   platform_ScreenCases CASE [--wm]
// --wm waits first for a window manager to manage the screen.
// Exit 0: every step showed right; 2: the scene could not be set up;
// 3: a step showed another picture; 4: no window manager came; 77: built
// without Xlib.
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Surface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef INKVALE_HAVE_XLIB
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

using namespace platform;

namespace {

#ifdef INKVALE_HAVE_XLIB

using Clock = std::chrono::steady_clock;

// Under a loaded machine (or the sanitizers) a step may take its time.
constexpr auto kStepDeadline = std::chrono::seconds(20);

struct Node {
    HWND hwnd = nullptr;
    Node* parent = nullptr;
    std::vector<Node*> children; // in creation order, which is paint order
    RECT rect {};                // in the parent's client area; top-level: as asked
    uint32_t colour = 0;         // 0xRRGGBB
    bool shown = true;
    std::string title;           // top-level windows: found on the server by it
    int ticks = 0;               // timer draws made
};

std::vector<std::unique_ptr<Node>> g_nodes;

Node* nodeOf(HWND h)
{
    for (auto& n : g_nodes)
        if (n->hwnd == h)
            return n.get();
    return nullptr;
}

ColorRef colorRef(uint32_t rgb)
{
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Fills the client area through the window's back buffer, as programs draw.
void fill(HWND h, uint32_t rgb)
{
    BackBuffer bb;
    RECT c;
    if (!windowBackBuffer(h, &bb) || !bb.bits || !getClientRect(h, &c))
        return;
    auto target = Bitmap::wrap(reinterpret_cast<uint32_t*>(bb.bits), bb.width, bb.height, bb.stride);
    Surface dc(target, PixelPoint {bb.origin.x, bb.origin.y}, PixelRect {bb.clip.left, bb.clip.top, bb.clip.right, bb.clip.bottom});
    dc.fillRect(PixelRect {0, 0, c.right, c.bottom}, createSolidBrush(colorRef(rgb)));
}

constexpr uintptr_t kTimer = 7;

LRESULT sceneProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    Node* n = nodeOf(h);
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        if (beginPaint(h, &ps)) {
            if (n)
                fill(h, n->colour);
            endPaint(h, &ps);
        }
        return 0;
    }
    if (m == WM_TIMER && w == kTimer) {
        // Drawing outside a paint bracket, through the window's own device
        // context, as an animated control does.
        if (n) {
            fill(h, n->colour);
            presentWindow(h, nullptr);
            n->ticks++;
        }
        return 0;
    }
    return defWindowProc(h, m, w, l);
}

Node* make(Node* parent, RECT r, uint32_t colour, bool shown = true, const char* title = "", HWND owner = nullptr)
{
    auto n = std::make_unique<Node>();
    n->parent = parent;
    n->rect = r;
    n->colour = colour;
    n->shown = shown;
    n->title = title;
    Node* raw = n.get();
    g_nodes.push_back(std::move(n));
    uint32_t style = (parent ? WS_CHILD : WS_POPUP) | (shown ? WS_VISIBLE : 0u);
    raw->hwnd = createWindowEx(0, "ScreenCase", title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
        parent ? parent->hwnd : owner, 0, nullptr, nullptr);
    if (parent)
        parent->children.push_back(raw);
    return raw;
}

void show(Node* n, bool on)
{
    n->shown = on;
    showWindow(n->hwnd, on ? SW_SHOW : SW_HIDE);
}

void pump()
{
    MSG m;
    while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        dispatchMessage(&m);
}

// --- The server's side --------------------------------------------------

Display* g_display = nullptr;

Window findNamed(Window w, const std::string& name)
{
    XTextProperty text;
    if (XGetWMName(g_display, w, &text) && text.value) {
        const bool same = name == std::string(reinterpret_cast<const char*>(text.value), text.nitems);
        XFree(text.value);
        if (same)
            return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    if (!XQueryTree(g_display, w, &root, &parent, &kids, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = findNamed(kids[i], name);
    if (kids)
        XFree(kids);
    return found;
}

// Where the server shows a top-level window's widget (its client area: the
// scene's windows have no frame); false while it is not mapped.
bool placeOnServer(const Node& top, int* x, int* y)
{
    Window w = findNamed(DefaultRootWindow(g_display), top.title);
    if (!w)
        return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(g_display, w, &a) || a.map_state != IsViewable)
        return false;
    Window child;
    return XTranslateCoordinates(g_display, w, DefaultRootWindow(g_display), 0, 0, x, y, &child);
}

// The colour a window shows at a point of its parent's client area, or -1
// when it does not cover the point; clipped to the window's own area.
int64_t shownAt(const Node& n, int32_t x, int32_t y)
{
    if (!n.shown || x < n.rect.left || y < n.rect.top || x >= n.rect.right || y >= n.rect.bottom)
        return -1;
    const int32_t cx = x - n.rect.left, cy = y - n.rect.top;
    int64_t colour = n.colour;
    for (const Node* c : n.children)
        if (int64_t v = shownAt(*c, cx, cy); v >= 0)
            colour = v;
    return colour;
}

struct Placed {
    const Node* top;
    int x, y;
};

// Compares the screen at the first window's area with what the scene's
// top-level windows (later ones above earlier ones) painted there.
int mismatches(const std::vector<Placed>& tops, std::string* where)
{
    const Placed& main = tops.front();
    const int w = main.top->rect.right - main.top->rect.left, h = main.top->rect.bottom - main.top->rect.top;
    XImage* img = XGetImage(g_display, DefaultRootWindow(g_display), main.x, main.y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img)
        return w * h;
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int64_t want = -1;
            for (const Placed& p : tops) {
                const Node& t = *p.top;
                RECT here {p.x, p.y, p.x + t.rect.right - t.rect.left, p.y + t.rect.bottom - t.rect.top};
                Node probe = t;
                probe.rect = here;
                if (int64_t v = shownAt(probe, main.x + x, main.y + y); v >= 0)
                    want = v;
            }
            const uint32_t got = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
            if (want >= 0 && got != uint32_t(want)) {
                if (bad++ == 0 && where) {
                    char text[96];
                    std::snprintf(text, sizeof text, "first at %d,%d: %06X where %06lX was painted", x, y, got,
                        static_cast<unsigned long>(want));
                    *where = text;
                }
            }
        }
    XDestroyImage(img);
    return bad;
}

// Lets the windows do what the step asked (paint messages, timers) and polls
// the screen until it shows the scene on several reads in a row, while the
// windows have nothing left to do; more when asked, e.g. timer draws.
bool settle(const char* step, const std::vector<Node*>& tops, Node* ticking = nullptr, int ticksWanted = 0)
{
    const auto deadline = Clock::now() + kStepDeadline;
    const int startTicks = ticking ? ticking->ticks : 0;
    int inARow = 0, bad = -1;
    std::string where;
    while (Clock::now() < deadline) {
        pump();
        testing::flushPresenter();
        testing::flushPresenter(); // the widget paints what the first one queued
        XSync(g_display, False);
        std::vector<Placed> placed;
        bool mapped = true;
        for (Node* t : tops) {
            Placed p {t, 0, 0};
            if (t->shown && !placeOnServer(*t, &p.x, &p.y))
                mapped = false;
            if (t->shown)
                placed.push_back(p);
        }
        if (mapped && !placed.empty() && placed.front().top == tops.front()) {
            bad = mismatches(placed, &where);
            const bool ticked = !ticking || ticking->ticks - startTicks >= ticksWanted;
            inARow = bad == 0 ? inARow + 1 : 0;
            if (inARow >= 3 && ticked)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "step \"%s\": %d pixels differ from what the windows painted%s%s\n", step, bad,
        where.empty() ? "" : "; ", where.c_str());
    return false;
}

// --- The scenes ---------------------------------------------------------

uint32_t g_nextColour = 0x204080;

// A colour not used before in the scene.
uint32_t fresh()
{
    g_nextColour = (g_nextColour + 0x1F3B57) & 0xFFFFFF;
    return g_nextColour;
}

void recolour(Node* n)
{
    n->colour = fresh();
    for (Node* c : n->children)
        recolour(c);
}

constexpr RECT kMainRect {40, 30, 280, 210}; // 240 x 180

// A main window with children and a grandchild, hidden and shown again.
bool hideAndShow()
{
    Node* main = make(nullptr, kMainRect, fresh(), true, "screen-main");
    Node* a = make(main, {10, 10, 110, 80}, fresh());
    make(a, {5, 5, 45, 35}, fresh());
    make(main, {130, 10, 220, 80}, fresh());
    make(main, {0, 150, 240, 180}, fresh());
    if (!settle("shown", {main}))
        return false;
    show(main, false);
    pump();
    recolour(main); // the state changes while hidden; the next paint shows it
    show(main, true);
    if (!settle("shown again", {main}))
        return false;
    show(main, false);
    pump();
    recolour(main);
    show(main, true);
    return settle("shown a third time", {main});
}

struct TabScene {
    Node* main;
    Node* strip;
    Node* page1;
    Node* page2;
    Node* arrow;
};

// Two pages in one place, the second smaller, each with controls.
TabScene tabs()
{
    TabScene s;
    s.main = make(nullptr, kMainRect, fresh(), true, "screen-main");
    s.strip = make(s.main, {0, 0, 240, 30}, fresh());
    s.page1 = make(s.main, {10, 40, 230, 170}, fresh());
    make(s.page1, {10, 10, 70, 50}, fresh());
    s.arrow = make(s.page1, {100, 60, 140, 90}, fresh());
    s.page2 = make(s.main, {10, 40, 190, 140}, fresh(), false);
    make(s.page2, {20, 20, 70, 70}, fresh());
    make(s.page2, {80, 10, 170, 40}, fresh());
    return s;
}

void switchTo(Node* from, Node* to)
{
    show(from, false);
    show(to, true);
}

bool tabSwitch()
{
    TabScene s = tabs();
    if (!settle("first page", {s.main}))
        return false;
    switchTo(s.page1, s.page2);
    if (!settle("second page", {s.main}))
        return false;
    recolour(s.page1);
    switchTo(s.page2, s.page1);
    if (!settle("first page again", {s.main}))
        return false;
    recolour(s.page2);
    switchTo(s.page1, s.page2);
    return settle("second page again", {s.main});
}

// A control of a hidden page draws on a timer through its device context.
bool hiddenTimer()
{
    TabScene s = tabs();
    setTimer(s.arrow->hwnd, kTimer, 30, nullptr);
    if (!settle("first page, arrow drawing", {s.main}, s.arrow, 3))
        return false;
    switchTo(s.page1, s.page2);
    if (!settle("second page while the hidden arrow draws", {s.main}, s.arrow, 6))
        return false;
    switchTo(s.page2, s.page1);
    return settle("first page again, arrow drawing", {s.main}, s.arrow, 3);
}

// A dialog over the main window; the main window changes under it.
bool dialogOver()
{
    Node* main = make(nullptr, kMainRect, fresh(), true, "screen-main");
    make(main, {10, 10, 110, 80}, fresh());
    Node* b = make(main, {130, 60, 220, 160}, fresh());
    if (!settle("main window", {main}))
        return false;
    Node* dialog = make(nullptr, {140, 110, 280, 200}, fresh(), false, "screen-dialog", main->hwnd);
    make(dialog, {10, 10, 60, 40}, fresh());
    show(dialog, true);
    if (!settle("dialog over the main window", {main, dialog}))
        return false;
    b->colour = fresh();
    invalidateRect(b->hwnd, nullptr, true);
    if (!settle("main window changed under the dialog", {main, dialog}))
        return false;
    show(dialog, false);
    if (!settle("dialog gone", {main, dialog}))
        return false;
    show(dialog, true);
    return settle("dialog again", {main, dialog});
}

// Only a corner is invalid; the paint fills the whole window, and a later
// draw through the window's device context shows all of its buffer.
bool partialPaint()
{
    Node* main = make(nullptr, kMainRect, fresh(), true, "screen-main");
    make(main, {10, 10, 110, 80}, fresh());
    make(main, {130, 10, 220, 80}, fresh());
    if (!settle("main window", {main}))
        return false;
    RECT corner {200, 150, 240, 180};
    invalidateRect(main->hwnd, &corner, true);
    pump();
    presentWindow(main->hwnd, nullptr);
    if (!settle("a corner painted again", {main}))
        return false;
    // Two corners: the paint covers the rectangle around both, children
    // between them included.
    RECT first {0, 0, 8, 8};
    invalidateRect(main->hwnd, &first, true);
    invalidateRect(main->hwnd, &corner, true);
    pump();
    presentWindow(main->hwnd, nullptr);
    return settle("two corners painted again", {main});
}

// Children moved, shrunk and destroyed: what they uncover shows the parent.
bool moveAndDestroy()
{
    Node* main = make(nullptr, kMainRect, fresh(), true, "screen-main");
    Node* a = make(main, {10, 10, 110, 80}, fresh());
    Node* b = make(main, {130, 10, 220, 80}, fresh());
    Node* c = make(main, {10, 100, 110, 170}, fresh());
    if (!settle("main window", {main}))
        return false;
    a->rect = {20, 90, 120, 160};
    moveWindow(a->hwnd, 20, 90, 100, 70, true);
    c->rect = {10, 100, 60, 130};
    moveWindow(c->hwnd, 10, 100, 50, 30, true);
    if (!settle("children moved and shrunk", {main}))
        return false;
    destroyWindow(b->hwnd);
    main->children.erase(std::find(main->children.begin(), main->children.end(), b));
    return settle("a child destroyed", {main});
}

// A child reaching outside its parent shows only inside it.
bool overhang()
{
    Node* main = make(nullptr, kMainRect, fresh(), true, "screen-main");
    Node* a = make(main, {10, 10, 110, 80}, fresh());
    make(a, {60, 40, 160, 120}, fresh());
    return settle("a grandchild larger than its parent", {main});
}

struct Case {
    const char* name;
    bool (*run)();
};

const Case kCases[] = {
    {"hide-show", hideAndShow},
    {"tabs", tabSwitch},
    {"hidden-timer", hiddenTimer},
    {"dialog", dialogOver},
    {"partial-paint", partialPaint},
    {"move-destroy", moveAndDestroy},
    {"overhang", overhang},
};

// A window manager is there once someone redirects the root's children.
bool waitForWindowManager()
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        XWindowAttributes a;
        if (XGetWindowAttributes(g_display, DefaultRootWindow(g_display), &a) && (a.all_event_masks & SubstructureRedirectMask))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

#endif

} // namespace

int main(int argc, char** argv)
{
#ifndef INKVALE_HAVE_XLIB
    (void)argc;
    (void)argv;
    return 77;
#else
    if (argc < 2)
        return 2;
    const Case* chosen = nullptr;
    for (const Case& c : kCases)
        if (std::strcmp(c.name, argv[1]) == 0)
            chosen = &c;
    if (!chosen)
        return 2;
    g_display = XOpenDisplay(nullptr);
    if (!g_display)
        return 2;
    // A window that goes away while the tree is walked, or an area off the
    // screen, makes a request fail; the step then reads again.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (argc > 2 && std::strcmp(argv[2], "--wm") == 0 && !waitForWindowManager())
        return 4;
    WNDCLASS wc {};
    wc.lpfnWndProc = sceneProc;
    wc.lpszClassName = "ScreenCase";
    if (!registerClass(wc))
        return 2;
    const bool ok = chosen->run();
    for (auto& n : g_nodes)
        if (!n->parent && isWindow(n->hwnd))
            destroyWindow(n->hwnd);
    pump();
    XCloseDisplay(g_display);
    return ok ? 0 : 3;
#endif
}
