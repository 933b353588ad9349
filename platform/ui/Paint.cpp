// The paint protocol: update regions, WM_PAINT brackets and the hand-over
// of the back buffer to the presenter. Invalidating a window also
// invalidates the part of each visible child it covers, as children draw
// into their top-level window's buffer; for the same reason a window draws
// only where it shows: inside its ancestors, nothing while it or an
// ancestor below the top-level window is hidden, and within a paint bracket
// only in the part being painted.
#include "platform/system/LastError.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/WindowSystem.h"

#include <algorithm>
#include <cstring>

namespace platform::ui {

namespace {

QRegion clientRegion(const Window& w)
{
    RECT c = clientArea(w);
    return QRegion(0, 0, c.right - c.left, c.bottom - c.top);
}

QRect toQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// QRect::right() is left + width - 1, while RECT's right edge lies one past the last pixel. A
// QRect at 10 with width 5 has right() 14 but must give 15.
RECT toRect(const QRect& q)
{
    return RECT {q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
}

bool ownWindow(Window* w)
{
    return w && w->queue->tid == currentThreadId();
}

// Copies a part of the top-level back buffer to what the presenter shows.
void presentLocked(Window& top, QRect area)
{
    // Kept inside the buffer, as the row copies below compute addresses from it unchecked.
    area &= QRect(0, 0, top.back.width(), top.back.height());
    if (area.isEmpty())
        return;
    {
        std::lock_guard lk(top.surface->m);
        // After a size change the two images have different rows, so the whole buffer is copied.
        // Otherwise only the rows of area are, at 4 bytes a pixel; QRect's bottom() is the last
        // row itself, hence the <=.
        if (top.surface->front.size() != top.back.size()) {
            top.surface->front = top.back.copy();
        } else {
            for (int y = area.top(); y <= area.bottom(); ++y)
                std::memcpy(top.surface->front.scanLine(y) + area.left() * 4, top.back.constScanLine(y) + area.left() * 4,
                    static_cast<size_t>(area.width()) * 4);
        }
    }
}

// Where a window's drawing may reach in its top-level back buffer, whose
// client origin is at topOrigin on the screen. Empty while it does not
// show: a hidden child shares the buffer with the windows shown in its place.
QRect drawableLocked(const Window& w, POINT topOrigin)
{
    POINT o = clientOriginLocked(w);
    RECT c = clientArea(w);
    // Screen position turned into buffer position: a client origin at (130, 90) under a top-level
    // origin at (100, 50) starts at (30, 40).
    QRect area(o.x - topOrigin.x, o.y - topOrigin.y, c.right - c.left, c.bottom - c.top);
    if (w.painting)
        area &= w.paintArea.translated(o.x - topOrigin.x, o.y - topOrigin.y);
    for (const Window* cur = &w; cur && (cur->style & WS_CHILD);) {
        if (!cur->visible)
            return QRect();
        const Window* p = findLocked(cur->parent);
        if (!p)
            break;
        // Only ancestors that are children themselves clip here. The top-level window's own limit
        // is the buffer, which the callers apply.
        if (p->style & WS_CHILD) {
            POINT po = clientOriginLocked(*p);
            RECT pc = clientArea(*p);
            area &= QRect(po.x - topOrigin.x, po.y - topOrigin.y, pc.right - pc.left, pc.bottom - pc.top);
        }
        cur = p;
    }
    return area;
}

} // namespace

// Repaints what a child covered once it moves or goes. The rectangle is in the parent's client
// coordinates; siblings that lie in it are invalidated along with the parent.
void uncoverLocked(const Window& child, const RECT& was)
{
    if (!(child.style & WS_CHILD))
        return;
    Window* p = findLocked(child.parent);
    if (p && !p->destroying)
        invalidateLocked(*p, QRegion(toQRect(was)), true);
}

// Reached from endPaint and again from callProcedure after each WM_PAINT; the second time changes
// nothing. The procedure may have destroyed the window, so a missing one is no error.
void endPaintBracket(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    if (Window* w = findLocked(hwnd))
        w->painting = false;
}

void invalidateLocked(Window& w, const QRegion& region, bool erase)
{
    // Clipping to the client area also ends the recursion: a child the region does not touch gets
    // an empty region and returns.
    QRegion r = region & clientRegion(w);
    if (r.isEmpty())
        return;
    w.update += r;
    // An erase request stays until the window is painted or fully validated; a later call without
    // erase does not cancel it.
    w.erase = w.erase || erase;
    wake(*w.queue);
    for (HWND ch : w.children) {
        Window* child = findLocked(ch);
        if (!child || !child->visible)
            continue;
        // For a child at (20, 30), the region (0, 0)-(50, 50) becomes (-20, -30)-(30, 20), and the
        // child's own clipping leaves (0, 0)-(30, 20).
        RECT cc = clientArea(*child); // in w's client coordinates
        invalidateLocked(*child, r.translated(-cc.left, -cc.top), erase);
    }
}

} // namespace platform::ui

namespace platform {

using namespace ui;

bool invalidateRect(HWND hwnd, const RECT* rect, bool erase)
{
    std::lock_guard lk(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w)
        return false;
    invalidateLocked(*w, rect ? QRegion(toQRect(*rect)) : clientRegion(*w), erase);
    return true;
}

bool validateRect(HWND hwnd, const RECT* rect)
{
    std::lock_guard lk(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w)
        return false;
    if (rect)
        w->update -= QRegion(toQRect(*rect));
    else
        w->update = QRegion();
    // With part of the region still to be painted, the background is still to be erased as well.
    if (w->update.isEmpty())
        w->erase = false;
    return true;
}

bool getUpdateRect(HWND hwnd, RECT* out, bool)
{
    std::lock_guard lk(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w)
        return false;
    if (out)
        *out = toRect(w->update.boundingRect());
    return !w->update.isEmpty();
}

std::vector<RECT> getUpdateRegion(HWND hwnd)
{
    std::vector<RECT> out;
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    if (w)
        for (const QRect& r : w->update)
            out.push_back(toRect(r));
    return out;
}

bool updateWindow(HWND hwnd)
{
    bool needed;
    {
        std::lock_guard lk(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w)
            return false;
        // Only looked up under the lock. runOnOwner may wait for another thread, whose procedure
        // needs the window lock, so the lock has to be free by then.
        needed = !w->update.isEmpty() && w->visible;
    }
    if (needed)
        runOnOwner(hwnd, [hwnd] { callProcedure(hwnd, WM_PAINT, 0, 0); });
    return true;
}

bool beginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    bool erase;
    QRect area;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!ownWindow(w) || !paint) {
            setLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // The bounding rectangle, not the exact region: two small corners to repaint give one
        // rectangle that spans both.
        area = (w->update & clientRegion(*w)).boundingRect();
        erase = w->erase;
        // Clearing the region stops findPaint from reporting this window again. From here to the
        // end of the bracket, drawableLocked limits drawing to paintArea.
        w->update = QRegion();
        w->erase = false;
        w->painting = true;
        w->paintArea = area;
        // The bracket draws over its whole rectangle, which may hold
        // children outside the update region: they draw again over it.
        if (!area.isEmpty())
            for (HWND ch : w->children) {
                Window* child = findLocked(ch);
                if (!child || !child->visible)
                    continue;
                RECT cc = clientArea(*child);
                invalidateLocked(*child, QRegion(area.translated(-cc.left, -cc.top)), erase);
            }
    }
    paint->hwnd = hwnd;
    paint->rcPaint = toRect(area);
    // Runs after the lock is released and painting is set, so the erase is clipped like other
    // drawing. fErase stays true only if an erase was due and the procedure answered 0, leaving it
    // to the caller.
    paint->fErase = erase && callProcedure(hwnd, WM_ERASEBKGND, 0, 0) == 0;
    return true;
}

