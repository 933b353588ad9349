// Rebar: bands side by side, each holding one child window (made with the
// rebar as its parent), which the rebar places at the band's origin and
// keeps at least at its minimum size; what the children tell their parent
// goes on to the rebar's parent. The face shows around the bands.
#include "platform/controls/ControlState.h"

#include <algorithm>
#include <vector>

namespace platform::controls {

namespace {

constexpr size_t kMaxBands = 64;

struct Band {
    REBARBANDINFO info;
};

struct RebarState final : ControlBase {
    std::vector<Band> bands;
};

void layout(RebarState& st, HWND hwnd)
{
    RECT client;
    getClientRect(hwnd, &client);
    int32_t x = 0;
    for (size_t i = 0; i < st.bands.size(); ++i) {
        const REBARBANDINFO& b = st.bands[i].info;
        if (!b.hwndChild || !isWindow(b.hwndChild))
            continue;
        const bool last = i + 1 == st.bands.size();
        int32_t width = last ? std::max<int32_t>(client.right - x, int32_t(b.cxMinChild))
                             : std::max<int32_t>(int32_t(b.cx), int32_t(b.cxMinChild));
        const int32_t height = std::max<int32_t>(client.bottom, int32_t(b.cyMinChild));
        moveWindow(b.hwndChild, x, 0, width, height, true);
        x += width;
    }
}

LRESULT handleRebar(RebarState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case RB_INSERTBAND: {
        const auto* in = reinterpret_cast<const REBARBANDINFO*>(lParam);
        if (!in || st.bands.size() >= kMaxBands)
            return 0;
        Band band;
        band.info = *in;
        if (!(in->fMask & RBBIM_CHILD))
            band.info.hwndChild = nullptr;
        if (!(in->fMask & RBBIM_CHILDSIZE))
            band.info.cxMinChild = band.info.cyMinChild = 0;
        const auto index = static_cast<int32_t>(wParam);
        const size_t at = index < 0 || size_t(index) > st.bands.size() ? st.bands.size() : size_t(index);
        st.bands.insert(st.bands.begin() + static_cast<long>(at), band);
        layout(st, hwnd);
        return 1;
    }
    case RB_GETBANDCOUNT:
        return static_cast<LRESULT>(st.bands.size());
    case RB_GETBANDINFO: {
        auto* out = reinterpret_cast<REBARBANDINFO*>(lParam);
        if (!out || wParam >= st.bands.size())
            return 0;
        const UINT mask = out->fMask;
        *out = st.bands[wParam].info;
        out->fMask = mask;
        return 1;
    }
    case WM_SIZE:
        layout(st, hwnd);
        return 0;
    case WM_COMMAND:
    case WM_NOTIFY:
        // What the bands' children tell goes on to the rebar's parent.
        if (HWND parent = getParent(hwnd))
            return sendMessage(parent, message, wParam, lParam);
        return 0;
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT rebarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<RebarState, handleRebar>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
