// Private machinery shared by the controls: the state kept per control
// window, notifications to the parent, the colour question (WM_CTLCOLOR*),
// text copies with the Windows buffer rules, and the look handed to Qt.
#pragma once

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Surface.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::controls {

// Row geometry of tree and list views, shared by their hit tests and the
// Qt widgets that draw them.
inline constexpr int32_t kTreeRow = 16;
inline constexpr int32_t kTreeIndent = 19;
inline constexpr int32_t kListRow = 17;
inline constexpr int32_t kListHeader = 20;

// The face colour of dialogs and of controls whose parent answers no brush.
inline constexpr ColorRef kFaceColor = 0x00C8D0D4; // 212, 208, 200

// The font a control was given (WM_SETFONT), copied at that moment so
// that drawing never reads a font object the program has let go.
struct ControlFont {
    bool given = false;
    std::string family; // UTF-8, the face actually used
    int32_t pixelHeight = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct ControlBase {
    virtual ~ControlBase() = default;
    HWND hwnd = nullptr;
    uintptr_t font = 0; // WM_SETFONT, answered by WM_GETFONT
    ControlFont look;
};

ControlFont fontOf(const Font* font);

// The state object of a control window; made at WM_NCCREATE, dropped at
// WM_NCDESTROY. Only the owner thread touches what it holds.
void attachState(HWND hwnd, std::shared_ptr<ControlBase> state);
void detachState(HWND hwnd);
std::shared_ptr<ControlBase> stateOf(HWND hwnd);
template <class T>
std::shared_ptr<T> stateAs(HWND hwnd)
{
    return std::dynamic_pointer_cast<T>(stateOf(hwnd));
}

// Procedure skeleton: creates T at WM_NCCREATE, drops it at WM_NCDESTROY,
// and hands every other message to handle(state, ...).
template <class T, LRESULT (*Handle)(T&, HWND, UINT, WPARAM, LPARAM)>
LRESULT controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto st = std::make_shared<T>();
        st->hwnd = hwnd;
        attachState(hwnd, st);
    }
    auto st = stateAs<T>(hwnd);
    if (message == WM_NCDESTROY) {
        detachState(hwnd);
        return defWindowProc(hwnd, message, wParam, lParam);
    }
    if (!st)
        return defWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_SETFONT) {
        st->font = wParam;
        st->look = fontOf(reinterpret_cast<const Font*>(wParam));
        if (lParam)
            invalidateRect(hwnd, nullptr, true);
        return 0;
    }
    if (message == WM_GETFONT)
        return static_cast<LRESULT>(st->font);
    return Handle(*st, hwnd, message, wParam, lParam);
}

uint32_t styleOf(HWND hwnd);
// Whether hwnd's class is the named one (without regard to case).
bool classIs(HWND hwnd, const char* className);
std::vector<HWND> childrenOf(HWND parent);
// WM_COMMAND (id, code) to the parent, lParam the control.
void notifyCommand(HWND hwnd, int32_t code);
// WM_NOTIFY to the parent with hdr filled in (from, id, code).
LRESULT notifyParent(HWND hwnd, NMHDR* hdr, int32_t code);

// The window text as kept by the default procedure (1252).
std::string windowText(HWND hwnd);
void storeWindowText(HWND hwnd, const std::string& text);
// Copies text into a caller's buffer of size bytes as WM_GETTEXT does:
// at most size - 1 bytes and a NUL; answers the bytes copied.
LRESULT copyOut(const std::string& text, char* buffer, size_t size);
// Copies a whole item text with its NUL (LB_GETTEXT, CB_GETLBTEXT: the
// caller sized the buffer with the *TEXTLEN message).
LRESULT copyItem(const std::string& text, char* buffer);
// A 1252 text given by a caller; null gives "".
std::string textArg(LPARAM lParam);
// Text up to a NUL, reading at most max bytes (fixed-size fields).
std::string boundedText(const char* text, size_t max);

// Items of list-like controls with their data words.
struct Item {
    std::string text;
    uintptr_t data = 0;
    bool selected = false;
};
// Index for an insertion at index (-1: the end); -1 when out of range.
int32_t insertPosition(const std::vector<Item>& items, intptr_t index);
// First item from start + 1 (wrapping) whose text starts with (prefix) or
// equals (exact) text, without regard to case; -1 when none.
int32_t findItem(const std::vector<Item>& items, intptr_t start, const std::string& text, bool exact);
// Sorted insertion place, without regard to case.
int32_t sortedPosition(const std::vector<Item>& items, const std::string& text);

// What a control looks like, for the Qt renderer.
struct ControlLook {
    enum Kind {
        Label, Picture, PushButton, CheckBox, RadioButton, GroupBox, LineEdit, TextEdit, ComboBox,
        ListBox, Progress, StatusBar, Tree, ListView, Tabs, Toolbar,
    };
    Kind kind = Label;
    ControlFont font;
    std::string text;      // 1252
    bool enabled = true;
    bool focused = false;
    bool pressed = false;
    bool isDefault = false;
    int check = 0;
    int align = 0;         // 0 left, 1 centre, 2 right
    std::vector<std::string> items;
    std::vector<bool> selected;
    std::vector<int> depth;      // tree: indentation level of each row
    bool linesAtRoot = false;    // tree: root items indented too
    // tree: state image index (0 none); without stateImageList 1 shows an
    // unchecked box, 2 and above a checked one
    std::vector<int> checks;
    void* stateImageList = nullptr; // tree: an HIMAGELIST
    std::vector<std::vector<std::string>> rows; // list view cells
    std::vector<int> rowImages;  // list and tree views: each row's image in imageList (-1: none)
    void* imageList = nullptr;   // list and tree views: an HIMAGELIST
    std::vector<std::string> columns;
    std::vector<int> widths;     // list view columns; status bar right edges
    int current = -1;
    int top = 0;
    int low = 0, high = 100, pos = 0;
    bool hasBackground = false;
    Brush background;
    Bitmap* picture = nullptr;
    // toolbar: the image strip's cell width, the buttons' height, each
    // button's image (-1: none), enabled and down states; a button's label
    // (items) goes below its image
    int imageWidth = 0;
    int buttonHeight = 0;
    std::vector<int> images;
    std::vector<bool> itemEnabled;
    std::vector<bool> itemDown;
};

// Paints the control in a paint bracket: the parent is asked for its brush
// with colorMessage (0: none), then Qt draws the look in the control's font.
void paintControl(HWND hwnd, ControlLook look, UINT colorMessage);

// The character position under a point of a single-line edit drawn with
// look (as Qt lays it out); -1 when Qt is not there.
int32_t editPositionAt(HWND hwnd, ControlLook look, POINT point);

// The rectangles of a tab strip's tabs as Qt lays them out; empty when Qt
// is not there.
std::vector<RECT> tabRects(HWND hwnd, ControlLook look);

// Default painting for WM_PAINT / WM_ERASEBKGND shared by the procedures.
LRESULT commonMessages(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The class procedures, registered by initCommonControls.
LRESULT staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT progressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT rebarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT statusBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT treeViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT tabControlProc(HWND, UINT, WPARAM, LPARAM);
LRESULT toolbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT toolTipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT htmlViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT dialogClassProc(HWND, UINT, WPARAM, LPARAM);

} // namespace platform::controls