bool endPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (!paint)
        return false;
    // Ended before presenting, so the part shown is set by rcPaint and no longer by paintArea.
    endPaintBracket(hwnd);
    return presentWindow(hwnd, &paint->rcPaint);
}

bool windowBackBuffer(HWND hwnd, BackBuffer* out)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    Window* top = topLevelLocked(w);
    if (!w || !top || !out) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    out->image = &top->back;
    // Points into the top-level window's own image. The caller must not keep it beyond the life of
    // that image or a change of its size.
    out->bits = top->back.bits();
    out->width = top->back.width();
    out->height = top->back.height();
    out->stride = static_cast<int32_t>(top->back.bytesPerLine());
    POINT o = clientOriginLocked(*w), to = clientOriginLocked(*top);
    out->origin = {o.x - to.x, o.y - to.y};
    QRect clip = drawableLocked(*w, to) & QRect(0, 0, out->width, out->height);
    // When nothing may be drawn, the clip is a zero-sized rectangle at the window's origin.
    out->clip = clip.isEmpty() ? RECT {out->origin.x, out->origin.y, out->origin.x, out->origin.y} : toRect(clip);
    return true;
}

bool presentWindow(HWND hwnd, const RECT* rect)
{
    uint64_t handle;
    QRect area;
    RECT shown;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        Window* top = topLevelLocked(w);
        if (!w || !top) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        POINT o = clientOriginLocked(*w), to = clientOriginLocked(*top);
        QRect all = drawableLocked(*w, to);
        // rect is in the window's client coordinates and is moved into the buffer's before
        // clipping. Null presents all that the window may draw.
        area = rect ? toQRect(*rect).translated(o.x - to.x, o.y - to.y) & all : all;
        presentLocked(*top, area);
        handle = top->handle;
        shown = toRect(area);
    }
    // Called outside the window lock, with the handle instead of a pointer, as the window may be
    // gone by then. An empty area is still a success.
    if (!area.isEmpty())
        presenterRepaint(handle, shown);
    return true;
}

