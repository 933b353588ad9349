// The String and Storage wrappers driven through a real dialog and the test
// responder: texts in and out (converted to the ANSI page), check boxes,
// combo and list boxes, the item rectangle rule, message boxes, fonts, the
// reported version and the file dialog with its folder.
#include "foundation/ui/DialogHelpers.h"

#include "support/StringSupport.h"

#include "platform/DialogTesting.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace foundation;
namespace p = platform;
namespace pt = platform::testing;

namespace {

// Drives the dialog wrappers, where they need controls, through one small dialog that uses these
// ids. A test puts its filling and reading steps into g_init and g_ok, installs scripted answers
// and calls run; helperProc runs both steps while the dialog is open, and the test then checks the
// captured results and the recorded dialogs. The responder has to be installed before the modal
// call, which returns only when the dialog has ended. The rectangle test creates a modeless dialog
// and needs no script.
constexpr int32_t kEdit = 1004, kCombo = 1019, kList = 1057, kCheck = 1013;

// The drop-down list style limits the combo box to its own items, and the multiple-selection style
// lets a script pick two list rows at once.
p::DialogTemplate helperDialog()
{
    p::DialogTemplate t;
    t.id = 112;
    t.caption = "Bookmark";
    t.cx = 180;
    t.cy = 100;
    t.items = {
        p::dialogItem(p::ControlKind::Edit, kEdit, "", 10, 10, 100, 12, p::WS_TABSTOP),
        p::dialogItem(p::ControlKind::ComboBox, kCombo, "", 10, 26, 100, 60, p::WS_TABSTOP | p::CBS_DROPDOWNLIST),
        p::dialogItem(p::ControlKind::ListBox, kList, "", 10, 42, 100, 40, p::WS_TABSTOP | p::LBS_MULTIPLESEL),
        p::dialogItem(p::ControlKind::Button, kCheck, "", 120, 10, 50, 12, p::WS_TABSTOP | p::BS_AUTOCHECKBOX),
        p::dialogItem(p::ControlKind::Button, p::IDOK, "", 120, 80, 50, 14, p::WS_TABSTOP | p::BS_DEFPUSHBUTTON),
    };
    return t;
}

// The dialog procedure runs the test's two halves: what to put in at
// WM_INITDIALOG and what to read back at OK.
std::function<void(p::HWND)> g_init, g_ok;

// Returning 1 marks a message as handled; 0 leaves it to the dialog's default handling.
p::INT_PTR helperProc(p::HWND dlg, p::UINT message, p::WPARAM wParam, p::LPARAM)
{
    if (message == p::WM_INITDIALOG) {
        if (g_init)
            g_init(dlg);
        return 1;
    }
    if (message == p::WM_COMMAND && p::loWord(wParam) == p::IDOK) {
        // The reading step runs before endDialog, while the controls still hold their contents.
        if (g_ok)
            g_ok(dlg);
        p::endDialog(dlg, p::IDOK);
        return 1;
    }
    return 0;
}

class DialogHelpers : public ::testing::Test {
protected:
    // The two globals hold lambdas that capture a test's locals by reference. Left in place, they
    // would touch dead variables when the next dialog opens; once null, helperProc skips them.
    void TearDown() override
    {
        pt::removeResponder();
        g_init = nullptr;
        g_ok = nullptr;
    }
    p::INT_PTR run() { return p::dialogBoxIndirectParam(nullptr, helperDialog(), nullptr, helperProc, 0); }
};

TEST_F(DialogHelpers, TextsGoInAsAnsiAndComeBackAsAnsiStrings)
{
    String given = stringtest::wide(u"Caf\u00e9 note");
    String typed, emptyText, comboText, noCombo;
    Storage<int32_t> picked;
    picked.append(99); // not emptied by getListSelection
    bool checkedAtOk = false;
    int32_t comboAtOk = -2;
    g_init = [&](p::HWND dlg) {
        setDlgItemText(dlg, kEdit, given);
        getComboSelectedText(dlg, kCombo, noCombo); // no selection yet
        for (const char* s : {"from the start", "backward", "forward"}) {
            String item = stringtest::narrow(s);
            addComboString(dlg, kCombo, item);
        }
        for (const char* s : {"one", "two", "three", "four"}) {
            String item = stringtest::narrow(s);
            addListString(dlg, kList, item);
        }
        deleteListString(dlg, kList, -1); // nothing
        // Removes the last item, leaving rows 0 to 2 for the script to pick from.
        deleteListString(dlg, kList, 3);
        setComboSelection(dlg, kCombo, 1);
        checkDlgButton(dlg, kCheck, true);
    };
    g_ok = [&](p::HWND dlg) {
        getDlgItemText(dlg, kEdit, typed);
        getComboSelectedText(dlg, kCombo, comboText);
        comboAtOk = getComboSelection(dlg, kCombo);
        getListSelection(dlg, kList, picked);
        checkedAtOk = isDlgButtonChecked(dlg, kCheck);
        String nothing;
        setDlgItemText(dlg, kCheck, nothing);
        getDlgItemText(dlg, kCheck, emptyText);
    };
    pt::ScriptedAnswer a;
    // Selects rows 0 and 2 and clears the box that was checked at the start. picked therefore ends
    // as 99, 0, 2 and checkedAtOk as false.
    a.inputs = {{kList, pt::ControlInput::Select, "", 0, true}, {kList, pt::ControlInput::Select, "", 2, true},
        {kCheck, pt::ControlInput::Check, "", -1, false}};
    a.result = p::IDOK;
    pt::installResponder({a});
    ASSERT_EQ(run(), p::IDOK);

    // The wrapper converts the caller's own string, so given no longer holds UTF-16 after the
    // call.
    EXPECT_EQ(given.kind(), KIND_SINGLE_BYTE); // converted in place
    EXPECT_EQ(given.codePage(), 1252);
    EXPECT_EQ(stringtest::text(typed), "Caf\xE9 note");
    EXPECT_EQ(typed.codePage(), 1252);
    EXPECT_TRUE(noCombo.isEmpty());
    EXPECT_EQ(stringtest::text(comboText), "backward");
    EXPECT_EQ(comboAtOk, 1);
    ASSERT_EQ(picked.count(), 3u);
    EXPECT_EQ(*picked.get(0), 99);
    EXPECT_EQ(*picked.get(1), 0);
    EXPECT_EQ(*picked.get(2), 2);
    EXPECT_FALSE(checkedAtOk);
    EXPECT_TRUE(emptyText.isEmpty());

    auto rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 1u);
    auto edit = std::find_if(rec[0].controls.begin(), rec[0].controls.end(), [](auto& c) { return c.id == kEdit; });
    ASSERT_NE(edit, rec[0].controls.end());
    EXPECT_EQ(edit->text, "Caf\xE9 note");
}

