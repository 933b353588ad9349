// The controls' messages and what they tell their parent: edits, buttons,
// list and combo boxes, tree and list views, tab strips, toolbars, tool
// tips, progress and status bars, owner drawing.
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/ImageList.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace platform;
namespace pt = platform::testing;

namespace {

// One WM_COMMAND or WM_NOTIFY as parentProc received it, brought to a common form so that count
// can search both kinds alike.
struct Heard {
    UINT message;
    int32_t id;
    int32_t code;
    HWND from;
};
// In order of arrival and emptied only by SetUp, so the counts a test expects are running totals,
// not what the last action added.
std::vector<Heard> g_heard;
// While true, parentProc answers TCN_SELCHANGING with 1, which keeps the current tab.
bool g_refuseTabChange = false;
// Borrowed text for TTN_NEEDTEXT; while null, the parent leaves the tip's buffer as it came.
const char* g_tip = nullptr;
int g_drawn = 0;
bool g_clearOnItemChange = false; // the parent empties a list view when told of a change
int g_changesPastTheEnd = 0;      // changes told of rows the list view no longer has
bool g_clearTabsOnClick = false;  // the parent removes every tab when a tab is clicked

// A window procedure is a plain function without access to the fixture, so the tests steer it and
// read its findings through the globals above. Commands and notifications are recorded before any
// reaction to them, so one that makes the parent change the control is still counted.
LRESULT parentProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_COMMAND:
        // The low word of wParam is the control's id, the high word its notification code, and
        // lParam the control's window.
        g_heard.push_back({m, loWord(w), hiWord(w), reinterpret_cast<HWND>(l)});
        return 0;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        // idFrom is as wide as a pointer and is cut to 32 bits here. For a tool named by its
        // window the id is a handle, so the tool tip test cuts the handle in the same way before
        // it compares.
        g_heard.push_back({m, static_cast<int32_t>(hdr->idFrom), hdr->code, hdr->hwndFrom});
        // The tabs vanish while the tab control is still inside its own handling of the mouse
        // press, which is what the test wants to provoke.
        if (hdr->code == NM_CLICK && g_clearTabsOnClick)
            sendMessage(hdr->hwndFrom, TCM_DELETEALLITEMS, 0, 0);
        if (hdr->code == TCN_SELCHANGING)
            return g_refuseTabChange ? 1 : 0;
        if (hdr->code == LVN_ITEMCHANGED) {
            // The list view is asked for its count at the moment it reports, so a row index at or
            // past that count means it speaks of a row that is already gone.
            if (reinterpret_cast<NMLISTVIEW*>(l)->iItem >= sendMessage(hdr->hwndFrom, LVM_GETITEMCOUNT, 0, 0))
                ++g_changesPastTheEnd;
            if (g_clearOnItemChange) {
                // Cleared before the deletion, because deleting may send further notifications
                // back into this procedure. The test also reads the flag to learn that the parent
                // was told at all.
                g_clearOnItemChange = false;
                sendMessage(hdr->hwndFrom, LVM_DELETEALLITEMS, 0, 0);
            }
        }
        // At most 79 characters are copied and the remainder of those 79 is filled with zeros, so
        // a short text such as "Asked" arrives terminated.
        if (hdr->code == TTN_NEEDTEXT && g_tip)
            std::strncpy(reinterpret_cast<NMTTDISPINFO*>(l)->szText, g_tip, 79);
        return 0;
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        ++g_drawn;
        // Fills from the origin of the drawing surface in plain blue, the colour the owner-drawing
        // test looks for in the parent's pixels.
        dis->hDC->fillRect(PixelRect {0, 0, dis->rcItem.right, dis->rcItem.bottom}, createSolidBrush(rgb(0, 0, 255)));
        return 1;
    }
    default:
        return defWindowProc(h, m, w, l);
    }
}

// Gives each test a fresh parent window and cleared globals. Controls are made as its children,
// and destroying the parent ends the test's windows.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A static initialiser runs once per process, so the window class is registered for the
        // first test and the later ones reuse the result.
        static bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = parentProc;
            wc.lpszClassName = "Controls Parent";
            return registerClass(wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // The globals outlive a fixture object, so whatever the previous test left is cleared
        // before the new parent exists.
        g_heard.clear();
        g_refuseTabChange = false;
        g_tip = nullptr;
        g_drawn = 0;
        g_clearOnItemChange = false;
        g_changesPastTheEnd = 0;
        g_clearTabsOnClick = false;
        // Made without WS_VISIBLE; a test that reads pixels has to show the parent first.
        parent = createWindowEx(0, "Controls Parent", "parent", WS_POPUP, 0, 0, 400, 300, nullptr, 0, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { destroyWindow(parent); }

    // Each control made here sits at (10, 10) in the parent, so several made in one test overlap.
    // Tests that count pixels over the parent rely on this position: a 200 by 100 control covers x
    // from 10 to 209 and y from 10 to 109.
    HWND make(const char* cls, uint32_t style, int32_t id, const char* text = "", int32_t w = 150, int32_t h = 100)
    {
        return createWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent, static_cast<uintptr_t>(id), nullptr, nullptr);
    }
    // Adds up the comparisons as 0 or 1 over all that was heard since SetUp. It doesn't look at
    // which window sent the message, so controls sharing an id are counted together.
    int count(UINT message, int32_t id, int32_t code)
    {
        int n = 0;
        for (const Heard& h : g_heard)
            n += h.message == message && h.id == id && h.code == code;
        return n;
    }
    // Cuts the text to 255 characters and a terminator; a failed read gives an empty string, since
    // the buffer starts zeroed.
    static std::string text(HWND h)
    {
        char b[256] = {};
        getWindowText(h, b, sizeof b);
        return b;
    }
    HWND parent = nullptr;
};