bool windowFrameBuffer(HWND hwnd, BackBuffer* out)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    if (!w || (w->style & WS_CHILD) || !out) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // At least one pixel each way, so the image is never null. A size change replaces it with a
    // black one, after which bits from an earlier call are no longer valid.
    int32_t width = std::max(w->rect.right - w->rect.left, 1), height = std::max(w->rect.bottom - w->rect.top, 1);
    if (w->frameBack.width() != width || w->frameBack.height() != height) {
        w->frameBack = QImage(width, height, QImage::Format_RGB32);
        w->frameBack.fill(0xFF000000u);
    }
    out->image = &w->frameBack;
    out->bits = w->frameBack.bits();
    out->width = width;
    out->height = height;
    out->stride = static_cast<int32_t>(w->frameBack.bytesPerLine());
    out->origin = {0, 0};
    out->clip = {0, 0, width, height};
    return true;
}

bool presentWindowFrame(HWND hwnd)
{
    uint64_t handle;
    RECT all;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        // A null image means windowFrameBuffer was not called for this window yet, so there is no
        // frame to show.
        if (!w || (w->style & WS_CHILD) || w->frameBack.isNull()) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        {
            std::lock_guard sl(w->surface->m);
            // A deep copy, so later drawing into frameBack does not show until it is presented
            // again.
            w->surface->frame = w->frameBack.copy();
        }
        handle = w->handle;
        // The frame begins left of and above the client area, so its start is negative: a window
        // at 100 with its client area at 104 gives -4.
        RECT c = clientArea(*w);
        // The whole widget, in client coordinates.
        all = {w->rect.left - c.left, w->rect.top - c.top, w->rect.right - c.left, w->rect.bottom - c.top};
    }
    presenterRepaint(handle, all);
    return true;
}

} // namespace platform
