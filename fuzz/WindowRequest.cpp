// What another process asks of this one's windows, after its frame is
// parsed: the request goes to the window service with live windows behind
// it (a program window, a dialog and one control of every kind, owned by a
// thread with a message loop). Nothing may crash, read or write through a
// number of the peer's, and no code from WM_USER up reaches a control.
#include "fuzz/support/FuzzSupport.h"
#include "platform/system/LastError.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/ui/WindowService.h"
#include "platform/ui/WireFrame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;
using namespace platform::ui;

constexpr UINT kRemake = WM_APP + 0x3F;
// The order fixes the slots: kControls[i] becomes windows[2 + i], so the 12 classes make 14
// windows in all.
const char* const kControls[] = {WC_STATIC, WC_BUTTON, WC_EDIT, WC_COMBOBOX, WC_LISTBOX, PROGRESS_CLASS,
    STATUSCLASSNAME, WC_TREEVIEW, WC_LISTVIEW, WC_TABCONTROL, TOOLBARCLASSNAME, TOOLTIPS_CLASS};
constexpr size_t kControlCount = sizeof kControls / sizeof kControls[0];

// Written on the owner thread and read by the fuzzing thread without a lock: the writes happen
// while the reader waits, first on the promise in start(), later in sendMessage.
struct Targets {
    HWND factory = nullptr;
    // [0] the program window, [1] a modeless dialog, then the controls
    std::vector<HWND> windows = std::vector<HWND>(2 + kControlCount);
};
Targets g_targets;

INT_PTR dialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// On the owner thread: makes again whatever a request destroyed.
void remake()
{
    auto& w = g_targets.windows;
    bool gone = false;
    // The slots start out null, which is no window, so the first call builds the whole set.
    for (HWND h : w)
        gone = gone || !isWindow(h);
    if (!gone)
        return;
    // One lost window remakes the whole set. The controls are children of w[0] and go with it, so
    // each handle is asked about again just before its own turn.
    for (HWND h : w)
        if (isWindow(h))
            destroyWindow(h);
    w[0] = createWindowEx(0, "Fuzz Program", "fuzz target", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, 0, nullptr, nullptr);
    DialogTemplate t;
    t.caption = "fuzz dialog";
    t.cx = 100;
    t.cy = 60;
    t.items = {dialogItem(ControlKind::Button, IDOK, "OK", 5, 40, 40, 14, WS_TABSTOP | BS_DEFPUSHBUTTON)};
    w[1] = createDialogIndirectParam(nullptr, t, nullptr, dialogProc, 0);
    for (size_t i = 0; i < kControlCount; ++i)
        w[2 + i] = createWindowEx(0, kControls[i], "item", WS_CHILD | WS_VISIBLE, 0, 0, 120, 40, w[0], 100 + i, nullptr, nullptr);
}

LRESULT factoryProc(HWND h, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == kRemake) {
        remake();
        return 1;
    }
    return defWindowProc(h, m, wp, lp);
}

