// Progress bar: a range (16-bit or 32-bit), a position kept inside it and
// a step.
#include "platform/controls/ControlState.h"

#include <algorithm>

namespace platform::controls {

namespace {

struct ProgressState final : ControlBase {
    int32_t low = 0, high = 100, pos = 0, step = 10;
};

// Each position change goes through here, which keeps pos within the range, repaints only on a
// change and returns the previous position.
LRESULT setPos(ProgressState& st, HWND hwnd, int64_t pos)
{
    int32_t old = st.pos;
    // std::clamp needs its bounds in order, so a reversed range such as 50 to 20 pins the position
    // at 50.
    st.pos = static_cast<int32_t>(std::clamp<int64_t>(pos, st.low, std::max(st.low, st.high)));
    if (st.pos != old)
        invalidateRect(hwnd, nullptr, false);
    return old;
}

LRESULT handleProgress(ProgressState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PBM_SETRANGE: {
        // The old range is packed into two 16-bit halves, so larger limits lose their upper bits
        // here.
        LRESULT old = makeLParam(st.low, st.high);
        st.low = loWord(static_cast<uintptr_t>(lParam));
        st.high = hiWord(static_cast<uintptr_t>(lParam));
        // Brings the old position into the new range. The repaint that follows is still needed
        // when the position stays, as its share of the bar has changed.
        setPos(st, hwnd, st.pos);
        invalidateRect(hwnd, nullptr, false);
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = makeLParam(st.low, st.high);
        st.low = static_cast<int32_t>(wParam);
        st.high = static_cast<int32_t>(lParam);
        setPos(st, hwnd, st.pos);
        invalidateRect(hwnd, nullptr, false);
        return old;
    }
    case PBM_GETRANGE:
        if (auto* r = reinterpret_cast<PBRANGE*>(lParam)) {
            r->iLow = st.low;
            r->iHigh = st.high;
        }
        return wParam ? st.low : st.high;
    case PBM_SETPOS:
        return setPos(st, hwnd, static_cast<int32_t>(wParam));
    case PBM_DELTAPOS:
        // Added in 64 bits, so a large delta is clamped and does not overflow.
        return setPos(st, hwnd, int64_t(st.pos) + static_cast<int32_t>(wParam));
    case PBM_SETSTEP: {
        int32_t old = st.step;
        st.step = static_cast<int32_t>(wParam);
        return old;
    }
    case PBM_STEPIT: {
        int64_t next = int64_t(st.pos) + st.step;
        // With range 0 to 100, position 95 and step 10, 105 wraps to 5; landing exactly on 100
        // stays there. A negative step does not wrap but stops at low.
        if (next > st.high)
            next = st.low + (next - st.high); // wraps as the control does
        return setPos(st, hwnd, next);
    }
    case PBM_GETPOS:
        return st.pos;
    case WM_PAINT: {
        ControlLook look;
        look.kind = ControlLook::Progress;
        look.low = st.low;
        look.high = st.high;
        look.pos = st.pos;
        paintControl(hwnd, look, 0);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT progressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<ProgressState, handleProgress>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