TEST_F(DialogHelpers, ItemRectangleCountsFromTheDialogsLeftAndItsBottomLessTheClientHeight)
{
    p::DialogTemplate t = helperDialog();
    // A child counts as visible only while its parent is, so without this style the check after
    // showing the list again would fail.
    t.style |= p::WS_VISIBLE;
    p::HWND dlg = p::createDialogIndirectParam(nullptr, t, nullptr, helperProc, 0);
    ASSERT_NE(dlg, nullptr);
    p::RECT item, win, client;
    p::getWindowRect(p::getDlgItem(dlg, kList), &item);
    p::getWindowRect(dlg, &win);
    p::getClientRect(dlg, &client);
    p::RECT r = getDlgItemRect(dlg, kList);
    EXPECT_EQ(r.left, item.left - win.left);
    EXPECT_EQ(r.right, item.right - win.left);
    // client.bottom is the client height, so the bracket gives the screen line from which the top
    // is counted. With a window bottom of 300, a client height of 170 and an item top of 150,
    // r.top is 150 - 130 = 20.
    EXPECT_EQ(r.top, item.top - (win.bottom - client.bottom));
    EXPECT_EQ(r.bottom - r.top, item.bottom - item.top);

    showDlgItem(dlg, kList, false);
    EXPECT_FALSE(p::isWindowVisible(p::getDlgItem(dlg, kList)));
    showDlgItem(dlg, kList, true);
    EXPECT_TRUE(p::isWindowVisible(p::getDlgItem(dlg, kList)));

    // the stock brush fills the window's size and the surface keeps its own brush
    auto bitmap = p::Bitmap::createCompatible(win.right - win.left + 4, win.bottom - win.top + 4);
    auto dc = p::Surface::createCompatible();
    dc->selectBitmap(bitmap);
    p::Brush mine = p::createSolidBrush(p::rgb(1, 2, 3));
    dc->selectBrush(mine);
    fillWithStockBrush(dlg, *dc, p::WHITE_BRUSH);
    EXPECT_EQ(dc->brush(), mine);
    EXPECT_EQ(dc->getPixel(0, 0), p::rgb(255, 255, 255));
    EXPECT_EQ(dc->getPixel(win.right - win.left - 1, win.bottom - win.top - 1), p::rgb(255, 255, 255));
    // This pixel lies in the 4 spare columns to the right of the window's width, so it shows that
    // the fill stops there.
    EXPECT_NE(dc->getPixel(win.right - win.left, 0), p::rgb(255, 255, 255));
    p::destroyWindow(dlg);
}