TEST_F(ControlsTest, EditSelectionLimitsAndStyles)
{
    HWND e = make(WC_EDIT, 0, 5);
    setWindowText(e, "hello world");
    EXPECT_EQ(count(WM_COMMAND, 5, EN_CHANGE), 1);
    // An end of -1 means the end of the text: "hello world" has 11 characters, so the selection
    // runs from 6 to 11 and covers "world".
    sendMessage(e, EM_SETSEL, 6, -1);
    uint32_t a = 0, b = 0;
    sendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 6u);
    EXPECT_EQ(b, 11u);
    // Replaces just the selected "world", and marks the text as modified.
    sendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("there"));
    EXPECT_EQ(text(e), "hello there");
    EXPECT_EQ(sendMessage(e, EM_GETMODIFY, 0, 0), 1);

    // A limit of 0 means that no limit is sent to the control. The typed bytes go in one by one as
    // WM_CHAR, with 8 for backspace.
    struct Case {
        const char* name;
        uint32_t style;
        size_t limit;
        std::vector<unsigned char> typed;
        const char* expect;
    };
    const Case cases[] = {
        {"backspace takes the last character", 0, 0, {'a', 'b', 8, 'c'}, "ac"},
        {"the limit stops typing", 0, 2, {'a', 'b', 'c'}, "ab"},
        {"numbers only", ES_NUMBER, 0, {'1', 'x', '2'}, "12"},
        {"upper case", ES_UPPERCASE, 0, {'a', 'B'}, "AB"},
        {"read-only types nothing", ES_READONLY, 0, {'a'}, ""},
        {"single line ignores Enter", 0, 0, {'a', '\r', 'b'}, "ab"},
        {"multi line Enter breaks the line", ES_MULTILINE, 0, {'a', '\r', 'b'}, "a\r\nb"},
        {"a line break goes with one backspace", ES_MULTILINE, 0, {'a', '\r', 8}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each case, so neither text nor limit carries over to the next.
        HWND x = make(WC_EDIT, c.style, 6);
        if (c.limit)
            sendMessage(x, EM_LIMITTEXT, c.limit, 0);
        for (unsigned char ch : c.typed)
            sendMessage(x, WM_CHAR, ch, 0);
        EXPECT_EQ(text(x), c.expect);
        destroyWindow(x);
    }
    // a click puts the caret between the characters under it
    setWindowText(e, "abcdefghij");
    // At x 140 the click lies to the right of all ten characters, so the caret goes to the end and
    // both ends of the selection are 10.
    sendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(140, 5));
    sendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 10u);
    EXPECT_EQ(b, 10u);
    sendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(0, 5));
    sendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(b, 0u);
    // The click before this one left the anchor at 0. With Shift only the other end moves, to 10,
    // so the order of these clicks matters.
    sendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, makeLParam(140, 5));
    sendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u); // Shift extends the selection
    EXPECT_EQ(b, 10u);

    HWND pw = make(WC_EDIT, ES_PASSWORD, 7);
    EXPECT_EQ(sendMessage(pw, EM_GETPASSWORDCHAR, 0, 0), '*');
    setWindowText(pw, "secret");
    EXPECT_EQ(text(pw), "secret"); // the text stays; only its look is starred
    HWND ml = make(WC_EDIT, ES_MULTILINE, 8);
    setWindowText(ml, "a\r\nb\r\nc");
    EXPECT_EQ(sendMessage(ml, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(count(WM_COMMAND, 8, EN_CHANGE), 0); // a multi-line edit does not report WM_SETTEXT
    // Typing is reported where setting the whole text was not, so the count goes from 0 to 1.
    sendMessage(ml, WM_CHAR, 'x', 0);
    EXPECT_EQ(count(WM_COMMAND, 8, EN_CHANGE), 1);
    // This is the single-line edit from the start of the test; the text is cut at the line break.
    setWindowText(e, "one\r\ntwo");
    EXPECT_EQ(text(e), "one"); // a single line keeps its first line
}

TEST_F(ControlsTest, ButtonsCheckRadioGroupsAndOwnerDrawing)
{
    // WS_GROUP starts a group that lasts until the next control with that style: 11, 12 and 13
    // belong together, and 14 begins another group.
    HWND r1 = make(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, 11);
    HWND r2 = make(WC_BUTTON, BS_AUTORADIOBUTTON, 12);
    HWND r3 = make(WC_BUTTON, BS_AUTORADIOBUTTON, 13);
    HWND other = make(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, 14);
    // Checked before the clicks, so that a click which cleared buttons beyond its own group would
    // show up below.
    sendMessage(other, BM_SETCHECK, BST_CHECKED, 0);
    sendMessage(r1, BM_CLICK, 0, 0);
    // The second click has to take the check from r1 by itself, since no message here clears it.
    sendMessage(r3, BM_CLICK, 0, 0);
    EXPECT_EQ(sendMessage(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(sendMessage(r2, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(sendMessage(r3, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(sendMessage(other, BM_GETCHECK, 0, 0), BST_CHECKED); // another group
    EXPECT_EQ(count(WM_COMMAND, 13, BN_CLICKED), 1);

    HWND tri = make(WC_BUTTON, BS_AUTO3STATE, 15);
    std::vector<LRESULT> states;
    // Three clicks go once round the cycle and end where the button started, unchecked.
    for (int i = 0; i < 3; ++i) {
        sendMessage(tri, BM_CLICK, 0, 0);
        states.push_back(sendMessage(tri, BM_GETCHECK, 0, 0));
    }
    EXPECT_EQ(states, (std::vector<LRESULT> {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));
    HWND two = make(WC_BUTTON, BS_CHECKBOX, 16);
    // A plain check box knows only two states, so the third state is stored as checked.
    sendMessage(two, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(sendMessage(two, BM_GETCHECK, 0, 0), BST_CHECKED);
    sendMessage(two, BM_CLICK, 0, 0); // not automatic: the parent decides
    EXPECT_EQ(sendMessage(two, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The low bits of the state hold the check mark, next to flags such as the pushed one, hence
    // the mask.
    EXPECT_EQ(sendMessage(two, BM_GETSTATE, 0, 0) & 1, 1);

    // pointer: pressed inside and released outside is no click
    HWND push = make(WC_BUTTON, BS_PUSHBUTTON, 17, "Go", 60, 20);
    sendMessage(push, WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(5, 5));
    EXPECT_EQ(sendMessage(push, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    // The button is 60 wide, so x 100 is outside it. The press had already shown as pushed, but
    // only the place of the release decides about the click.
    sendMessage(push, WM_LBUTTONUP, 0, makeLParam(100, 5));
    EXPECT_EQ(count(WM_COMMAND, 17, BN_CLICKED), 0);
    sendMessage(push, WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(5, 5));
    sendMessage(push, WM_LBUTTONUP, 0, makeLParam(6, 6));
    EXPECT_EQ(count(WM_COMMAND, 17, BN_CLICKED), 1);
    enableWindow(push, false);
    // A disabled button ignores even a click sent by message, so the total stays at 1.
    sendMessage(push, BM_CLICK, 0, 0);
    EXPECT_EQ(count(WM_COMMAND, 17, BN_CLICKED), 1);

    HWND drawn = make(WC_BUTTON, BS_OWNERDRAW, 18, "", 30, 20);
    showWindow(parent, SW_SHOW);
    // Painting is what makes the button send WM_DRAWITEM, and that needs a shown parent. The count
    // is checked with "at least", because showing may already have painted it once.
    updateWindow(drawn);
    EXPECT_GE(g_drawn, 1);
    POINT o {0, 0};
    clientToScreen(drawn, &o);
    POINT po {0, 0};
    clientToScreen(parent, &po);
    // The back buffer belongs to the parent, so the button's place in it is the difference of the
    // two screen origins. Three pixels further in lies the blue from parentProc; the mask drops
    // the alpha byte.
    EXPECT_EQ(pt::backBuffer(parent).pixel(o.x - po.x + 3, o.y - po.y + 3) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(ControlsTest, PicturesOfStaticsAndBitmapButtons)
{
    auto red = Bitmap::createCompatible(8, 8);
    // Each pixel is a 32-bit value with alpha in the top byte, then red, green and blue, so a row
    // can be written as uint32_t.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(red->row(y))[x] = 0xFFFF0000u;
    auto green = Bitmap::createCompatible(8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(green->row(y))[x] = 0xFF00FF00u;
    HWND pic = make(WC_STATIC, SS_BITMAP | SS_NOTIFY, 31, "", 20, 20);
    // Setting a picture returns the one it replaces, here none. The control hands back the same
    // pointer afterwards, so the bitmap has to stay alive as long as it is shown.
    EXPECT_EQ(sendMessage(pic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(red.get())), 0);
    EXPECT_EQ(sendMessage(pic, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(red.get()));
    // Made directly and not through make, because at (10, 10) it would lie on top of the static,
    // whose 20 pixels end at x 30.
    HWND button = createWindowEx(0, WC_BUTTON, "", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_BITMAP, 50, 10, 20, 20, parent,
        32, nullptr, nullptr);
    sendMessage(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(green.get()));
    showWindow(parent, SW_SHOW);
    updateWindow(pic);
    updateWindow(button);
    POINT po {0, 0};
    clientToScreen(parent, &po);
    // Gives the colour at a point counted from the control's own corner, without alpha. It reads
    // the back buffer anew on each call, so both controls must have been updated before.
    auto at = [&](HWND h, int32_t dx, int32_t dy) {
        POINT o {0, 0};
        clientToScreen(h, &o);
        return pt::backBuffer(parent).pixel(o.x - po.x + dx, o.y - po.y + dy) & 0xFFFFFF;
    };
    EXPECT_EQ(at(pic, 2, 2), 0xFF0000u);
    EXPECT_EQ(at(button, 2, 2), 0x00FF00u);
    // The picture is 8 by 8 in a control of 20 by 20, so (12, 12) is outside it and would be red
    // only if the picture were stretched or repeated.
    EXPECT_NE(at(pic, 12, 12), 0xFF0000u); // the picture's own size only
    // SS_NOTIFY makes a static report clicks; the press alone is enough, without a release.
    sendMessage(pic, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(count(WM_COMMAND, 31, STN_CLICKED), 1);
}

TEST_F(ControlsTest, TextIsDrawnInTheFontGiven)
{
    showWindow(parent, SW_SHOW);
    // Paints a label in the given font and counts its dark pixels. The label is destroyed before
    // returning, so the next font is drawn at the same place and with the same size of label.
    auto ink = [&](const Font* font) {
        HWND label = make(WC_STATIC, SS_LEFT, 40, "MMMM", 200, 60);
        sendMessage(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        invalidateRect(label, nullptr, true);
        updateWindow(label);
        POINT o {0, 0}, po {0, 0};
        clientToScreen(label, &o);
        clientToScreen(parent, &po);
        // Fetched after updateWindow, since the pixels exist only once the label has been painted.
        pt::Image img = pt::backBuffer(parent);
        int dark = 0;
        // Goes over the label's full 200 by 60 area. The lowest byte, blue, is enough to tell dark
        // text from a light ground.
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 200; ++x)
                dark += (img.pixel(o.x - po.x + x, o.y - po.y + y) & 0xFF) < 0x60;
        destroyWindow(label);
        return dark;
    };
    FontDescription small;
    // A negative height asks for the height of the characters; a positive one would mean the whole
    // line cell.
    small.height = -10;
    std::strcpy(small.faceName, "Arial");
    FontDescription big = small;
    big.height = -30;
    big.weight = FW_BOLD;
    auto smallFont = Font::create(small);
    auto bigFont = Font::create(big);
    int a = ink(smallFont.get()), b = ink(bigFont.get());
    // Needed for the next check as well: with no ink in the small font, any ink at all in the big
    // one would pass.
    EXPECT_GT(a, 0);
    // Three times the size covers about nine times the area, so a factor of four leaves room for
    // rendering differences.
    EXPECT_GT(b, 4 * a); // three times the height, and bold
}

TEST_F(ControlsTest, ListAndComboBoxes)
{
    HWND lb = make(WC_LISTBOX, LBS_NOTIFY | LBS_SORT, 21);
    for (const char* s : {"pear", "Apple", "banana"})
        sendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    char b[32];
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        sendMessage(lb, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(b));
        order.push_back(b);
    }
    EXPECT_EQ(order, (std::vector<std::string> {"Apple", "banana", "pear"}));
    // Starting from -1 searches from the top. The match is by prefix and ignores case, so "BAN"
    // finds "banana" in row 1.
    EXPECT_EQ(sendMessage(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("BAN")), 1);
    EXPECT_EQ(sendMessage(lb, LB_FINDSTRING, 1, reinterpret_cast<LPARAM>("a")), 0); // from after 1, wrapping
    // The exact search doesn't take "pea" as a match for "pear".
    EXPECT_EQ(sendMessage(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("pea")), LB_ERR);
    EXPECT_EQ(sendMessage(lb, LB_GETSELCOUNT, 0, 0), LB_ERR); // single selection
    // The list has three rows, so 5 is refused and nothing becomes selected.
    EXPECT_EQ(sendMessage(lb, LB_SETCURSEL, 5, 0), LB_ERR);
    EXPECT_EQ(sendMessage(lb, LB_GETCURSEL, 0, 0), -1);
    // Rows are 16 high, so y 19 falls in the second one, which covers 16 to 31.
    sendMessage(lb, WM_LBUTTONDOWN, 0, makeLParam(5, 16 + 3)); // the second row
    EXPECT_EQ(sendMessage(lb, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(count(WM_COMMAND, 21, LBN_SELCHANGE), 1);
    sendMessage(lb, LB_SETCURSEL, 2, 0);
    EXPECT_EQ(count(WM_COMMAND, 21, LBN_SELCHANGE), 1); // by message: nothing told
    // The selection stays with its string: "pear" was row 2 and becomes row 1 when the row above
    // it goes.
    sendMessage(lb, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(sendMessage(lb, LB_GETCURSEL, 0, 0), 1);
    // moving down past the last row in view scrolls (100 high: 6 rows of 16)
    for (int i = 0; i < 10; ++i)
        sendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("zz"));
    // There are now 12 rows: "banana", "pear" and ten times "zz".
    sendMessage(lb, LB_SETCURSEL, 0, 0);
    for (int i = 0; i < 8; ++i)
        sendMessage(lb, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(sendMessage(lb, LB_GETCURSEL, 0, 0), 8);
    // Row 8 has to be the last of the six rows in view, so the top one is 8 - 6 + 1 = 3.
    EXPECT_EQ(sendMessage(lb, LB_GETTOPINDEX, 0, 0), 3);
    // One notch down; the wheel's distance is the signed high word of wParam.
    sendMessage(lb, WM_MOUSEWHEEL, makeWParam(0, -120), 0);
    // With 12 rows and 6 in view the top row can't go beyond 6.
    EXPECT_EQ(sendMessage(lb, LB_GETTOPINDEX, 0, 0), 6); // at most count - rows in view
    // Deletes row 2 each time, as the rows below move up: 12 - 9 = 3 remain.
    for (int i = 0; i < 9; ++i)
        sendMessage(lb, LB_DELETESTRING, 2, 0);
    EXPECT_EQ(sendMessage(lb, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(sendMessage(lb, LB_GETTEXT, 9, reinterpret_cast<LPARAM>(b)), LB_ERR);

    HWND cb = make(WC_COMBOBOX, CBS_DROPDOWNLIST, 22);
    for (const char* s : {"one", "two", "three"})
        sendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // Index 9 is past the three entries; an insertion there is refused and not turned into an
    // append.
    EXPECT_EQ(sendMessage(cb, CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x")), CB_ERR);
    sendMessage(cb, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(sendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), 1);
    EXPECT_EQ(count(WM_COMMAND, 22, CBN_DROPDOWN), 1);
    // Nothing is selected at first, so the first Down selects entry 0 and the second entry 1. Each
    // step is told to the parent, hence two CBN_SELCHANGE.
    sendMessage(cb, WM_KEYDOWN, VK_DOWN, 0);
    sendMessage(cb, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(sendMessage(cb, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(count(WM_COMMAND, 22, CBN_SELCHANGE), 2);
    EXPECT_EQ(text(cb), "two");
    // Enter closes the list and keeps the choice made with the arrow keys.
    sendMessage(cb, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(count(WM_COMMAND, 22, CBN_CLOSEUP), 1);
    // Like the list box search, this one goes by prefix and ignores case.
    EXPECT_EQ(sendMessage(cb, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("TH")), 2);
    sendMessage(cb, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(sendMessage(cb, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(sendMessage(cb, CB_GETCURSEL, 0, 0), -1);
}

TEST_F(ControlsTest, TreeViewItemsCheckMarksAndNotifications)
{
    HWND tv = make(WC_TREEVIEW, TVS_CHECKBOXES | TVS_HASLINES, 1001, "", 200, 200);
    // Appends an item under the given parent and returns its handle, null on failure. The
    // structure lives only for the call, so the tree has to take over the text by then.
    auto insert = [&](HTREEITEM parentItem, const char* text, LPARAM data) {
        TVINSERTSTRUCT ins;
        ins.hParent = parentItem;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        ins.item.pszText = const_cast<char*>(text);
        ins.item.lParam = data;
        return reinterpret_cast<HTREEITEM>(sendMessage(tv, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&ins)));
    };
    HTREEITEM news = insert(TVI_ROOT, "News", 1);
    HTREEITEM item = insert(news, "Item", 2);
    HTREEITEM sport = insert(TVI_ROOT, "Sport", 3);
    ASSERT_TRUE(news && item && sport);
    // Asks for a neighbour of an item. For the root and the selected item the starting handle
    // plays no part, and null is passed.
    auto next = [&](UINT how, HTREEITEM from) {
        return reinterpret_cast<HTREEITEM>(sendMessage(tv, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
    };
    EXPECT_EQ(next(TVGN_ROOT, nullptr), news);
    EXPECT_EQ(next(TVGN_NEXT, news), sport);
    EXPECT_EQ(next(TVGN_CHILD, news), item);
    EXPECT_EQ(next(TVGN_PARENT, item), news);
    // Sport is the last top-level item, so it has no next one.
    EXPECT_EQ(next(TVGN_NEXT, sport), nullptr);

    TVITEM get;
    char buf[16];
    get.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    get.hItem = item;
    get.stateMask = TVIS_STATEIMAGEMASK;
    get.pszText = buf;
    // The size counts the terminator, so only two characters of "Item" fit.
    get.cchTextMax = 3;
    ASSERT_EQ(sendMessage(tv, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&get)), 1);
    EXPECT_STREQ(buf, "It"); // cut to the buffer
    EXPECT_EQ(get.lParam, 2);
    // State picture 1 is the empty box and 2 the checked one. TVS_CHECKBOXES gives new items
    // picture 1 though the insertion set no state.
    EXPECT_EQ(get.state, indexToStateImageMask(1)); // unchecked mark from the style

    TVITEM check;
    check.mask = TVIF_STATE;
    check.hItem = item;
    check.state = indexToStateImageMask(2);
    // The mask limits the change to the state picture; other state bits of the item stay as they
    // were.
    check.stateMask = TVIS_STATEIMAGEMASK;
    sendMessage(tv, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&check));
    EXPECT_EQ(sendMessage(tv, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK), indexToStateImageMask(2));

    // A selection by message is told to the parent too, once before and once after the change,
    // unlike the list box's LB_SETCURSEL.
    EXPECT_EQ(sendMessage(tv, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(sport)), 1);
    EXPECT_EQ(next(TVGN_CARET, nullptr), sport);
    EXPECT_EQ(count(WM_NOTIFY, 1001, TVN_SELCHANGING), 1);
    EXPECT_EQ(count(WM_NOTIFY, 1001, TVN_SELCHANGED), 1);

    // Qt draws the selected row where the hit test counts it: row 1 of 16
    showWindow(parent, SW_SHOW);
    invalidateRect(tv, nullptr, true);
    updateWindow(tv);
    {
        POINT o {0, 0}, po {0, 0};
        clientToScreen(tv, &o);
        clientToScreen(parent, &po);
        pt::Image img = pt::backBuffer(parent);
        // Reads near the right edge of the 200 wide tree, clear of the short labels, so the row's
        // background is compared. Rows 0 and 2 must agree and row 1, Sport, must differ from both.
        auto px = [&](int32_t y) { return img.pixel(o.x - po.x + 190, o.y - po.y + y) & 0xFFFFFF; };
        EXPECT_NE(px(16 + 8), px(8));
        EXPECT_NE(px(16 + 8), px(32 + 8));
        EXPECT_EQ(px(8), px(32 + 8));
    }

    // hit test: rows of 16, the check mark first (no lines at root)
    TVHITTESTINFO hit;
    hit.pt = POINT {4, 16 + 4}; // the second visible row: Sport (News is closed)
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(sendMessage(tv, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), sport);
    EXPECT_EQ(hit.flags, TVHT_ONITEMSTATEICON);
    // Opening News puts Item in row 1, where Sport was, so the same height now hits another entry.
    sendMessage(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(news));
    // x 39 is past one indent of 19 and the item's check mark, and so on the label.
    hit.pt = POINT {19 + 20, 16 + 4};
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(sendMessage(tv, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), item);
    EXPECT_EQ(hit.flags, TVHT_ONITEMLABEL);

    // Press and release together make one click; the key is reported on its own.
    sendMessage(tv, WM_LBUTTONDOWN, 0, makeLParam(4, 4));
    sendMessage(tv, WM_LBUTTONUP, 0, makeLParam(4, 4));
    sendMessage(tv, WM_RBUTTONUP, 0, makeLParam(4, 4));
    sendMessage(tv, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(count(WM_NOTIFY, 1001, NM_CLICK), 1);
    EXPECT_EQ(count(WM_NOTIFY, 1001, NM_RCLICK), 1);
    EXPECT_EQ(count(WM_NOTIFY, 1001, TVN_KEYDOWN), 1);

    // a deleted item's handle (and its children's) names nothing afterwards
    EXPECT_EQ(sendMessage(tv, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(news)), 1);
    EXPECT_EQ(sendMessage(tv, TVM_GETCOUNT, 0, 0), 1);
    get.hItem = item;
    EXPECT_EQ(sendMessage(tv, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&get)), 0);
    EXPECT_EQ(sendMessage(tv, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(news)), 0);
    // A new item must not get the old handle, or a caller still holding news would reach an
    // unrelated entry.
    HTREEITEM fresh = insert(TVI_ROOT, "Fresh", 4);
    EXPECT_NE(fresh, news);
    // Deleting TVI_ROOT empties the whole tree.
    sendMessage(tv, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    EXPECT_EQ(sendMessage(tv, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlsTest, ListViewColumnsRowsAndSingleSelection)
{
    HWND lv = make(WC_LISTVIEW, LVS_REPORT | LVS_SINGLESEL, 1057, "", 300, 200);
    for (const char* c : {"Title", "Size"}) {
        LVCOLUMN col;
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<char*>(c);
        col.cx = 120;
        // Index 9 is past the end, so each column is appended: "Title" becomes column 0 and "Size"
        // column 1.
        sendMessage(lv, LVM_INSERTCOLUMN, 9, reinterpret_cast<LPARAM>(&col));
    }
    for (int i = 0; i < 3; ++i) {
        std::string title = "Book " + std::to_string(i);
        LVITEM it;
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = i;
        it.pszText = title.data();
        it.lParam = 100 + i;
        EXPECT_EQ(sendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)), i);
        // The main text goes in with the row; the other column's text has to follow in a message
        // of its own, since the row must exist first.
        LVITEM sub;
        std::string size = std::to_string(10 * i) + " KB";
        sub.iSubItem = 1;
        sub.pszText = size.data();
        sendMessage(lv, LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
    }
    char buf[32];
    LVITEM get;
    get.iSubItem = 1;
    get.pszText = buf;
    get.cchTextMax = sizeof buf;
    // Returns the length of the text: row 2 holds "20 KB", which is 5 characters.
    EXPECT_EQ(sendMessage(lv, LVM_GETITEMTEXT, 2, reinterpret_cast<LPARAM>(&get)), 5);
    EXPECT_STREQ(buf, "20 KB");
    EXPECT_EQ(sendMessage(lv, LVM_GETCOLUMNWIDTH, 1, 0), 120);

    LVITEM sel;
    sel.state = LVIS_SELECTED;
    sel.stateMask = LVIS_SELECTED;
    sendMessage(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&sel));
    // LVS_SINGLESEL allows one selected row, so selecting row 2 first unselects row 0. That makes
    // three changes in all.
    sendMessage(lv, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&sel));
    EXPECT_EQ(sendMessage(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(sendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(count(WM_NOTIFY, 1057, LVN_ITEMCHANGED), 3); // on 0, off 0, on 2
    // a click on the second row selects it
    sendMessage(lv, WM_LBUTTONDOWN, 0, makeLParam(5, 20 + 17 + 3));
    // The heading is 20 high and rows are 17, so y 40 lies in row 1, which covers 37 to 53.
    EXPECT_EQ(sendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    EXPECT_EQ(count(WM_NOTIFY, 1057, NM_CLICK), 1);
    sendMessage(lv, LVM_DELETEITEM, 0, 0);
    EXPECT_EQ(sendMessage(lv, LVM_GETITEMCOUNT, 0, 0), 2);
    // Row 5 doesn't exist, and its text has length 0.
    EXPECT_EQ(sendMessage(lv, LVM_GETITEMTEXT, 5, reinterpret_cast<LPARAM>(&get)), 0);
}

// A parent that empties the list when told of one change: the list view
// goes on with the rows it has, never with those it had.
TEST_F(ControlsTest, ListViewWhoseParentEmptiesItWhileTold)
{
    struct Case {
        const char* name;
        uint32_t style;
        uint32_t selectedAtStart; // bit i: row i selected before
        std::function<void(HWND)> act;
    };
    // Builds an action that sets or clears the selection of one row. Row and state are copied into
    // the inner function, as it runs long after selectRow has returned. Row -1 stands for all
    // rows.
    auto selectRow = [](WPARAM row, UINT state) {
        return [row, state](HWND lv) {
            LVITEM it;
            it.state = state;
            it.stateMask = LVIS_SELECTED;
            sendMessage(lv, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&it));
        };
    };
    // In the first case row 0 loses its selection before row 3 gets one. The parent empties the
    // list at that first notice, so row 3 is gone when its turn comes. The second case loses its
    // rows in the middle of the loop over them. In the third the click is at y 20 + 3 * 17 + 3 =
    // 74, inside row 3.
    const Case cases[] = {
        {"selecting a row unselects the others first", LVS_SINGLESEL, 0x1, selectRow(3, LVIS_SELECTED)},
        {"a state for every row", 0, 0xF, selectRow(static_cast<WPARAM>(-1), 0)},
        {"a click unselects the others first", 0, 0x1,
            [](HWND lv) { sendMessage(lv, WM_LBUTTONDOWN, 0, makeLParam(5, 20 + 3 * 17 + 3)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND lv = make(WC_LISTVIEW, LVS_REPORT | c.style, 1058, "", 300, 200);
        LVCOLUMN col;
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<char*>("Title");
        col.cx = 200;
        sendMessage(lv, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col));
        for (int i = 0; i < 4; ++i) {
            std::string title = "Book " + std::to_string(i);
            LVITEM it;
            it.mask = LVIF_TEXT | LVIF_STATE;
            it.iItem = i;
            it.pszText = title.data();
            // Bit i of the mask decides on row i: 0x1 selects just row 0, 0xF all four.
            it.state = (c.selectedAtStart >> i) & 1 ? LVIS_SELECTED : 0;
            it.stateMask = LVIS_SELECTED;
            sendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
        }
        ASSERT_EQ(sendMessage(lv, LVM_GETITEMCOUNT, 0, 0), 4);
        // Set only after the rows are in, since inserting selected rows may itself send changes
        // and would empty the list too early.
        g_changesPastTheEnd = 0;
        g_clearOnItemChange = true;
        c.act(lv);
        // parentProc clears the flag when it acts, so still finding it set would mean the case
        // never reached the situation it is meant to test.
        EXPECT_FALSE(g_clearOnItemChange) << "the parent was never told";
        EXPECT_EQ(sendMessage(lv, LVM_GETITEMCOUNT, 0, 0), 0);
        // The list has no rows after the first notice, so any further notice about a row would
        // have been counted here.
        EXPECT_EQ(g_changesPastTheEnd, 0);
        EXPECT_EQ(sendMessage(lv, LVM_GETSELECTEDCOUNT, 0, 0), 0);
        destroyWindow(lv);
    }
}

TEST_F(ControlsTest, TabStripToolbarAndToolTips)
{
    HWND tabs = make(WC_TABCONTROL, 0, 107, "", 400, 30);
    // Index 99 is past the end and appends, so the tabs keep this order.
    for (const char* t : {"Titles", "Web", "Data"}) {
        TCITEM it;
        it.mask = TCIF_TEXT;
        it.pszText = const_cast<char*>(t);
        sendMessage(tabs, TCM_INSERTITEM, 99, reinterpret_cast<LPARAM>(&it));
    }
    // The first tab inserted becomes the current one without being asked for.
    EXPECT_EQ(sendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
    RECT second;
    // A tab's width depends on its text and font, so the click takes its place from the control.
    sendMessage(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    g_refuseTabChange = true;
    sendMessage(tabs, WM_LBUTTONDOWN, 0, makeLParam(second.left + 2, 5));
    // The refusal came from the answer to TCN_SELCHANGING; the parent was asked but not told of a
    // change.
    EXPECT_EQ(sendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
    g_refuseTabChange = false;
    sendMessage(tabs, WM_LBUTTONDOWN, 0, makeLParam(second.left + 2, 5));
    EXPECT_EQ(sendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
    // Asked twice, once refused and once allowed, so only one TCN_SELCHANGE follows.
    EXPECT_EQ(count(WM_NOTIFY, 107, TCN_SELCHANGING), 2);
    EXPECT_EQ(count(WM_NOTIFY, 107, TCN_SELCHANGE), 1);
    EXPECT_EQ(sendMessage(tabs, TCM_SETCURSEL, 7, 0), -1);
    // a parent that removes the tabs when told of the click: no tab that is
    // gone becomes the current one
    RECT third;
    // Has to be read while the tab still exists, as the click itself removes it.
    sendMessage(tabs, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
    g_clearTabsOnClick = true;
    sendMessage(tabs, WM_LBUTTONDOWN, 0, makeLParam(third.left + 2, 5));
    g_clearTabsOnClick = false;
    EXPECT_EQ(sendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(sendMessage(tabs, TCM_GETCURSEL, 0, 0), -1);
    // Still the one from the earlier click: no change to a removed tab was announced.
    EXPECT_EQ(count(WM_NOTIFY, 107, TCN_SELCHANGE), 1);

    HWND tb = make(TOOLBARCLASSNAME, TBSTYLE_TOOLTIPS | TBSTYLE_FLAT, 99765, "", 300, 32);
    TBBUTTON buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i].iBitmap = i / 2; // images 0 and 1 for the buttons either side of the separator
        // The commands are 32770, 32771 and 32772; the middle one belongs to the separator.
        buttons[i].idCommand = 32770 + i;
        buttons[i].fsState = TBSTATE_ENABLED;
    }
    buttons[1].fsStyle = TBSTYLE_SEP;
    // Tells the toolbar the size of TBBUTTON before the array is handed over.
    sendMessage(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    sendMessage(tb, TB_ADDBUTTONS, 3, reinterpret_cast<LPARAM>(buttons));
    sendMessage(tb, TB_SETBUTTONSIZE, 0, makeLParam(32, 32));
    EXPECT_EQ(sendMessage(tb, TB_BUTTONCOUNT, 0, 0), 3);
    // A zero lParam disables the button with this command.
    sendMessage(tb, TB_ENABLEBUTTON, 32772, 0);
    EXPECT_EQ(sendMessage(tb, TB_ISBUTTONENABLED, 32772, 0), 0);
    RECT thirdButton;
    sendMessage(tb, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&thirdButton));
    EXPECT_EQ(thirdButton.left, 40); // a button of 32 and a separator of 8
    // Clicks button 0 at x 5 and button 2 at x 45. Both get the same press and release, so only
    // the disabled state keeps the second from sending a command.
    for (int32_t x : {5, thirdButton.left + 5}) {
        sendMessage(tb, WM_LBUTTONDOWN, 0, makeLParam(x, 5));
        sendMessage(tb, WM_LBUTTONUP, 0, makeLParam(x, 5));
    }
    EXPECT_EQ(count(WM_COMMAND, 32770, BN_CLICKED), 1);
    EXPECT_EQ(count(WM_COMMAND, 32772, BN_CLICKED), 0); // disabled
    g_tip = "Update now";
    // The toolbar asks its parent for the text when the mouse comes over a button, and names the
    // button by its command.
    sendMessage(tb, WM_MOUSEMOVE, 0, makeLParam(5, 5));
    EXPECT_EQ(count(WM_NOTIFY, 32770, TTN_NEEDTEXT), 1);

    // images come from a strip of equal cells, centred in their buttons
    auto strip = Bitmap::createCompatible(16, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x)
            reinterpret_cast<uint32_t*>(strip->row(y))[x] = x < 8 ? 0xFFFF0000u : 0xFF00FF00u;
    TBADDBITMAP add;
    add.nID = reinterpret_cast<uintptr_t>(strip.get());
    // Returns the index of the first picture added. The count of 2 splits the 16 wide strip into
    // cells of 8.
    EXPECT_EQ(sendMessage(tb, TB_ADDBITMAP, 2, reinterpret_cast<LPARAM>(&add)), 0);
    // Enabled again so that the pixel check below sees the button in its normal state.
    sendMessage(tb, TB_ENABLEBUTTON, 32772, 1);
    showWindow(parent, SW_SHOW);
    invalidateRect(tb, nullptr, true);
    updateWindow(tb);
    POINT o {0, 0}, po {0, 0};
    clientToScreen(tb, &o);
    clientToScreen(parent, &po);
    pt::Image shown = pt::backBuffer(parent);
    // Buttons are 32 square and pictures 8, so a centred picture covers 12 to 19 and the middle at
    // 16 is inside it.
    EXPECT_EQ(shown.pixel(o.x - po.x + 16, o.y - po.y + 16) & 0xFFFFFF, 0xFF0000u); // button 0, image 0
    EXPECT_EQ(shown.pixel(o.x - po.x + thirdButton.left + 16, o.y - po.y + 16) & 0xFFFFFF, 0x00FF00u); // button 2, image 1

    HWND tips = createWindowEx(0, TOOLTIPS_CLASS, "", WS_POPUP, 0, 0, 0, 0, parent, 0, nullptr, nullptr);
    TOOLINFO ti;
    ti.hwnd = parent;
    ti.uId = 5;
    ti.lpszText = LPSTR_TEXTCALLBACK;
    sendMessage(tips, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    // Copied from ti, so the two tools share the window and differ in id and text; the tip tells
    // them apart by id.
    TOOLINFO fixed = ti;
    fixed.uId = 6;
    fixed.lpszText = const_cast<char*>("Stop");
    sendMessage(tips, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&fixed));
    EXPECT_EQ(sendMessage(tips, TTM_GETTOOLCOUNT, 0, 0), 2);
    char tipText[80] = {};
    // On the way back lpszText is the buffer to fill. For a tool added with LPSTR_TEXTCALLBACK the
    // tip asks the parent, which answers with g_tip; the other tool has its own text.
    ti.lpszText = tipText;
    g_tip = "Asked";
    sendMessage(tips, TTM_GETTEXT, sizeof tipText, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ(tipText, "Asked");
    fixed.lpszText = tipText;
    sendMessage(tips, TTM_GETTEXT, sizeof tipText, reinterpret_cast<LPARAM>(&fixed));
    EXPECT_STREQ(tipText, "Stop");

    // A window tool watched by the tip: its text is asked for when the
    // mouse comes onto it, not while it stays, and again when it comes back.
    HWND watched = createWindowEx(0, WC_BUTTON, "w", WS_CHILD | WS_VISIBLE, 200, 200, 50, 30, parent, 0, nullptr, nullptr);
    TOOLINFO hover;
    // TTF_IDISHWND says that uId is a window handle, and TTF_SUBCLASS lets the tip follow that
    // window's mouse messages by itself.
    hover.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    hover.hwnd = parent;
    hover.uId = reinterpret_cast<uintptr_t>(watched);
    hover.lpszText = LPSTR_TEXTCALLBACK;
    sendMessage(tips, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&hover));
    // Cut to 32 bits just as parentProc does with idFrom, or the ids wouldn't compare equal.
    const auto watchedId = static_cast<int32_t>(reinterpret_cast<uintptr_t>(watched));
    // Moves the mouse as the presenter would, then handles the whole message queue before
    // counting, because the move arrives as a queued message. The result is the total so far, not
    // the number of new requests.
    auto moveTo = [&](int32_t x, int32_t y) {
        pt::mouseMove(parent, x, y);
        pt::flushPresenter();
        MSG m;
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            dispatchMessage(&m);
        return count(WM_NOTIFY, watchedId, TTN_NEEDTEXT);
    };
    // The button covers x 200 to 249 and y 200 to 229, so this point is outside it. The moves go
    // out, in, within, out and in again: only the two entries add to the total.
    EXPECT_EQ(moveTo(300, 280), 0);
    EXPECT_EQ(moveTo(210, 210), 1);
    EXPECT_EQ(moveTo(220, 215), 1);
    EXPECT_EQ(moveTo(300, 280), 1);
    EXPECT_EQ(moveTo(211, 211), 2);
    destroyWindow(tips);
    EXPECT_EQ(moveTo(300, 280), 2);
    EXPECT_EQ(moveTo(212, 212), 2) << "gone with its tip window";
}

TEST_F(ControlsTest, ProgressAndStatusBars)
{
    HWND pb = make(PROGRESS_CLASS, PBS_SMOOTH, 1003);
    struct Step {
        const char* name;
        UINT message;
        WPARAM w;
        LPARAM l;
        LRESULT pos;
    };
    // The steps share one bar and each starts from the position the last one left. The new bar
    // goes from 0 to 100 and steps by 10. After 150 the range of 10 to 20 pulls the position to
    // 20. Stepping on from 20 would give 30, which is 10 past the top; counted from the bottom,
    // 10, that is 20 again.
    const Step steps[] = {
        {"position inside", PBM_SETPOS, 40, 0, 40},
        {"above the range is the top", PBM_SETPOS, 500, 0, 100},
        {"a 32-bit range keeps the position inside it", PBM_SETRANGE32, 0, 100000, 100},
        {"delta", PBM_DELTAPOS, 50, 0, 150},
        {"a 16-bit range", PBM_SETRANGE, 0, makeLParam(10, 20), 20},
        {"below the range is the bottom", PBM_SETPOS, 0, 0, 10},
        {"step", PBM_STEPIT, 0, 0, 20},
        {"a step past the top wraps", PBM_STEPIT, 0, 0, 20},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        sendMessage(pb, s.message, s.w, s.l);
        EXPECT_EQ(sendMessage(pb, PBM_GETPOS, 0, 0), s.pos);
    }
    PBRANGE range;
    sendMessage(pb, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 10);
    EXPECT_EQ(range.iHigh, 20);

    // Created with no position and no size; the bar places itself.
    HWND sb = createWindowEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, 59393, nullptr, nullptr);
    RECT client;
    getClientRect(parent, &client);
    RECT r;
    getWindowRect(sb, &r);
    POINT o {0, 0};
    clientToScreen(parent, &o);
    // getWindowRect gives screen coordinates, so the parent's origin is taken off before the
    // comparison.
    EXPECT_EQ(r.bottom - o.y, client.bottom); // along the parent's bottom
    // Right edges of the panes, with -1 for the end of the bar: the panes run from 0 to 100, 100
    // to 250 and 250 to the right side.
    int32_t edges[] = {100, 250, -1};
    EXPECT_EQ(sendMessage(sb, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)), 1);
    // Too many panes, to be refused by the number alone, since the array holds only three edges.
    EXPECT_EQ(sendMessage(sb, SB_SETPARTS, 300, reinterpret_cast<LPARAM>(edges)), 0);
    sendMessage(sb, SB_SETTEXT, 1, reinterpret_cast<LPARAM>("Getting info"));
    char buf[32] = {};
    // The low word of the answer is the length, 12 for "Getting info"; the high word is for the
    // way the text is drawn.
    EXPECT_EQ(loWord(static_cast<uintptr_t>(sendMessage(sb, SB_GETTEXT, 1, reinterpret_cast<LPARAM>(buf)))), 12);
    EXPECT_STREQ(buf, "Getting info");
    // There are three panes, so 7 names none.
    EXPECT_EQ(sendMessage(sb, SB_SETTEXT, 7, reinterpret_cast<LPARAM>("x")), 0);
    RECT pane;
    sendMessage(sb, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&pane));
    EXPECT_EQ(pane.left, 250);
    EXPECT_EQ(pane.right, client.right);
    HWND progress = createStatusProgressPane(sb, 2);
    ASSERT_NE(progress, nullptr);
    // The progress bar is a child of the status bar, not of the parent window; a pane that doesn't
    // exist gets none.
    EXPECT_EQ(getParent(progress), sb);
    EXPECT_EQ(createStatusProgressPane(sb, 9), nullptr);
}

} // namespace

namespace {

TEST_F(ControlsTest, ListViewRowsShowTheirImagesWithTheMaskColourTransparent)
{
    // Two cells 6 wide: a red one and a blue one, each with a magenta corner.
    auto strip = Bitmap::createCompatible(12, 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 12; ++x)
            reinterpret_cast<uint32_t*>(strip->row(y))[x] = x % 6 == 0 && y == 0 ? 0xFFFF00FFu
                : x < 6                                                     ? 0xFFFF0000u
                                                                            : 0xFF0000FFu;
    // A strip 12 wide gives two cells of 6, and pixels in the given colour become transparent.
    HIMAGELIST images = imageListFromBitmap(*strip, 6, rgb(255, 0, 255));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(imageListCount(images), 2);
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(imageListPixels(images, 1, &pixels, &w, &h));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 6);
    // The masked corner comes out as 0, with no alpha either. Index 7 is the second pixel of the
    // second row, as rows are 6 wide, and keeps its opaque blue.
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[7], 0xFF0000FFu);
    EXPECT_FALSE(imageListPixels(images, 2, &pixels, &w, &h));
    // A cell of 13 doesn't fit into the strip of 12, so no list is made.
    EXPECT_EQ(imageListFromBitmap(*strip, 13, 0), nullptr);

    HWND list = make(WC_LISTVIEW, LVS_REPORT, 40, "", 200, 100);
    char heading[] = "Name";
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 150;
    column.pszText = heading;
    sendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    EXPECT_EQ(sendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)), 0);
    char text[] = "row";
    // Index 9 is past the end, so the rows are appended in this order: row 0 shows picture 1 and
    // row 1 picture 0. The pictures thus can't be mistaken for the row numbers.
    for (int image : {1, 0}) {
        LVITEM item;
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = 9;
        item.pszText = text;
        item.iImage = image;
        sendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    LVITEM got;
    got.mask = LVIF_IMAGE;
    got.iItem = 1;
    ASSERT_TRUE(sendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&got)));
    EXPECT_EQ(got.iImage, 0);

    showWindow(parent, SW_SHOW);
    updateWindow(list);
    const pt::Image img = pt::backBuffer(parent);
    // Counts over the area of the list view, which make placed at (10, 10) with a size of 200 by
    // 100.
    auto countColour = [&](uint32_t colour) {
        int n = 0;
        for (int32_t y = 10; y < 110; ++y)
            for (int32_t x = 10; x < 210; ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == colour;
        return n;
    };
    // Each row shows its cell, magenta nowhere.
    EXPECT_GE(countColour(0x0000FFu), 30);
    EXPECT_GE(countColour(0xFF0000u), 30);
    EXPECT_EQ(countColour(0xFF00FFu), 0);
    destroyWindow(list);
    // Succeeds after the list view is gone, so the control had not taken the pictures over. The
    // second call finds nothing to destroy.
    EXPECT_TRUE(imageListDestroy(images));
    EXPECT_FALSE(imageListDestroy(images));
}

TEST_F(ControlsTest, ToolbarLabelsFromTheStringListGoUnderTheImages)
{
    HWND tb = make(TOOLBARCLASSNAME, TBSTYLE_FLAT, 99765, "", 300, 70);
    sendMessage(tb, TB_SETBITMAPSIZE, 0, makeLParam(20, 20));
    sendMessage(tb, TB_SETBUTTONSIZE, 0, makeLParam(24, 24));
    // One call can add several strings, each ended by a zero and the last by two. The answer is
    // the index of the first one added: the first call fills 0 and 1, so "Publish" becomes 2.
    EXPECT_EQ(sendMessage(tb, TB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Update now\0Stop\0\0")), 0);
    EXPECT_EQ(sendMessage(tb, TB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Publish\0\0")), 2);
    EXPECT_EQ(sendMessage(tb, TB_ADDSTRING, 1, 5), -1); // strings of a module's resources
    TBBUTTON buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i].iBitmap = 0;
        buttons[i].idCommand = 32770 + i;
        buttons[i].fsState = TBSTATE_ENABLED;
        // iString is an index into the strings above, so button 2 skips "Stop"; -1 means no label.
        buttons[i].iString = i == 1 ? -1 : i; // "Update now", none, "Publish"
    }
    sendMessage(tb, TB_ADDBUTTONS, 3, reinterpret_cast<LPARAM>(buttons));
    auto strip = Bitmap::createCompatible(20, 20);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            reinterpret_cast<uint32_t*>(strip->row(y))[x] = 0xFF00FF00u;
    TBADDBITMAP add;
    add.nID = reinterpret_cast<uintptr_t>(strip.get());
    sendMessage(tb, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&add));

    // The buttons grow to hold the image, the label under it and the widest label.
    RECT first, second;
    sendMessage(tb, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    sendMessage(tb, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    // The height must hold the 20 of the picture and at least 14 for a line of text. The width
    // must hold "Update now", 10 characters of at least 6 pixels. Both exceed the 24 asked for.
    EXPECT_GE(first.bottom - first.top, 20 + 14);
    EXPECT_GE(first.right - first.left, 10 * 6);
    // The buttons stand side by side without a gap, also after they have grown.
    EXPECT_EQ(second.left, first.right);

    showWindow(parent, SW_SHOW);
    updateWindow(tb);
    POINT o {0, 0}, po {0, 0};
    clientToScreen(tb, &o);
    clientToScreen(parent, &po);
    const pt::Image shown = pt::backBuffer(parent);
    // Dark text pixels below the image of a labelled button only.
    auto darkBelowImage = [&](const RECT& r) {
        int n = 0;
        for (int32_t y = 24; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
            {
                const uint32_t c = shown.pixel(o.x - po.x + x, o.y - po.y + y);
                n += ((c >> 16) & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
            }
        return n;
    };
    EXPECT_EQ(shown.pixel(o.x - po.x + (first.left + first.right) / 2, o.y - po.y + 10) & 0xFFFFFF, 0x00FF00u);
    EXPECT_GT(darkBelowImage(first), 10);
    // The button without a label also grew in height, but its room below the picture stays empty.
    EXPECT_EQ(darkBelowImage(second), 0);
}

TEST_F(ControlsTest, TreeViewEntriesShowTheirPicturesAndStatePicturesFromMaskedLists)
{
    // 16 x 16 pictures, each a colour with a magenta corner, added to lists
    // one bitmap at a time.
    auto picture = [](uint32_t colour) {
        auto b = Bitmap::createCompatible(16, 16);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                reinterpret_cast<uint32_t*>(b->row(y))[x] = x < 2 && y < 2 ? 0xFFFF00FFu : colour;
        return b;
    };
    HIMAGELIST normal = imageListCreate(16, 16);
    HIMAGELIST state = imageListCreate(16, 16);
    ASSERT_TRUE(normal && state);
    // The bitmap is a temporary and gone after this statement, so the list keeps its own copy of
    // the pixels. The answer is the new picture's index.
    EXPECT_EQ(imageListAddMasked(normal, *picture(0xFF00C000u), rgb(255, 0, 255)), 0);     // green
    EXPECT_EQ(imageListAddMasked(normal, *picture(0xFF0000FFu), rgb(255, 0, 255)), 1);     // blue
    // An item's state picture 0 means none, so the useful indexes start at 1. Two grey pictures
    // fill 0 and 1, and red is at 2, the checked one.
    for (uint32_t c : {0xFFC0C0C0u, 0xFFC0C0C0u, 0xFFFF0000u})                               // unchecked x2, red checked
        imageListAddMasked(state, *picture(c), rgb(255, 0, 255));
    EXPECT_EQ(imageListCount(state), 3);
    // A picture 8 wide doesn't fit a list of 16 wide ones; it is refused and the count stays.
    EXPECT_EQ(imageListAddMasked(normal, *Bitmap::createCompatible(8, 16), 0), -1);
    EXPECT_EQ(imageListCount(normal), 2);

    // Made without TVS_CHECKBOXES, as the state pictures come from the test's own list.
    HWND tv = make(WC_TREEVIEW, TVS_HASLINES, 1001, "", 200, 100);
    sendMessage(tv, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(normal));
    sendMessage(tv, TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(state));
    EXPECT_EQ(sendMessage(tv, TVM_GETIMAGELIST, TVSIL_STATE, 0), reinterpret_cast<LRESULT>(state));
    auto insert = [&](HTREEITEM parentItem, const char* text, int32_t image, uint32_t stateImage) {
        TVINSERTSTRUCT ins;
        ins.hParent = parentItem;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
        ins.item.pszText = const_cast<char*>(text);
        // The same picture for both, so a selection can't change the colours counted below.
        ins.item.iImage = ins.item.iSelectedImage = image;
        ins.item.state = indexToStateImageMask(stateImage);
        ins.item.stateMask = TVIS_STATEIMAGEMASK;
        return reinterpret_cast<HTREEITEM>(sendMessage(tv, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&ins)));
    };
    HTREEITEM news = insert(TVI_ROOT, "News", 0, 0);
    // Front gets the blue picture and state picture 2, the red one. News has no state picture, so
    // red can come only from Front.
    insert(news, "Front", 1, 2);
    // Front is painted only while News is open.
    sendMessage(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(news));

    showWindow(parent, SW_SHOW);
    updateWindow(tv);
    const pt::Image img = pt::backBuffer(parent);
    auto countColour = [&](uint32_t colour) {
        int n = 0;
        for (int32_t y = 10; y < 110; ++y)
            for (int32_t x = 10; x < 210; ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == colour;
        return n;
    };
    // Each picture has 256 pixels less the 4 masked ones, so 100 leaves ample room for parts
    // covered or cut off.
    EXPECT_GE(countColour(0x00C000u), 100); // the subscription's picture
    EXPECT_GE(countColour(0x0000FFu), 100); // the item's picture
    EXPECT_GE(countColour(0xFF0000u), 100); // its checked state picture
    EXPECT_EQ(countColour(0xFF00FFu), 0);
    // The tree goes before the lists it draws from.
    destroyWindow(tv);
    imageListDestroy(normal);
    imageListDestroy(state);
}

} // namespace
