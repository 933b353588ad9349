// Dialogs from tables: the modal loop and its result, the keyboard (Enter,
// Escape), the responder filling controls and pressing buttons, selections
// that round-trip, colours asked of the parent, the background a grown
// dialog shows, modeless dialogs on their own thread, and message boxes
// and file dialogs with and without a script.
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/TrayIcon.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/GuiApplication.h"
#include "platform/gfx/PixelTypes.h"
#include "platform/gfx/Surface.h"
#include "platform/kernel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace platform;
namespace pt = platform::testing;

namespace {

// These ids tie the table built by sampleDialog to the procedures that react to it, and the tests
// reach the controls through getDlgItem with them. OK and Cancel use the standard IDOK and
// IDCANCEL instead, since the dialog keyboard sends those two by itself.
constexpr int32_t kEdit = 1001, kCombo = 1002, kList = 1003, kCheck = 1004, kLabel = 1005, kFind = 1010;
// A procedure posts this to its own dialog during WM_INITDIALOG, so the keys are pressed from the
// running message loop and not while the dialog is still being set up.
constexpr UINT kPressKey = WM_APP + 1;

// Builds a new table on each call, so a test can change style, id or items without touching the
// others. The id 186 and the caption "Search" are checked in the recorded dialogs, and the caption
// also serves to find the window.
DialogTemplate sampleDialog()
{
    DialogTemplate t;
    t.id = 186;
    t.caption = "Search";
    t.cx = 200;
    t.cy = 120;
    // The order here is the tab order, and tests count on it: from the edit, Tab goes to the
    // combo, the list, the check box and then Find. The edit must also stay at index 1, because
    // one test adds ES_NUMBER through items[1].
    t.items = {
        dialogItem(ControlKind::Static, kLabel, "Find what:", 5, 5, 60, 10, SS_LEFT),
        dialogItem(ControlKind::Edit, kEdit, "", 70, 5, 120, 12, WS_TABSTOP | ES_AUTOHSCROLL),
        dialogItem(ControlKind::ComboBox, kCombo, "", 70, 22, 120, 60, WS_TABSTOP | CBS_DROPDOWNLIST),
        dialogItem(ControlKind::ListBox, kList, "", 5, 40, 80, 50, WS_TABSTOP | LBS_NOTIFY | LBS_MULTIPLESEL),
        dialogItem(ControlKind::Button, kCheck, "Match case", 90, 40, 80, 12, WS_TABSTOP | BS_AUTOCHECKBOX),
        dialogItem(ControlKind::Button, kFind, "Find", 90, 60, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        dialogItem(ControlKind::Button, IDOK, "OK", 90, 100, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
        dialogItem(ControlKind::Button, IDCANCEL, "Cancel", 145, 100, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
    };
    return t;
}

// What the dialog procedure saw; one per test.
struct Seen {
    LPARAM initParam = 0;
    std::string editText;
    // Starts at -2 because -1 is a real answer meaning no selection; a value still at -2 shows
    // that no button ever read the combo.
    int32_t comboSelection = -2;
    std::vector<int32_t> listSelection;
    bool checked = false;
    // Each WM_COMMAND is appended in order of arrival, notifications from the edit, combo and list
    // included, so tests look at the last entry or search for one and don't expect an exact
    // sequence.
    std::vector<std::pair<int32_t, int32_t>> commands; // id, code
    int editChanges = 0;
    uint32_t thread = 0;
    uint32_t pressVk = 0;    // a key to type once the dialog shows
    bool refuseEmpty = false; // OK with an empty edit keeps the dialog open
    // Left null, these make sampleProc answer 0 to the colour messages, which leaves the colours
    // to the defaults. Whoever creates a brush here must keep it alive until the dialog is
    // destroyed.
    HBRUSH labelBrush = nullptr;
    HBRUSH dialogBrush = nullptr;
};
// Points at the fixture's own member between SetUp and TearDown. Tests restart by assigning a
// fresh Seen to that member, which keeps this pointer valid, and the creation parameter stays free
// to be tested as plain data.
Seen* g_seen = nullptr;

// Shared by most tests: it fills the controls, notes what arrives in g_seen and ends the dialog on
// OK or Cancel. It dereferences g_seen on every message, so a dialog using it must be destroyed
// before TearDown clears the pointer.
INT_PTR sampleProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    Seen& s = *g_seen;
    switch (message) {
    case WM_INITDIALOG:
        s.initParam = lParam;
        s.thread = currentThreadId();
        for (const char* item : {"from the start", "backward", "forward", "from the end"})
            sendDlgItemMessage(dlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        // Index 2 is "forward". It differs from both an empty selection and the first item, so a
        // test can tell the starting choice from one made later.
        sendDlgItemMessage(dlg, kCombo, CB_SETCURSEL, 2, 0);
        for (const char* item : {"alpha", "beta", "gamma"})
            sendDlgItemMessage(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        // Only the keyboard test sets a key; with zero nothing is posted and the dialog waits for
        // a responder or for messages from the test.
        if (s.pressVk)
            postMessage(dlg, kPressKey, 0, 0);
        return 1;
    case kPressKey:
        pt::keyPress(dlg, s.pressVk);
        return 1;
    // The brush handle itself is the return value of a colour message, so a null brush becomes 0,
    // the same as not handling the message.
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(s.dialogBrush);
    case WM_CTLCOLORSTATIC:
        // lParam carries the control that asks. Comparing it with the label keeps the brush off
        // any other static control, such as the picture one test adds.
        if (s.labelBrush && reinterpret_cast<HWND>(lParam) == getDlgItem(dlg, kLabel))
            return reinterpret_cast<INT_PTR>(s.labelBrush);
        return 0;
    case WM_COMMAND: {
        // The low word of wParam is the control's id and the high word its notification code; a
        // button click and a change in the edit arrive through this same message.
        int32_t id = loWord(wParam), code = hiWord(wParam);
        s.commands.push_back({id, code});
        if (id == kEdit && code == EN_CHANGE)
            ++s.editChanges;
        // Find takes the same snapshot as OK and Cancel but leaves the dialog open, so a test can
        // read the controls through the procedure and go on using the dialog.
        if (id == IDOK || id == IDCANCEL || id == kFind) {
            char text[256] = {};
            getDlgItemText(dlg, kEdit, text, sizeof text);
            s.editText = text;
            s.comboSelection = static_cast<int32_t>(sendDlgItemMessage(dlg, kCombo, CB_GETCURSEL, 0, 0));
            int32_t items[8];
            LRESULT n = sendDlgItemMessage(dlg, kList, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items));
            // The list box answers with the number of indices it wrote, or with a negative error.
            // Clamping to 0 turns an error into an empty selection; without it the end of the
            // range would lie before its start.
            s.listSelection.assign(items, items + std::max<LRESULT>(n, 0));
            s.checked = dlgButtonCheckState(dlg, kCheck) == BST_CHECKED;
            // The snapshot above is already taken, so a refused OK still shows up in Seen.
            // Returning without endDialog is what keeps the modal loop running.
            if (id == IDOK && s.refuseEmpty && s.editText.empty())
                return 1;
            if (id != kFind)
                endDialog(dlg, id);
        }
        return 1;
    }
    default:
        return 0;
    }
}

class DialogTest : public ::testing::Test {
protected:
    // Runs before each test. The order matters: the GUI application must exist before the common
    // controls are set up, and g_seen must be in place before a dialog is created with sampleProc.
    void SetUp() override
    {
        // Qt is started from the main thread, as a program's first window
        // does: started first from another thread, it is not ended before
        // the statics it makes later.
        ensureGuiApplication();
        ASSERT_TRUE(initCommonControls());
        g_seen = &seen;
    }
    void TearDown() override
    {
        // The responder and its script outlive a single dialog. Removing it here keeps leftover
        // answers from reaching the next test, some of which rely on there being no responder.
        pt::removeResponder();
        g_seen = nullptr;
    }
    Seen seen;
};

// Runs without a responder, so the result comes from the dialog's own keyboard handling. The key
// travels from pressVk through kPressKey to the default or Cancel button and comes back as a
// WM_COMMAND that sampleProc turns into endDialog.
TEST_F(DialogTest, EnterAndEscapeEndTheModalLoopWithTheButtonsId)
{
    struct Case {
        const char* name;
        uint32_t vk;
        INT_PTR result;
    };
    for (const Case& c : {Case {"Enter presses the default button", VK_RETURN, IDOK},
             Case {"Escape cancels", VK_ESCAPE, IDCANCEL}}) {
        SCOPED_TRACE(c.name);
        seen = Seen {};
        seen.pressVk = c.vk;
        // The 77 has no meaning beyond being recognisable: it must come back as lParam of
        // WM_INITDIALOG, which sampleProc stores in initParam.
        INT_PTR r = dialogBoxIndirectParam(nullptr, sampleDialog(), nullptr, sampleProc, 77);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(seen.initParam, 77);
        ASSERT_FALSE(seen.commands.empty());
        // Only the last command is compared, since focus and selection changes may have sent
        // others before. The closing click must be last, as it ends the dialog.
        EXPECT_EQ(seen.commands.back(), (std::pair<int32_t, int32_t>(static_cast<int32_t>(c.result), BN_CLICKED)));
    }
}

// The keyboard of a dialog, user data, centring over the owner, the owner
// disabled while a modal dialog runs, WM_CLOSE as Cancel, and a quit message.
struct KeyCase {
    const char* name;
    // Virtual key codes pressed in order, with two values set aside by keyProc: 0 posts WM_CLOSE
    // and 1 posts a quit message with exit code 3. Neither is a key a keyboard sends, so real
    // cases can't collide with them.
    std::vector<uint32_t> keys;
    int32_t defId;      // DM_SETDEFID at WM_INITDIALOG; 0: none
    INT_PTR result;
};
const KeyCase* g_keys = nullptr;
HWND g_owner = nullptr;
// keyProc fills this and the two values below while the dialog stands, because the modal call
// returns only after the dialog has ended and its window can no longer be asked.
bool g_ownerEnabledInside = true;
LONG_PTR g_userData = 0;
RECT g_dialogRect;

// Drives one KeyCase: it prepares the dialog at WM_INITDIALOG, then on kPressKey first notes the
// state of owner, user data and position, and only then presses the keys, since any of them may
// end the dialog.
INT_PTR keyProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // Stores the creation parameter in the dialog's own user slot and reads it back on a later
        // message, so the value the test compares has been through the window and not merely
        // through a variable.
        setWindowLongPtr(dlg, DWLP_USER, lParam);
        if (g_keys->defId)
            sendMessage(dlg, DM_SETDEFID, static_cast<WPARAM>(g_keys->defId), 0);
        postMessage(dlg, kPressKey, 0, 0);
        return 1;
    case kPressKey:
        // The quit and ownerless cases share this procedure, so a missing owner counts as enabled
        // instead of asking about a null window.
        g_ownerEnabledInside = g_owner ? isWindowEnabled(g_owner) : true;
        g_userData = getWindowLongPtr(dlg, DWLP_USER);
        getWindowRect(dlg, &g_dialogRect);
        for (uint32_t vk : g_keys->keys) {
            if (vk == 0)
                postMessage(dlg, WM_CLOSE, 0, 0);
            else if (vk == 1)
                postQuitMessage(3);
            else
                pt::keyPress(dlg, vk);
        }
        return 1;
    case WM_COMMAND:
        // The code must be checked because the edit, combo and list report through WM_COMMAND too;
        // without the test a focus or change notification would end the dialog with, say, 1001.
        // The IDCANCEL that WM_CLOSE produces passes, as its code is 0, the value of BN_CLICKED.
        if (hiWord(wParam) == BN_CLICKED)
            endDialog(dlg, loWord(wParam));
        return 1;
    default:
        return 0;
    }
}

TEST_F(DialogTest, KeyboardUserDataCentringAndTheOwner)
{
    WNDCLASS wc;
    wc.lpfnWndProc = defWindowProc;
    wc.lpszClassName = "Dialog Owner";
    registerClass(wc);
    // The owner is kept much larger than the dialog and away from the screen's corner, so centring
    // over it gives a different place than the default position would.
    g_owner = createWindowEx(0, "Dialog Owner", "owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(g_owner, nullptr);
    // The focus starts on the edit. One Tab reaches the combo, which doesn't take Enter for
    // itself, so the default button OK is pressed. Four Tabs go combo, list, check box, Find, and
    // a focused push button takes Enter in place of the default one.
    const KeyCase cases[] = {
        {"Enter with the focus on the first edit presses IDOK", {VK_RETURN}, 0, IDOK},
        {"Tab to the combo, Shift is not held: still the default button", {VK_TAB, VK_RETURN}, 0, IDOK},
        {"Enter presses the id named by DM_SETDEFID", {VK_RETURN}, kFind, kFind},
        {"Tab four times reaches Find, whose Enter presses it", {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RETURN}, 0, kFind},
        {"WM_CLOSE sends IDCANCEL", {0}, 0, IDCANCEL},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_keys = &c;
        DialogTemplate t = sampleDialog();
        t.style |= DS_CENTER;
        // The owner has to be disabled while this call runs and enabled again when it returns;
        // keyProc samples the first half from inside, the checks below look at the second.
        INT_PTR r = dialogBoxIndirectParam(nullptr, t, g_owner, keyProc, 0x5EED);
        EXPECT_EQ(r, c.result);
        EXPECT_FALSE(g_ownerEnabledInside);
        EXPECT_TRUE(isWindowEnabled(g_owner));
        EXPECT_EQ(g_userData, 0x5EED);
        RECT o;
        getWindowRect(g_owner, &o);
        // Midpoints are compared with a tolerance of one pixel, because halving an odd sum drops
        // half a pixel and a dialog whose size differs from the owner's by an odd number can't be
        // centred exactly.
        EXPECT_NEAR((g_dialogRect.left + g_dialogRect.right) / 2, (o.left + o.right) / 2, 1);
        EXPECT_NEAR((g_dialogRect.top + g_dialogRect.bottom) / 2, (o.top + o.bottom) / 2, 1);
    }

    // a quit message ends the modal loop and is posted again for the outer loop
    KeyCase quit {"quit", {1}, 0, -1};
    // The single value 1 makes keyProc call postQuitMessage(3). No button is pressed, so the modal
    // loop has to end on its own and return -1 instead of an id.
    g_keys = &quit;
    EXPECT_EQ(dialogBoxIndirectParam(nullptr, sampleDialog(), g_owner, keyProc, 0), -1);
    MSG m;
    // The message must still be in the queue with its exit code 3, or a program's main loop would
    // never learn that it should end. Taking it out with PM_REMOVE also keeps it from stopping the
    // loops of later tests on this thread.
    EXPECT_TRUE(peekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_TRUE(isWindowEnabled(g_owner));
    destroyWindow(g_owner);
    // keyProc looks at g_owner on every run, so it must not keep the handle of a destroyed window.
    g_owner = nullptr;
}

// A dialog dragged by its background, labels included, as the skinned
// dialogs are: its window procedure answers the caption for a top band.
INT_PTR dragProc(HWND, UINT message, WPARAM, LPARAM)
{
    // Accepts the initialisation and leaves all other messages to the default handling. The group
    // box test uses it as well, so a change there can only come from the controls themselves.
    return message == WM_INITDIALOG;
}
// Replaces the dialog's window procedure and finds the previous one in the window's GWLP_USERDATA,
// where the test puts it. The user data of such a dialog is therefore taken and must not be used
// for anything else.
LRESULT dragHitTest(HWND h, UINT m, WPARAM w, LPARAM l)
{
    // The previous procedure decides first and only its HTCLIENT is changed, so borders and other
    // non-client areas keep their own answers.
    LRESULT r = callWindowProc(reinterpret_cast<WNDPROC>(getWindowLongPtr(h, GWLP_USERDATA)), h, m, w, l);
    if (m == WM_NCHITTEST && r == HTCLIENT) {
        // WM_NCHITTEST packs screen coordinates into two 16-bit halves. They are read as signed
        // because a monitor to the left of or above the main one has negative coordinates; read
        // unsigned, -5 would become 65531.
        POINT p {signedLoWord(static_cast<uintptr_t>(l)), signedHiWord(static_cast<uintptr_t>(l))};
        screenToClient(h, &p);
        return p.y < 30 ? HTCAPTION : HTCLIENT; // the top band drags
    }
    return r;
}

// The press lands on a static label, not on bare background. The dialog moves only if the label
// lets the hit test through to its parent, whose answer HTCAPTION then starts the drag.
TEST_F(DialogTest, LabelsArePartOfTheBackgroundThatDragsTheDialog)
{
    DialogTemplate t = sampleDialog();
    t.style = WS_POPUP | WS_VISIBLE;
    t.x = 10;
    t.y = 10;
    HWND dlg = createDialogIndirectParam(nullptr, t, nullptr, dragProc, 0);
    ASSERT_NE(dlg, nullptr);
    // The first call returns the old procedure and the second stores it where dragHitTest looks.
    // Both must be done before messages are pumped, as dragHitTest would otherwise call through an
    // empty pointer.
    LONG_PTR old = setWindowLongPtr(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dragHitTest));
    setWindowLongPtr(dlg, GWLP_USERDATA, old);
    HWND label = getDlgItem(dlg, kLabel);
    RECT lr, before, after;
    getWindowRect(label, &lr);
    getWindowRect(dlg, &before);
    POINT o {0, 0};
    clientToScreen(dlg, &o);
    // The label's screen position minus the client origin gives client coordinates, which the
    // simulated mouse works with. Two pixels in from the corner is inside the label and, as the
    // label sits near the top, within the 30-pixel band.
    int32_t x = lr.left - o.x + 2, y = lr.top - o.y + 2; // on the label, inside the band
    // Runs the loop for about 100 ms, 50 rounds with a pause of 2 ms, so that work arriving late
    // is still handled. isDialogMessage sees each message first, and what it has handled must not
    // be dispatched a second time.
    auto pump = [&] {
        pt::flushPresenter();
        MSG m;
        for (int i = 0; i < 50; ++i) {
            while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                if (!isDialogMessage(dlg, &m)) {
                    translateMessage(&m);
                    dispatchMessage(&m);
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    pt::mousePress(dlg, x, y, pt::MouseButton::Left);
    // The last argument is a mask with one bit per held button; without the left bit the move
    // would be a plain hover and not a drag.
    pt::mouseMove(dlg, x + 20, y + 10, 1u << int(pt::MouseButton::Left));
    pt::mouseRelease(dlg, x + 20, y + 10, pt::MouseButton::Left);
    pump();
    getWindowRect(dlg, &after);
    // The window must follow the pointer exactly: 20 to the right and 10 down, the same offsets as
    // between press and release.
    EXPECT_EQ(after.left - before.left, 20);
    EXPECT_EQ(after.top - before.top, 10);
    destroyWindow(dlg);
}

// A group box is made before the controls it frames, so it lies on top of
// them: a click still reaches the control inside.
TEST_F(DialogTest, AClickInsideAGroupBoxReachesTheControlThere)
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.x = 10;
    t.y = 10;
    t.cx = 120;
    t.cy = 80;
    // The frame covers 5 to 115 by 5 to 75 dialog units and the check box 15 to 95 by 25 to 37, so
    // the whole box lies inside it. The frame must come first in the list, since that order is
    // what puts it over the check box.
    t.items.push_back(dialogItem(ControlKind::Button, -1, "Frame", 5, 5, 110, 70, BS_GROUPBOX));
    t.items.push_back(dialogItem(ControlKind::Button, 1201, "Inside", 15, 25, 80, 12, BS_AUTOCHECKBOX | WS_TABSTOP));
    HWND dlg = createDialogIndirectParam(nullptr, t, nullptr, dragProc, 0);
    ASSERT_NE(dlg, nullptr);
    RECT cr;
    getWindowRect(getDlgItem(dlg, 1201), &cr);
    POINT o {0, 0};
    clientToScreen(dlg, &o);
    const int32_t x = cr.left - o.x + 4, y = cr.top - o.y + 4;
    pt::mousePress(dlg, x, y, pt::MouseButton::Left);
    pt::mouseRelease(dlg, x, y, pt::MouseButton::Left);
    pt::flushPresenter();
    MSG m;
    // Stops as soon as the box is checked and gives up after 50 rounds. The box has
    // BS_AUTOCHECKBOX and dragProc ignores its command, so the mark appears only if the click
    // reached the control itself.
    for (int i = 0; i < 50 && dlgButtonCheckState(dlg, 1201) != BST_CHECKED; ++i) {
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (!isDialogMessage(dlg, &m)) {
                translateMessage(&m);
                dispatchMessage(&m);
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(dlgButtonCheckState(dlg, 1201), BST_CHECKED);
    destroyWindow(dlg);
}

TEST_F(DialogTest, TablesByIdAndControlsThatCannotBeMade)
{
    // a picture given in the table is on its control when the dialog stands
    auto picture = Bitmap::createCompatible(4, 4);
    DialogTemplate withPicture = sampleDialog();
    withPicture.items.push_back(dialogItem(ControlKind::Static, 1006, "", 150, 5, 10, 10, SS_BITMAP));
    // The table holds a plain pointer while the local variable keeps ownership, so the bitmap has
    // to outlive the dialog. STM_GETIMAGE must then give back this very pointer.
    withPicture.items.back().picture = picture.get();
    HWND shown = createDialogIndirectParam(nullptr, withPicture, nullptr, sampleProc, 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(sendDlgItemMessage(shown, 1006, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(picture.get()));
    destroyWindow(shown);

    DialogTemplate t = sampleDialog();
    t.id = 4711;
    // Once registered, the table can be named by its id alone. 4711 is found and run, while 4712
    // was never registered and yields -1 from the modal call and a null window from the modeless
    // one.
    registerDialogTemplate(t);
    pt::ScriptedAnswer cancel;
    cancel.result = IDCANCEL;
    // One answer is enough, because the two calls with the unknown id never put up a dialog that
    // would need one.
    pt::installResponder({cancel});
    EXPECT_EQ(dialogBoxParam(nullptr, 4711, nullptr, sampleProc, 0), IDCANCEL);
    EXPECT_EQ(dialogBoxParam(nullptr, 4712, nullptr, sampleProc, 0), -1);
    EXPECT_EQ(createDialogParam(nullptr, 4712, nullptr, sampleProc, 0), nullptr);

    // One control of an unregistered class makes the whole dialog fail, though the items before it
    // are fine. The modal call returns -1 and the message on stderr must name the class, so the
    // cause can be found.
    DialogItemTemplate bad;
    bad.kind = ControlKind::Custom;
    bad.className = "No Such Class";
    bad.id = 9;
    t.items.push_back(bad);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(dialogBoxIndirectParam(nullptr, t, nullptr, sampleProc, 0), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("No Such Class"), std::string::npos);
}

// Follows a script from the inputs through the controls' notifications to sampleProc, then
// compares the result with what was recorded about the dialog.
TEST_F(DialogTest, ResponderTypesIntoTheEditPicksItemsAndPressesOk)
{
    pt::ScriptedAnswer a;
    // The inputs are applied before OK is pressed. For a list, Select names a row by index and
    // SetText by its text, so 2 and "alpha" pick rows 2 and 0. The list allows multiple selection,
    // hence both stay and are reported in ascending order as {0, 2}.
    a.inputs = {
        {kEdit, pt::ControlInput::SetText, "needle", -1, true},
        {kCombo, pt::ControlInput::Select, "", 0, true},
        {kList, pt::ControlInput::Select, "", 2, true},
        {kList, pt::ControlInput::SetText, "alpha", -1, true},
        {kCheck, pt::ControlInput::Check, "", -1, true},
    };
    a.result = IDOK;
    pt::installResponder({a});
    INT_PTR r = dialogBoxIndirectParam(nullptr, sampleDialog(), nullptr, sampleProc, 0);
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(seen.editText, "needle");
    // The text goes in as a whole and not letter by letter, so "needle" causes one EN_CHANGE and
    // not six.
    EXPECT_EQ(seen.editChanges, 1);
    EXPECT_EQ(seen.comboSelection, 0);
    EXPECT_EQ(seen.listSelection, (std::vector<int32_t> {0, 2}));
    EXPECT_TRUE(seen.checked);
    // Searches the whole list, because only the presence of each notification matters here:
    // scripted input must reach the procedure just as a user's would.
    auto has = [&](int32_t id, int32_t code) {
        return std::find(seen.commands.begin(), seen.commands.end(), std::pair<int32_t, int32_t>(id, code)) != seen.commands.end();
    };
    EXPECT_TRUE(has(kCombo, CBN_SELCHANGE));
    EXPECT_TRUE(has(kList, LBN_SELCHANGE));
    EXPECT_TRUE(has(kCheck, BN_CLICKED));

    auto rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind, pt::RecordedDialog::ModalDialog);
    EXPECT_EQ(rec[0].templateId, 186);
    EXPECT_EQ(rec[0].caption, "Search");
    EXPECT_TRUE(rec[0].answered);
    bool sawLabel = false, sawCombo = false;
    // The record shows the dialog as it was before the script touched it: the combo still has
    // selection 2, "forward", although it stood at 0 when OK was pressed.
    for (const auto& c : rec[0].controls) {
        if (c.id == kLabel) {
            sawLabel = true;
            EXPECT_EQ(c.text, "Find what:");
        }
        if (c.id == kCombo) {
            sawCombo = true;
            EXPECT_EQ(c.items.size(), 4u);
            EXPECT_EQ(c.selection, 2);
            EXPECT_EQ(c.text, "forward");
        }
    }
    EXPECT_TRUE(sawLabel && sawCombo);
}

// A dialog with a list view, a tree view and a tab strip, whose procedure
// notes every notification and refuses to leave the first tab and to
// select the tree item "Locked".
constexpr int32_t kBooks = 2001, kShelves = 2002, kPages = 2003;
struct Picked {
    // One line of text per notification, in order of arrival. Tests compare the entire list, so an
    // extra, missing or swapped notification fails them.
    std::vector<std::string> notes;
    int32_t listAtOk = -2;
    std::string treeAtOk;
    int32_t tabAtOk = -2;
    bool refuseTabChange = false;
};
// Set for each run of libraryProc, which dereferences it on every message. It may be cleared only
// after the dialog has been destroyed.
Picked* g_picked = nullptr;

DialogTemplate libraryDialog()
{
    DialogTemplate t;
    t.id = 187;
    t.caption = "Library";
    t.cx = 240;
    t.cy = 160;
    t.items = {
        dialogItem(ControlKind::TabControl, kPages, "", 5, 5, 230, 14, WS_TABSTOP),
        dialogItem(ControlKind::ListView, kBooks, "", 5, 22, 110, 110, WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL),
        dialogItem(ControlKind::TreeView, kShelves, "", 120, 22, 115, 110, WS_TABSTOP | TVS_HASLINES),
        dialogItem(ControlKind::Button, IDOK, "OK", 130, 140, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
        dialogItem(ControlKind::Button, IDCANCEL, "Cancel", 185, 140, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
    };
    return t;
}

// Adds an item after its existing siblings and returns its handle, which serves as the parent for
// the next level. The cast only satisfies the structure, which is also used for reading texts
// back; inserting doesn't write to the string.
HTREEITEM addTreeItem(HWND tree, HTREEITEM parent, const char* text)
{
    TVINSERTSTRUCT ins;
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<char*>(text);
    return reinterpret_cast<HTREEITEM>(sendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Notes the notifications of three controls, vetoes some of them and reads the final state at OK
// or Cancel. It serves modal and modeless dialogs alike and tells them apart by the value in
// DWLP_USER.
INT_PTR libraryProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    Picked& p = *g_picked;
    switch (message) {
    case WM_INITDIALOG: {
        HWND tabs = getDlgItem(dlg, kPages);
        for (const char* name : {"General", "Fonts", "Sounds"}) {
            TCITEM it;
            it.mask = TCIF_TEXT;
            it.pszText = const_cast<char*>(name);
            // The current count is used as the index, so each tab goes to the end: 0, 1 and 2 for
            // the three names.
            sendMessage(tabs, TCM_INSERTITEM, sendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&it));
        }
        HWND books = getDlgItem(dlg, kBooks);
        LVCOLUMN col;
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<char*>("Title");
        col.cx = 100;
        sendMessage(books, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col));
        int32_t row = 0;
        for (const char* title : {"Emma", "Ivanhoe", "Persuasion"}) {
            LVITEM it;
            it.mask = LVIF_TEXT;
            it.iItem = row++;
            it.pszText = const_cast<char*>(title);
            sendMessage(books, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
        }
        HWND tree = getDlgItem(dlg, kShelves);
        HTREEITEM fiction = addTreeItem(tree, TVI_ROOT, "Fiction");
        addTreeItem(tree, fiction, "Novels");
        addTreeItem(tree, fiction, "Locked");
        addTreeItem(tree, TVI_ROOT, "Poetry");
        return 1;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        // Stays 0, which permits the change, unless one of the two "changing" notifications sets
        // it. Refusing makes sense only there, since the "changed" ones arrive when the selection
        // has already moved.
        LONG_PTR refuse = 0;
        switch (hdr->code) {
        case TCN_SELCHANGING:
            // While a change is being asked for, the control still reports the tab it is about to
            // leave; in TCN_SELCHANGE below the same query gives the new one. That is why the
            // notes read "from 0" and then "2".
            p.notes.push_back("tab changing from " + std::to_string(sendMessage(hdr->hwndFrom, TCM_GETCURSEL, 0, 0)));
            refuse = p.refuseTabChange;
            break;
        case TCN_SELCHANGE:
            p.notes.push_back("tab " + std::to_string(sendMessage(hdr->hwndFrom, TCM_GETCURSEL, 0, 0)));
            break;
        case LVN_ITEMCHANGED: {
            const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // This notification also comes for other state changes such as the focus. The
            // exclusive or leaves only bits that differ, so a note is made only if the selection
            // bit itself was switched on or off.
            if ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED)
                p.notes.push_back("book " + std::to_string(nm->iItem) + ((nm->uNewState & LVIS_SELECTED) ? " on" : " off"));
            break;
        }
        case TVN_SELCHANGING: {
            const auto* nm = reinterpret_cast<const NMTREEVIEW*>(lParam);
            // The notification gives the handle of the new item, so its text is fetched into this
            // buffer with a separate query. The text then decides the veto: "Locked" is the only
            // item refused.
            char text[32] = {};
            TVITEM it;
            it.mask = TVIF_TEXT;
            it.hItem = nm->itemNew.hItem;
            it.pszText = text;
            it.cchTextMax = sizeof text;
            sendMessage(hdr->hwndFrom, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
            p.notes.push_back(std::string("shelf changing to ") + text);
            refuse = std::string(text) == "Locked";
            break;
        }
        case TVN_SELCHANGED:
            p.notes.push_back("shelf changed");
            break;
        default:
            return 0;
        }
        // The return value of a dialog procedure only says whether the message was handled. The
        // answer for the control goes into DWLP_MSGRESULT, and returning 1 afterwards makes it
        // count; unknown notifications left earlier with 0 and don't touch it.
        setWindowLongPtr(dlg, DWLP_MSGRESULT, refuse);
        return 1;
    }
    case WM_COMMAND:
        if (loWord(static_cast<uintptr_t>(wParam)) == IDOK || loWord(static_cast<uintptr_t>(wParam)) == IDCANCEL) {
            // Searching from -1 starts before the first row, so row 0 is included. If nothing is
            // selected the answer is -1, distinct from the -2 that means the dialog never got this
            // far.
            p.listAtOk = static_cast<int32_t>(sendDlgItemMessage(dlg, kBooks, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
            HWND tree = getDlgItem(dlg, kShelves);
            auto caret = reinterpret_cast<HTREEITEM>(sendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
            char text[32] = {};
            TVITEM it;
            it.mask = TVIF_TEXT;
            it.hItem = caret;
            it.pszText = text;
            it.cchTextMax = sizeof text;
            // With no item selected the caret is null. The query is then skipped and the empty
            // buffer gives an empty treeAtOk.
            if (caret)
                sendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
            p.treeAtOk = text;
            p.tabAtOk = static_cast<int32_t>(sendDlgItemMessage(dlg, kPages, TCM_GETCURSEL, 0, 0));
            // The modeless test writes 1 into DWLP_USER after creation; modal runs leave it at 0.
            // A modeless dialog has to be destroyed, since there is no modal loop that endDialog
            // could bring to an end.
            if (isDialog(dlg) && getWindowLongPtr(dlg, DWLP_USER) == 1)
                destroyWindow(dlg); // modeless
            else
                endDialog(dlg, loWord(static_cast<uintptr_t>(wParam)));
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

TEST_F(DialogTest, ResponderPicksListViewRowsTreeItemsAndTabsAsTheUserDoes)
{
    // In the first case row 2 replaces row 1, as the list is single-select, which gives "1 on", "1
    // off", "2 on". In the second, "Locked" is asked about but no "shelf changed" follows, so the
    // tree stays at "Poetry"; the refused tab likewise leaves "tab changing from 0" without a
    // successor.
    struct Case {
        const char* name;
        bool refuseTab;
        std::vector<pt::ControlInput> inputs;
        int32_t list;
        std::string tree;
        int32_t tab;
        std::vector<std::string> notes;
    } cases[] = {
        {"by index", false,
            {{kBooks, pt::ControlInput::Select, "", 1, true}, {kBooks, pt::ControlInput::Select, "", 2, true},
                {kShelves, pt::ControlInput::Select, "", 1, true}, {kPages, pt::ControlInput::Select, "", 2, true}},
            2, "Novels", 2,
            {"book 1 on", "book 1 off", "book 2 on", "shelf changing to Novels", "shelf changed", "tab changing from 0",
                "tab 2"}},
        {"by text; a refused item and tab stay as they were", true,
            {{kShelves, pt::ControlInput::SetText, "Poetry", -1, true},
                {kShelves, pt::ControlInput::SetText, "Locked", -1, true},
                {kBooks, pt::ControlInput::SetText, "Emma", -1, true},
                {kPages, pt::ControlInput::SetText, "Fonts", -1, true}},
            0, "Poetry", 0,
            {"shelf changing to Poetry", "shelf changed", "shelf changing to Locked", "book 0 on",
                "tab changing from 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picked picked;
        picked.refuseTabChange = c.refuseTab;
        g_picked = &picked;
        pt::ScriptedAnswer a;
        a.inputs = c.inputs;
        a.result = IDOK;
        // Installing a responder also starts a new record, which is why the size checked below is
        // 1 in the second case too.
        pt::installResponder({a});
        EXPECT_EQ(dialogBoxIndirectParam(nullptr, libraryDialog(), nullptr, libraryProc, 0), IDOK);
        EXPECT_EQ(picked.listAtOk, c.list);
        EXPECT_EQ(picked.treeAtOk, c.tree);
        EXPECT_EQ(picked.tabAtOk, c.tab);
        EXPECT_EQ(picked.notes, c.notes);
        auto rec = pt::recordedDialogs();
        ASSERT_EQ(rec.size(), 1u);
        for (const auto& rc : rec[0].controls) {
            if (rc.id == kShelves) {
                // Tree items are recorded as one flat list with children right after their parent.
                // The scripted index counts in the same way, so Select with 1 means "Novels" under
                // "Fiction".
                EXPECT_EQ(rc.items, (std::vector<std::string> {"Fiction", "Novels", "Locked", "Poetry"}));
            }
            if (rc.id == kBooks) {
                EXPECT_EQ(rc.items, (std::vector<std::string> {"Emma", "Ivanhoe", "Persuasion"}));
            }
            if (rc.id == kPages) {
                // Recorded before the inputs ran, so it is the first tab in both cases, even in
                // the one that ends on tab 2.
                EXPECT_EQ(rc.selection, 0);
            }
        }
        g_picked = nullptr;
    }
}

TEST_F(DialogTest, ResponderAnswersAModelessDialogInItsThreadsLoop)
{
    Picked picked;
    g_picked = &picked;
    pt::ScriptedAnswer a;
    a.inputs = {{kBooks, pt::ControlInput::Select, "", 2, true}};
    a.result = IDOK;
    pt::installResponder({a});
    DialogTemplate t = libraryDialog();
    t.style |= WS_VISIBLE;
    HWND dlg = createDialogIndirectParam(nullptr, t, nullptr, libraryProc, 0);
    ASSERT_NE(dlg, nullptr);
    // Marks the dialog as modeless for libraryProc. Setting it after creation is early enough
    // because the script is played from the message loop, which hasn't run yet.
    setWindowLongPtr(dlg, DWLP_USER, 1);
    MSG m;
    // Waits until the scripted OK has destroyed the window, but no longer than about two seconds,
    // 400 rounds of 5 ms, so a script that never runs ends in a failed check and not in a hang.
    for (int spin = 0; spin < 400 && isWindow(dlg); ++spin) {
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (!isDialogMessage(dlg, &m)) {
                translateMessage(&m);
                dispatchMessage(&m);
            }
        if (isWindow(dlg))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(isWindow(dlg)) << "OK was pressed";
    EXPECT_EQ(picked.listAtOk, 2);
    auto rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind, pt::RecordedDialog::ModelessDialog);
    EXPECT_TRUE(rec[0].answered);
    EXPECT_EQ(pt::pendingAnswers(), 0u);

    // Without an answer left it stays open, as the user left it.
    HWND open = createDialogIndirectParam(nullptr, t, nullptr, libraryProc, 0);
    ASSERT_NE(open, nullptr);
    for (int spin = 0; spin < 10; ++spin)
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            dispatchMessage(&m);
    EXPECT_TRUE(isWindow(open));
    // No new responder was installed, so the second dialog joins the first in the record, marked
    // as unanswered.
    rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_FALSE(rec[1].answered);
    // The order counts: destroying the dialog still sends messages to libraryProc, which needs
    // g_picked.
    destroyWindow(open);
    g_picked = nullptr;
}

// In the first run the empty edit makes sampleProc ignore OK, and since the dialog is still open
// the second answer is played, which types "12" and succeeds. In the second run there is no other
// answer, so the dialog is cancelled and stderr says why, where it would otherwise wait forever.
TEST_F(DialogTest, ADialogThatRefusesOkTakesTheNextAnswerAndAnExhaustedScriptCancels)
{
    seen.refuseEmpty = true;
    pt::ScriptedAnswer empty;
    empty.result = IDOK;
    pt::ScriptedAnswer filled;
    filled.inputs = {{kEdit, pt::ControlInput::SetText, "12", -1, true}};
    filled.result = IDOK;
    pt::installResponder({empty, filled});
    EXPECT_EQ(dialogBoxIndirectParam(nullptr, sampleDialog(), nullptr, sampleProc, 0), IDOK);
    EXPECT_EQ(seen.editText, "12");
    EXPECT_EQ(pt::pendingAnswers(), 0u);

    seen = Seen {};
    // The assignment before has cleared this flag with everything else, so it must be set again
    // for the second run.
    seen.refuseEmpty = true;
    pt::installResponder({empty});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(dialogBoxIndirectParam(nullptr, sampleDialog(), nullptr, sampleProc, 0), IDCANCEL);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no answer left"), std::string::npos);
}

TEST_F(DialogTest, ModelessDialogRoundTripsSelectionsAndAsksTheParentForColours)
{
    // The label gets a colour that occurs nowhere else in the dialog: 10, 200, 30 is 0x0A, 0xC8,
    // 0x1E, the pixel value 0x0AC81E looked for below. The white brush is a stock object and is
    // not deleted at the end.
    seen.labelBrush = createBrushHandle(rgb(10, 200, 30));
    seen.dialogBrush = getStockBrush(WHITE_BRUSH);
    DialogTemplate t = sampleDialog();
    t.style |= WS_VISIBLE;
    HWND dlg = createDialogIndirectParam(nullptr, t, nullptr, sampleProc, 5);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(isDialog(dlg));

    struct Sel {
        const char* name;
        int32_t id;
        UINT set, get;
        WPARAM index;
        LRESULT expect;
    };
    // The combo has four items, so 3 is the last valid index. Both 9 and -1 leave it with no
    // selection, and the query then reports -1.
    for (const Sel& s : {Sel {"combo item 3", kCombo, CB_SETCURSEL, CB_GETCURSEL, 3, 3},
             Sel {"combo out of range clears", kCombo, CB_SETCURSEL, CB_GETCURSEL, 9, -1},
             Sel {"combo -1 clears", kCombo, CB_SETCURSEL, CB_GETCURSEL, static_cast<WPARAM>(-1), -1}}) {
        SCOPED_TRACE(s.name);
        sendDlgItemMessage(dlg, s.id, s.set, s.index, 0);
        EXPECT_EQ(sendDlgItemMessage(dlg, s.id, s.get, 0, 0), s.expect);
    }
    // item data and texts survive deletions before them
    sendDlgItemMessage(dlg, kCombo, CB_SETITEMDATA, 3, 0xBEEF);
    sendDlgItemMessage(dlg, kCombo, CB_SETCURSEL, 3, 0);
    // With the first item gone, the one at index 3 moves to 2, and the selection and its item data
    // must move with it. Its text "from the end" is 12 characters long, the value CB_GETLBTEXT
    // returns.
    sendDlgItemMessage(dlg, kCombo, CB_DELETESTRING, 0, 0);
    EXPECT_EQ(sendDlgItemMessage(dlg, kCombo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(sendDlgItemMessage(dlg, kCombo, CB_GETITEMDATA, 2, 0), 0xBEEF);
    char text[32] = {};
    EXPECT_EQ(sendDlgItemMessage(dlg, kCombo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), 12);
    EXPECT_STREQ(text, "from the end");
    EXPECT_EQ(sendDlgItemMessage(dlg, kCombo, CB_GETLBTEXT, 7, reinterpret_cast<LPARAM>(text)), CB_ERR);

    // For LB_SETSEL wParam switches the row on or off and lParam names it. Further down, -1 as the
    // row stands for the whole list, which clears both selections in one call.
    sendDlgItemMessage(dlg, kList, LB_SETSEL, 1, 1);
    sendDlgItemMessage(dlg, kList, LB_SETSEL, 1, 2);
    EXPECT_EQ(sendDlgItemMessage(dlg, kList, LB_GETSELCOUNT, 0, 0), 2);
    // Two rows are selected but there is room for one index. The list box must write just that
    // one, the lowest, and report 1; writing both would run past the array.
    int32_t items[1] = {-1};
    EXPECT_EQ(sendDlgItemMessage(dlg, kList, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(items)), 1); // bounded by the room
    EXPECT_EQ(items[0], 1);
    sendDlgItemMessage(dlg, kList, LB_SETSEL, 0, -1);
    EXPECT_EQ(sendDlgItemMessage(dlg, kList, LB_GETSELCOUNT, 0, 0), 0);

    // the label is painted with the brush its parent answered
    MSG m;
    while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        if (!isDialogMessage(dlg, &m)) {
            translateMessage(&m);
            dispatchMessage(&m);
        }
    HWND label = getDlgItem(dlg, kLabel);
    RECT lr;
    getWindowRect(label, &lr);
    POINT origin {0, 0};
    clientToScreen(dlg, &origin);
    pt::Image img = pt::backBuffer(dlg);
    // The point lies one pixel inside the label's lower left corner, away from the text at its
    // top, so it shows the brush alone. The mask drops the top byte, which holds no colour.
    EXPECT_EQ(img.pixel(lr.left - origin.x + 1, lr.bottom - origin.y - 1) & 0xFFFFFF, 0x0AC81Eu);
    EXPECT_EQ(img.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu); // the dialog's own background

    destroyWindow(dlg);
    EXPECT_FALSE(isDialog(dlg));
    // Comes after the dialog is destroyed, because sampleProc hands this brush out whenever the
    // label is painted.
    deleteBrushHandle(seen.labelBrush);
}

TEST_F(DialogTest, AGrownDialogShowsItsBackgroundBeyondItsControlsAndKeepsThem)
{
    // kFace is the background expected when the dialog procedure gives no brush of its own;
    // dialogBrush stays null in this test. kGreen is the label's brush, rgb(10, 200, 30).
    constexpr uint32_t kFace = 0xD4D0C8, kGreen = 0x0AC81E;
    auto pump = [] {
        pt::flushPresenter();
        MSG m;
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            translateMessage(&m);
            dispatchMessage(&m);
        }
    };
    struct Case {
        const char* name;
        bool byUser; // through its sizing border, else by the program
        int32_t dx, dy;
    } cases[] = {
        {"user, wider and taller", true, 150, 100},
        {"user, only taller", true, 0, 80},
        {"program, wider and taller", false, 150, 100},
    };
    seen.labelBrush = createBrushHandle(rgb(10, 200, 30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogTemplate t = sampleDialog();
        // The sizing border is what lets a user change the size; the template has none by itself.
        t.style |= WS_VISIBLE | WS_THICKFRAME;
        HWND dlg = createDialogIndirectParam(nullptr, t, nullptr, sampleProc, 0);
        ASSERT_NE(dlg, nullptr);
        pump();
        RECT before;
        getClientRect(dlg, &before);
        if (c.byUser) {
            POINT o {0, 0};
            clientToScreen(dlg, &o);
            // The rectangle is the client area in screen coordinates, so the growth is added to
            // the client size. The other branch works with setWindowPos, whose size includes the
            // frame, and so starts from the window rectangle; both must enlarge the client area by
            // the same dx and dy.
            ASSERT_TRUE(pt::moveByUser(dlg, RECT {o.x, o.y, o.x + before.right + c.dx, o.y + before.bottom + c.dy}));
        } else {
            RECT wr;
            getWindowRect(dlg, &wr);
            setWindowPos(dlg, nullptr, 0, 0, wr.right - wr.left + c.dx, wr.bottom - wr.top + c.dy, SWP_NOMOVE | SWP_NOZORDER);
        }
        // The first round handles the resize and the painting it causes; the second begins with
        // another flush, so what was painted meanwhile reaches the presented image before it is
        // read.
        pump();
        pump();
        RECT after;
        getClientRect(dlg, &after);
        ASSERT_EQ(after.right, before.right + c.dx);
        ASSERT_EQ(after.bottom, before.bottom + c.dy);
        HWND label = getDlgItem(dlg, kLabel);
        RECT lr;
        getWindowRect(label, &lr);
        POINT origin {0, 0};
        clientToScreen(dlg, &origin);
        // Both stages are checked: the buffer the window paints into and the picture presented
        // from it. A correct buffer alone wouldn't show that the new area became visible.
        const pt::Image drawn = pt::backBuffer(dlg), shown = pt::presentedImage(dlg);
        for (const pt::Image* img : {&drawn, &shown}) {
            SCOPED_TRACE(img == &drawn ? "drawn" : "shown");
            ASSERT_EQ(img->width, after.right);
            ASSERT_EQ(img->height, after.bottom);
            // The samples lie two pixels in from the edges. With dx at 0 the upper right one falls
            // into the old area, so it also checks that the existing background is kept.
            EXPECT_EQ(img->pixel(after.right - 2, after.bottom - 2) & 0xFFFFFF, kFace) << "below and right of the old area";
            EXPECT_EQ(img->pixel(2, after.bottom - 2) & 0xFFFFFF, kFace) << "below the old area";
            EXPECT_EQ(img->pixel(after.right - 2, 2) & 0xFFFFFF, kFace);
            EXPECT_EQ(img->pixel(lr.left - origin.x + 1, lr.bottom - origin.y - 1) & 0xFFFFFF, kGreen)
                << "the label is still drawn";
        }
        destroyWindow(dlg);
        pump();
    }
    deleteBrushHandle(seen.labelBrush);
}

TEST_F(DialogTest, TypedCharactersReachTheEditThroughItsSubclass)
{
    // A window procedure is a plain function pointer, so the lambda can't capture anything and
    // reaches the old procedure and the counter through statics.
    static WNDPROC s_old = nullptr;
    static int s_chars;
    s_chars = 0; // a static outlives one run of the test (--gtest_repeat)
    DialogTemplate t = sampleDialog();
    t.items[1].style |= ES_NUMBER;
    t.style |= WS_VISIBLE;
    HWND dlg = createDialogIndirectParam(nullptr, t, nullptr, sampleProc, 0);
    ASSERT_NE(dlg, nullptr);
    HWND edit = getDlgItem(dlg, kEdit);
    // The new procedure counts characters and passes everything on. It stands in front of the
    // edit's own filtering, so it sees all five characters, including those the edit then rejects.
    s_old = reinterpret_cast<WNDPROC>(setWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(
        +[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_CHAR)
                ++s_chars;
            return callWindowProc(s_old, h, m, w, l);
        })));
    ASSERT_NE(s_old, nullptr);
    setFocus(edit);
    sendMessage(edit, EM_LIMITTEXT, 3, 0);
    for (const char* key : {"1", "x", "2", "3", "4"})
        pt::keyPress(dlg, static_cast<uint32_t>(key[0] >= 'a' ? key[0] - 32 : key[0]), key);
    pt::flushPresenter();
    MSG m;
    // Ends when all five characters have passed the subclass, or after about a second.
    for (int spin = 0; spin < 200 && s_chars < 5; ++spin) {
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (!isDialogMessage(dlg, &m)) {
                translateMessage(&m);
                dispatchMessage(&m);
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(s_chars, 5);
    char text[16] = {};
    getWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "123"); // no letter, nothing past the limit
    // Only "1", "2" and "3" alter the text. The rejected "x" and the "4" beyond the limit of 3
    // must not send EN_CHANGE.
    EXPECT_EQ(seen.editChanges, 3);
    destroyWindow(dlg);
}

TEST_F(DialogTest, ModelessDialogOfASecondThreadGetsItsMessagesOnThatThread)
{
    std::atomic<HWND> dlg {nullptr};
    std::atomic<uint32_t> ownerThread {0};
    std::thread owner([&] {
        ownerThread = currentThreadId();
        DialogTemplate t = sampleDialog();
        t.style |= WS_VISIBLE;
        HWND d = createDialogIndirectParam(nullptr, t, nullptr, sampleProc, 0);
        // Published only after creation, during which WM_INITDIALOG has already filled seen.thread
        // on this thread. The main thread waits for the handle, so it reads the finished value.
        dlg = d;
        MSG m;
        while (getMessage(&m, nullptr, 0, 0) > 0)
            if (!isDialogMessage(d, &m)) {
                translateMessage(&m);
                dispatchMessage(&m);
            }
        // The thread that created a window has to destroy it, so this happens here after the loop
        // and not in the main thread.
        destroyWindow(d);
    });
    while (!dlg.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(seen.thread, ownerThread.load());
    EXPECT_NE(seen.thread, currentThreadId());
    uint32_t procThread = 0;
    setWindowText(getDlgItem(dlg, kEdit), "sent across");
    EXPECT_EQ(getWindowThreadProcessId(dlg, nullptr), ownerThread.load());
    // sendMessage to a window of another thread returns only when that thread has handled the
    // message, so editText can be read on the next line. Find is used because it takes the
    // snapshot without closing the dialog.
    sendMessage(dlg, WM_COMMAND, makeWParam(kFind, BN_CLICKED), 0);
    EXPECT_EQ(seen.editText, "sent across");
    procThread = seen.thread;
    EXPECT_EQ(procThread, ownerThread.load());
    // Posted to the dialog so that it lands in the owning thread's queue; postQuitMessage would
    // end up in the queue of the calling thread. getMessage then returns 0, the loop ends and join
    // can finish.
    postMessage(dlg, WM_QUIT, 0, 0);
    owner.join();
}

TEST_F(DialogTest, ModalDialogOnItsOwnThreadOverAnOwnerOfAnother)
{
    WNDCLASS wc;
    wc.lpfnWndProc = defWindowProc;
    wc.lpszClassName = "Progress Owner";
    registerClass(wc);
    HWND owner = createWindowEx(0, "Progress Owner", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    std::atomic<INT_PTR> result {0};
    std::atomic<bool> done {false};
    std::thread dialogThread([&] {
        result = dialogBoxIndirectParam(nullptr, sampleDialog(), owner, sampleProc, 0);
        // Set after the result, so whoever sees done also sees the final value. The result alone
        // couldn't serve as a signal, since it starts as 0.
        done = true;
    });
    // the owner's thread keeps reading its queue while it waits, as a
    // program's main loop does
    auto pump = [&](const std::function<bool()>& until) {
        MSG m;
        for (int i = 0; i < 2000 && !until(); ++i) {
            while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                translateMessage(&m);
                dispatchMessage(&m);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // The owner is disabled only once the dialog stands, so the dialog is
    // then found among this process's windows, which come first. Looking
    // earlier can find a "Search" dialog of another test program running
    // at the same time, and cancel that one instead.
    pump([&] { return !isWindowEnabled(owner); });
    ASSERT_FALSE(isWindowEnabled(owner));
    HWND dlg = findWindow(WC_DIALOG, "Search");
    ASSERT_NE(dlg, nullptr);
    uint32_t process = 0;
    getWindowThreadProcessId(dlg, &process);
    ASSERT_EQ(process, static_cast<uint32_t>(getpid()));
    EXPECT_NE(seen.thread, currentThreadId());
    sendMessage(dlg, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
    // The main thread goes on handling messages while the dialog closes, because its thread still
    // has to enable the owner, a window of this one. Only when that thread is finished does join
    // block.
    pump([&] { return done.load(); });
    dialogThread.join();
    EXPECT_EQ(result.load(), IDCANCEL);
    EXPECT_TRUE(isWindowEnabled(owner));
    destroyWindow(owner);
}

TEST_F(DialogTest, MessageBoxesAreAnsweredByTheScriptAndRecorded)
{
    // No is not the default of a Yes/No box, so getting IDNO proves that the script answered.
    pt::ScriptedAnswer no;
    no.result = IDNO;
    pt::installResponder({no});
    EXPECT_EQ(messageBox(nullptr, "Delete this category?", "Categories", MB_YESNO | MB_ICONQUESTION), IDNO);
    auto rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind, pt::RecordedDialog::MessageBox);
    EXPECT_EQ(rec[0].caption, "Categories");
    EXPECT_EQ(rec[0].text, "Delete this category?");
    EXPECT_EQ(rec[0].buttons, (std::vector<int32_t> {IDYES, IDNO}));
    // The recorded type holds buttons and icon together; the mask cuts out the icon part for the
    // comparison.
    EXPECT_EQ(rec[0].type & MB_ICONMASK, MB_ICONQUESTION);
}

TEST_F(DialogTest, WithoutDisplayOrResponderAMessageBoxAnswersItsDefaultAndSaysSo)
{
    struct Case {
        UINT type;
        int32_t answer;
    };
    // The default button is counted from 1: the second of OK and Cancel is Cancel, the third of
    // Yes, No and Cancel is Cancel. In the last case a third button is asked of a box with two,
    // and the last one, No, is taken.
    for (const Case& c : {Case {MB_OK, IDOK}, Case {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
             Case {MB_YESNO, IDYES}, Case {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
             Case {MB_YESNO | MB_DEFBUTTON3, IDNO}}) {
        SCOPED_TRACE(c.type);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(messageBox(nullptr, "Text", nullptr, c.type), c.answer);
        std::string err = ::testing::internal::GetCapturedStderr();
        // No caption was given, so the title "Error" stands in for it. The answer chosen must be
        // named in the output too, as nobody saw the box.
        EXPECT_NE(err.find("\"Error\": Text"), std::string::npos) << err;
        EXPECT_NE(err.find(messageBoxButtonName(c.answer)), std::string::npos) << err;
    }
}

TEST_F(DialogTest, FileDialogsTakeTheScriptedPathWithinTheCallersBuffer)
{
    // The filter is a run of name and pattern pairs separated by null characters and closed by an
    // empty string. The final \0 written here together with the literal's own terminator forms
    // that end.
    const char filter[] = "Books\0*.prc;*.pdb\0All files\0*.*\0";
    auto pairs = parseFileFilter(filter);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>("All files", "*.*")));

    pt::ScriptedAnswer pick;
    pick.path = "/books/My Book.prc";
    pt::ScriptedAnswer cancel;
    cancel.result = IDCANCEL;
    // Used up in this order: the first open, the save, and the second open with the small buffer.
    pt::installResponder({pick, cancel, pick});

    char file[260] = {};
    char title[64] = {};
    OPENFILENAME ofn;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = "/books";
    ASSERT_TRUE(getOpenFileName(&ofn));
    EXPECT_STREQ(file, "/books/My Book.prc");
    EXPECT_STREQ(title, "My Book.prc");
    // Both offsets count from the start of the path. "/books/" has 7 characters, so the name
    // begins at 7; "My Book." adds 8, so the extension begins at 15, just after the dot.
    EXPECT_EQ(ofn.nFileOffset, 7);
    EXPECT_EQ(ofn.nFileExtension, 15);

    EXPECT_FALSE(getSaveFileName(&ofn));
    // A cancelled dialog and a failed one both return false. Only this code tells them apart: 0
    // means the user cancelled.
    EXPECT_EQ(commDlgExtendedError(), 0u);

    // The path has 18 characters and needs 19 bytes with its terminator, so 8 can't hold it. The
    // call must fail with an error code and not shorten the path.
    char small[8] = {};
    ofn.lpstrFile = small;
    ofn.nMaxFile = sizeof small;
    EXPECT_FALSE(getOpenFileName(&ofn));
    EXPECT_EQ(commDlgExtendedError(), FNERR_BUFFERTOOSMALL);

    auto rec = pt::recordedDialogs();
    // The cancelled and the failed dialog are recorded as well. The filter appears in the record
    // with "|" in place of the null characters, so it can be compared as ordinary text.
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0].kind, pt::RecordedDialog::OpenFile);
    EXPECT_EQ(rec[0].folder, "/books");
    EXPECT_EQ(rec[0].text, "Books|*.prc;*.pdb|All files|*.*");
    EXPECT_EQ(rec[1].kind, pt::RecordedDialog::SaveFile);
}

TEST_F(DialogTest, TrayIconWithoutATrayIsARecordOnly)
{
    NOTIFYICONDATA d;
    // No window stands behind this value; here it only forms the icon's identity together with
    // uID.
    d.hWnd = reinterpret_cast<HWND>(0x1234);
    d.uID = 7;
    d.uFlags = NIF_MESSAGE | NIF_TIP;
    d.uCallbackMessage = 1124;
    std::strcpy(d.szTip, "Feeds");
    EXPECT_TRUE(shellNotifyIcon(NIM_ADD, &d));
    // An icon with the same window and id is already there, so a second add is refused and leaves
    // the first in place. Deleting works the same way: it succeeds once and then fails, and null
    // data is refused too.
    EXPECT_FALSE(shellNotifyIcon(NIM_ADD, &d));
    EXPECT_TRUE(trayIconExists(d.hWnd, 7));
    EXPECT_TRUE(shellNotifyIcon(NIM_MODIFY, &d));
    EXPECT_TRUE(shellNotifyIcon(NIM_DELETE, &d));
    EXPECT_FALSE(shellNotifyIcon(NIM_DELETE, &d));
    EXPECT_FALSE(shellNotifyIcon(NIM_ADD, nullptr));
}

} // namespace