TEST_F(DialogHelpers, MessageBoxConvertsBothTextsAndAnswersTheScript)
{
    pt::ScriptedAnswer yes;
    yes.result = p::IDYES;
    pt::installResponder({yes});
    String caption = stringtest::wide(u"Cat\u00e9gories");
    String text = stringtest::narrow("Delete?");
    EXPECT_EQ(messageBox(nullptr, caption, text, p::MB_YESNO), p::IDYES);
    auto rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].caption, "Cat\xE9gories");
    EXPECT_EQ(rec[0].text, "Delete?");
    EXPECT_EQ(caption.kind(), KIND_SINGLE_BYTE);
}

TEST_F(DialogHelpers, FontsFamiliesAndVersion)
{
    String face = stringtest::narrow("Arial");
    // After the height come the bold, underline and italic flags, in that order.
    FontHandle bold = createFont(face, 20, 1, 0, 1);
    ASSERT_TRUE(bold);
    EXPECT_STREQ(bold->description().faceName, "Arial");
    EXPECT_EQ(bold->description().weight, p::FW_BOLD);
    EXPECT_TRUE(bold->description().italic);
    EXPECT_FALSE(bold->description().underline);
    EXPECT_EQ(bold->description().height, 20);
    // only the value 1 counts as a set flag
    FontHandle plain = createFont(face, -12, 2, 1, 0);
    EXPECT_EQ(plain->description().weight, p::FW_NORMAL);
    EXPECT_TRUE(plain->description().underline);
    String longFace = stringtest::narrow(std::string(40, 'x'));
    // A face name has 32 places including the closing zero, so 40 characters are cut to 31.
    EXPECT_EQ(std::string(createFont(longFace, 10, 0, 0, 0)->description().faceName).size(), 31u);

    Storage<String> families;
    String stale = stringtest::narrow("stale");
    // Unlike getListSelection, listFontFamilies empties the list first, so this entry must be gone
    // afterwards.
    families.append(stale);
    listFontFamilies(families, nullptr);
    bool liberation = false;
    for (uint32_t i = 0; i < families.count(); ++i) {
        EXPECT_NE(stringtest::text(*families.get(i)), "stale");
        liberation = liberation || stringtest::text(*families.get(i)) == "Liberation Sans";
    }
    EXPECT_TRUE(liberation);

    int32_t major = 0, minor = 0;
    getOsVersion(major, minor);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 1);
}

TEST_F(DialogHelpers, ChooseFileGivesThePathAndMovesTheFolder)
{
    // No result is set here; the path alone makes the dialog count as confirmed.
    pt::ScriptedAnswer pick;
    pick.path = "/home/reader/My eBooks/Title [2].prc";
    pt::ScriptedAnswer cancel;
    cancel.result = p::IDCANCEL;
    pt::installResponder({pick, cancel});
    static const char pairs[] = "Books\0*.PRC;*.PDB\0All\0*.*\0";
    String filter;
    // Zero characters separate the pairs, so the length is passed and not measured. sizeof less 1
    // leaves out the literal's own terminator but keeps the zero written at its end. The record
    // shows the separators as bars.
    filter.assign(pairs, sizeof pairs - 1, 1252);
    String path, folder = stringtest::narrow("/home/reader");
    ASSERT_TRUE(chooseFile(nullptr, nullptr, filter, path, true, &folder));
    EXPECT_EQ(stringtest::text(path), "/home/reader/My eBooks/Title [2].prc");
    // The folder string works both ways: it supplies the starting folder and receives the folder
    // of the chosen file.
    EXPECT_EQ(stringtest::text(folder), "/home/reader/My eBooks");
    String untouched = stringtest::narrow("keep");
    // The fifth argument chooses between opening and saving, so false leads to the SaveFile record
    // below. The second scripted answer cancels, which leaves the path string as it was, and a
    // null folder is accepted.
    EXPECT_FALSE(chooseFile(nullptr, nullptr, filter, untouched, false, nullptr));
    EXPECT_EQ(stringtest::text(untouched), "keep");

    auto rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].kind, pt::RecordedDialog::OpenFile);
    EXPECT_EQ(rec[0].folder, "/home/reader");
    EXPECT_EQ(rec[0].text, "Books|*.PRC;*.PDB|All|*.*");
    EXPECT_EQ(rec[1].kind, pt::RecordedDialog::SaveFile);
}

} // namespace