void start()
{
    // The environment is set before the controls are initialised and before the owner thread
    // starts, so both find it in place.
    const std::filesystem::path root = fuzzing::lastingFolder("root");
    setenv("INKVALE_ROOT", root.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    initCommonControls();
    std::promise<void> ready;
    // A window belongs to the thread that creates it, so the factory and all the targets are
    // created here, beside the loop that serves them.
    std::thread([&ready] {
        WNDCLASS wc;
        wc.lpfnWndProc = defWindowProc;
        wc.lpszClassName = "Fuzz Program";
        registerClass(wc);
        wc.lpfnWndProc = factoryProc;
        wc.lpszClassName = "Fuzz Factory";
        registerClass(wc);
        g_targets.factory = createWindowEx(0, "Fuzz Factory", "", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr);
        remake();
        ready.set_value();
        for (;;) { // a posted WM_QUIT must not end the owner
            MSG m;
            if (getMessage(&m, nullptr, 0, 0) > 0) {
                translateMessage(&m);
                dispatchMessage(&m);
            }
        }
    }).detach();
    ready.get_future().wait();
}

struct Reader {
    const uint8_t* p;
    size_t n;
    // Past the end every byte reads as zero, so a short input still fills a whole frame.
    uint8_t byte() { return n ? (--n, *p++) : 0; }
    // Little-endian: the bytes 34 12 read as 0x1234.
    uint64_t number(int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(byte()) << (8 * i);
        return v;
    }
    std::string rest(size_t most)
    {
        size_t k = std::min(n, most);
        std::string s(reinterpret_cast<const char*>(p), k);
        p += k;
        n -= k;
        return s;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = (start(), true);
    (void)started;
    // Handles may change here, so they are read from g_targets only after this call returns.
    sendMessage(g_targets.factory, kRemake, 0, 0);

    Reader in {data, size};
    Frame f;
    f.kind = static_cast<FrameKind>(1 + in.byte() % 6);
    uint8_t pick = in.byte();
    size_t index = pick % g_targets.windows.size();
    // Picks below 0xF0 name a live window, such as 15 % 14 = 1, the dialog; the rest take eight
    // bytes of input as a raw handle.
    f.hwnd = pick < 0xF0 ? reinterpret_cast<uint64_t>(g_targets.windows[index]) : in.number(8);
    uint32_t message = static_cast<uint32_t>(in.number(2));
    if (in.byte() & 1)
        message |= static_cast<uint32_t>(in.number(2)) << 16;
    f.message = message;
    f.wParam = in.number(8);
    f.lParam = static_cast<int64_t>(in.number(8));
    uint8_t limit = in.byte();
    // 0 to 254 give 0 to 1016 ms in steps of four; 255 waits without limit.
    f.timeoutMs = limit == 0xFF ? kNoTimeout : limit * 4u;
    f.command = static_cast<int32_t>(in.number(4));
    uint8_t payload = in.byte() % 4;
    // A 3 fits the payload to the message; 0 to 2 are taken as they are, even where they don't
    // suit it.
    f.payloadKind = payload == 3 ? (message == WM_COPYDATA ? Payload::CopyData : message == WM_SETTEXT ? Payload::Text : Payload::None)
                                 : static_cast<Payload>(payload);
    if (f.payloadKind == Payload::CopyData)
        f.dwData = in.number(8);
    if (f.kind == FrameKind::Find) {
        f.hasClass = in.byte() & 1;
        f.hasTitle = in.byte() & 1;
        // The length byte is read first, then at most that many bytes, fewer if the input runs
        // out.
        f.className = in.rest(in.byte());
        f.title = in.rest(in.byte());
    } else if (f.kind == FrameKind::Send && f.payloadKind != Payload::None) {
        std::string bytes = in.rest(size);
        f.payload.assign(bytes.begin(), bytes.end());
    }
    // The payload kind was picked without regard to the frame's kind, so it is cleared here for
    // all but Send.
    if (f.kind != FrameKind::Send)
        f.payloadKind = Payload::None;

    // What the service handles is what came through the parser.
    std::vector<uint8_t> wire = encodeFrame(f);
    Frame parsed;
    fuzzing::check(parseFrame(wire.data(), wire.size(), &parsed) == FrameStatus::Ok);
    // The index is computed for raw handles too: 0xF4 gives 244 % 14 = 6, which looks like a
    // control though the frame names something else, hence the test on pick.
    bool toControl = pick < 0xF0 && index >= 2;
    Frame reply = WindowService::handleRequest(parsed);
    fuzzing::check(reply.kind == FrameKind::Reply);
    // Either refusal will do, but any other status means the message may have got through to the
    // control.
    if (toControl && parsed.message >= WM_USER && (parsed.kind == FrameKind::Send || parsed.kind == FrameKind::Post))
        fuzzing::check(reply.status == ERROR_ACCESS_DENIED || reply.status == ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}
