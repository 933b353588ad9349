// Registered message numbers: one number per name from 0xC000 up, names
// compared without regard to case, and the same numbers in every process
// of the user however the processes race.
#include "platform/system/LastError.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "support/Child.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace platform;

namespace {

TEST(RegisteredMessage, OneNumberPerNameFrom0xC000)
{
    // The exact numbers below hold only if no name was registered before, hence a root of its own.
    platformtest::TempRoot root(true);
    const UINT a = registerWindowMessage("WM_CONSV_CONNECTION");
    const UINT b = registerWindowMessage("Nokia.NokiaConnect6.CONNMN.CONNECTED");
    EXPECT_EQ(a, 0xC000u);
    EXPECT_EQ(b, 0xC001u);
    EXPECT_EQ(registerWindowMessage("wm_consv_connection"), a);
    EXPECT_EQ(registerWindowMessage("Nokia.NokiaConnect6.CONNMN.CONNECTED"), b);

    struct Refused {
        const char* name;
        std::string text;
    };
    // 256 characters is one too many: the 255 tried at the end of this test still get a number.
    const std::vector<Refused> refused = {
        {"empty", ""},
        {"too long", std::string(256, 'x')},
        {"line break", "two\nlines"},
    };
    for (const Refused& r : refused) {
        // Clearing the error first ties the code read below to this call, not to the previous
        // round of the loop.
        setLastError(0);
        EXPECT_EQ(registerWindowMessage(r.text.c_str()), 0u) << r.name;
        EXPECT_EQ(getLastError(), uint32_t(ERROR_INVALID_PARAMETER)) << r.name;
    }
    EXPECT_EQ(registerWindowMessage(nullptr), 0u);
    EXPECT_NE(registerWindowMessage(std::string(255, 'x').c_str()), 0u);
}

TEST(RegisteredMessage, TwoProcessesGetTheSameNumbers)
{
    platformtest::TempRoot root(true);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("Message." + std::to_string(i));
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    // Both race over the same names in opposite orders.
    auto first = std::make_unique<platformtest::Child>("platform_regmsg", names);
    auto second = std::make_unique<platformtest::Child>("platform_regmsg", reversed);
    ASSERT_TRUE(first->started() && second->started());
    std::map<std::string, std::string> a, b;
    // A child answers one line per name, made of the name, a space and a hexadecimal number:
    // "Message.7 C003" becomes key Message.7 and value C003. Without a space, find gives npos and
    // npos + 1 wraps to 0, so the whole line would be both key and value.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string x = first->readLine(), y = second->readLine();
        a[x.substr(0, x.find(' '))] = x.substr(x.find(' ') + 1);
        b[y.substr(0, y.find(' '))] = y.substr(y.find(' ') + 1);
    }
    EXPECT_EQ(first->finish(), 0);
    EXPECT_EQ(second->finish(), 0);
    // Maps sort by name, so the opposite orders of the two children drop out of the comparison.
    EXPECT_EQ(a, b);
    std::set<std::string> numbers;
    for (const auto& [name, number] : a) {
        // With 40 names the numbers must lie in 0xC000 to 0xC027; being all different as well,
        // they fill that range without a gap.
        const unsigned long n = std::stoul(number, nullptr, 16);
        EXPECT_GE(n, 0xC000u) << name;
        EXPECT_LT(n, 0xC000u + names.size()) << name;
        numbers.insert(number);
    }
    EXPECT_EQ(numbers.size(), names.size());
    // This process, coming later, reads the same table.
    EXPECT_EQ(registerWindowMessage("message.7"), UINT(std::stoul(a["Message.7"], nullptr, 16)));
}

UINT g_heard = 0;
LRESULT hear(HWND h, UINT m, WPARAM w, LPARAM l)
{
    // Messages from creating the window come through here too; the bound keeps them from
    // overwriting the registered number.
    if (m >= 0xC000)
        g_heard = m;
    return defWindowProc(h, m, w, l);
}

TEST(RegisteredMessage, OnlyRegisteredMessagesAreBroadcast)
{
    platformtest::TempRoot root(true);
    WNDCLASS wc{};
    wc.lpfnWndProc = &hear;
    wc.lpszClassName = "BroadcastListener";
    registerClass(wc);
    HWND window = createWindowEx(0, "BroadcastListener", "listener", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, 0,
        nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const UINT message = registerWindowMessage("WM_CONSV_CONNECTION");
    g_heard = 0;
    EXPECT_TRUE(broadcastMessage(message, 1, 0));
    // Dispatching what is queued lets a posted broadcast reach hear before g_heard is read.
    MSG m;
    while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        dispatchMessage(&m);
    EXPECT_EQ(g_heard, message);
    setLastError(0);
    // Both numbers lie below 0xC000, WM_USER + 1 being 0x401 and WM_CLOSE 0x10, so neither counts
    // as registered.
    EXPECT_FALSE(broadcastMessage(WM_USER + 1, 0, 0));
    EXPECT_FALSE(broadcastMessage(WM_CLOSE, 0, 0));
    EXPECT_EQ(getLastError(), uint32_t(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(isWindow(window));
    destroyWindow(window);
}

} // namespace
