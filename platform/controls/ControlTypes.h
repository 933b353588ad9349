// Message numbers, styles, notification codes and records of the controls,
// dialogs, message boxes, file dialogs and the tray icon. The numbers keep
// their Windows values: they are written in the programs' dialog tables and
// some cross processes as plain messages.
#pragma once

#include "platform/WindowTypes.h"

#include <cstdint>

namespace platform {

// Forward declarations are enough here because this header uses these types through pointers at
// most, which keeps the drawing headers out of it.
class Surface;
class Bitmap;
struct Brush;

// A brush as a window procedure answers it to WM_CTLCOLOR*: a handle from
// getStockBrush or createBrushHandle (platform/controls/Controls.h).
struct BrushHandleTag;
using HBRUSH = BrushHandleTag*;
// Pictures of static controls and bitmap buttons: the caller keeps the
// bitmap alive while the control shows it.
using HBITMAP = Bitmap*;
using HDC = Surface*;
// An opaque tag: code holding an HTREEITEM passes it back to the tree and does not look inside.
// Some values are markers and not items at all, see TVI_ROOT and its neighbours.
struct TreeItemTag;
using HTREEITEM = TreeItemTag*;

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// A nonzero low word of lParam means that wParam is the window to focus; otherwise wParam gives
// the direction, zero for the next control.
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_DRAWITEM = 0x002B;
// wParam is the font, which controlProc reads as a const Font pointer; a nonzero lParam asks for
// an immediate invalidation.
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
// lParam points to a record that begins with an NMHDR, so it has meaning only inside the sending
// process.
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_INITDIALOG = 0x0110;
// The colour questions run without a gap from 0x0132 to 0x0138. Each is answered with an HBRUSH,
// and a null answer means the parent offers none.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// Numbers from WM_USER up belong to the window class that receives them. WM_USER + 1 is
// DM_SETDEFID to a dialog, PBM_SETRANGE to a progress bar, SB_SETTEXT to a status bar and
// TB_ENABLEBUTTON to a toolbar, so check the class before sending one.
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
// Stands in the high word of the DM_GETDEFID answer with the button id in the low word: id 1 gives
// 0x534B0001. An answer of 0 therefore means that there is no default button.
inline constexpr UINT DC_HASDEFID = 0x534B;

// Child-window styles that share bits with the frame styles.
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
// Begins a group; arrow keys move among the controls up to the next one with this style. On a
// top-level window the same bit is WS_MINIMIZEBOX, and that of WS_TABSTOP is WS_MAXIMIZEBOX, so
// test them on child windows only.
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
// Extended styles live in a word of their own. WS_EX_CLIENTEDGE and DS_SETFOREGROUND are both
// 0x0200 and do not clash.
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;

// Dialog styles.
inline constexpr uint32_t DS_3DLOOK = 0x0004;
// With this bit a dialog template carries a font size and face name after its title. A reader that
// misses the bit would take those bytes for the first control.
inline constexpr uint32_t DS_SETFONT = 0x0040;
inline constexpr uint32_t DS_MODALFRAME = 0x0080;
inline constexpr uint32_t DS_SETFOREGROUND = 0x0200;
// Marks a dialog that serves as a child of another, so that keyboard navigation passes through its
// controls as part of the outer one.
inline constexpr uint32_t DS_CONTROL = 0x0400;
inline constexpr uint32_t DS_CENTER = 0x0800;

// Slots of a dialog window (getWindowLongPtr with these offsets).
inline constexpr int32_t DWLP_MSGRESULT = 0;
// The slots are byte offsets of 8 bytes each, room for a 64-bit pointer.
inline constexpr int32_t DWLP_DLGPROC = 8;
inline constexpr int32_t DWLP_USER = 16;
inline constexpr int32_t DWL_USER = 16;
// Three slots of 8 bytes. The dialog class is registered with this many extra bytes, so a further
// slot needs a larger value here.
inline constexpr int32_t DLGWINDOWEXTRA = 24;

// WM_GETDLGCODE answers.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
// The answers are bits and may be combined. With this one the Tab key goes to the control instead
// of moving the focus.
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
// Says that the control understands EM_SETSEL, which lets the dialog select its whole text when
// Tab reaches it.
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
// This and the next value tell the dialog which push button now shows the default frame and which
// could take it, so the frame can follow the focus.
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// Dialog and message-box results.
inline constexpr int32_t IDOK = 1;
// A dialog also receives this id in WM_COMMAND when Escape is pressed, even if it has no such
// button.
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDABORT = 3;
inline constexpr int32_t IDRETRY = 4;
inline constexpr int32_t IDIGNORE = 5;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

// Message-box types.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
// The low four bits hold a number, not flags: MB_YESNOCANCEL is 3 yet is no mix of types 1 and 2.
// Mask first, then compare. 0x0124 splits into type 4 (MB_YESNO), icon 0x20 (MB_ICONQUESTION) and
// default 0x0100 (MB_DEFBUTTON2).
inline constexpr UINT MB_TYPEMASK = 0x000F;
inline constexpr UINT MB_ICONERROR = 0x0010;
// Several icon names share a value, so a switch can list just one name of each set.
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONWARNING = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONMASK = 0x00F0;
inline constexpr UINT MB_DEFBUTTON1 = 0x0000;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_DEFBUTTON3 = 0x0200;
inline constexpr UINT MB_DEFMASK = 0x0F00;
// Zero, so it cannot be tested with a bitwise and; it holds when neither of the two other modal
// bits is set.
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// Notification records (WM_NOTIFY lParam).
struct NMHDR {
    // notifyParent fills these three fields, so a control sets only what its own record adds after
    // them.
    HWND hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    int32_t code = 0;
};

// WM_NOTIFY codes are negative and lie in separate ranges per control, for instance -101 for the
// list view and -401 for the tree. A parent can switch on the code alone; code in NMHDR is signed
// to match.
inline constexpr int32_t NM_CLICK = -2;
inline constexpr int32_t NM_DBLCLK = -3;
inline constexpr int32_t NM_RETURN = -4;
inline constexpr int32_t NM_RCLICK = -5;
inline constexpr int32_t NM_RDBLCLK = -6;
inline constexpr int32_t NM_SETFOCUS = -7;
inline constexpr int32_t NM_KILLFOCUS = -8;

// Owner-drawn controls (WM_DRAWITEM lParam); hDC draws on the control.
struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    // Takes ODA_ bits for the reason of the drawing, while itemState takes ODS_ bits for the look
    // to be drawn. They overlap in value: 4 is ODA_FOCUS in one and ODS_DISABLED in the other.
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    // In the coordinates of hDC.
    RECT rcItem;
    uintptr_t itemData = 0;
};
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODA_DRAWENTIRE = 1;
inline constexpr UINT ODA_SELECT = 2;
inline constexpr UINT ODA_FOCUS = 4;
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_FOCUS = 0x0010;

// STATIC.
inline constexpr uint32_t SS_LEFT = 0x0000;
inline constexpr uint32_t SS_CENTER = 0x0001;
inline constexpr uint32_t SS_RIGHT = 0x0002;
inline constexpr uint32_t SS_ICON = 0x0003;
inline constexpr uint32_t SS_BLACKRECT = 0x0004;
inline constexpr uint32_t SS_BITMAP = 0x000E;
// The bits below this mask form one number. SS_BITMAP (0x0E) contains the bits of SS_RIGHT (0x02),
// so compare the masked value for equality. SS_NOTIFY and SS_CENTERIMAGE lie above the mask and
// are true flags.
inline constexpr uint32_t SS_TYPEMASK = 0x001F;
inline constexpr uint32_t SS_NOTIFY = 0x0100;
inline constexpr uint32_t SS_CENTERIMAGE = 0x0200;
// wParam is the image kind, IMAGE_BITMAP or IMAGE_ICON, and lParam the image. The answer is the
// image shown before, which still belongs to the caller.
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;
inline constexpr UINT STN_CLICKED = 0;
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;

// BUTTON.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr uint32_t BS_CHECKBOX = 0x0002;
// The AUTO kinds change their own check on a click; the plain kinds leave that to the parent,
// which answers BN_CLICKED with BM_SETCHECK.
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr uint32_t BS_RADIOBUTTON = 0x0004;
inline constexpr uint32_t BS_3STATE = 0x0005;
inline constexpr uint32_t BS_AUTO3STATE = 0x0006;
inline constexpr uint32_t BS_GROUPBOX = 0x0007;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x0009;
inline constexpr uint32_t BS_OWNERDRAW = 0x000B;
// Button kinds are numbers as well: WS_TABSTOP with BS_AUTORADIOBUTTON is 0x00010009, and the mask
// leaves 9. Testing for BS_DEFPUSHBUTTON by its bit would match that radio button too.
inline constexpr uint32_t BS_TYPEMASK = 0x000F;
inline constexpr uint32_t BS_ICON = 0x0040;
inline constexpr uint32_t BS_BITMAP = 0x0080;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
// Answers more than BM_GETCHECK: the check in the low two bits plus BST_PUSHED and BST_FOCUS. A
// checked button with the focus gives 9 here and 1 there.
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BM_GETIMAGE = 0x00F6;
inline constexpr UINT BM_SETIMAGE = 0x00F7;
inline constexpr UINT BST_UNCHECKED = 0x0000;
inline constexpr UINT BST_CHECKED = 0x0001;
inline constexpr UINT BST_INDETERMINATE = 0x0002;
inline constexpr UINT BST_PUSHED = 0x0004;
inline constexpr UINT BST_FOCUS = 0x0008;
// A menu command also has 0 in the high word of WM_COMMAND; the lParam, null for a menu, tells
// them apart.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT BN_DOUBLECLICKED = 5;

// EDIT.
inline constexpr uint32_t ES_LEFT = 0x0000;
inline constexpr uint32_t ES_CENTER = 0x0001;
inline constexpr uint32_t ES_RIGHT = 0x0002;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_UPPERCASE = 0x0008;
inline constexpr uint32_t ES_LOWERCASE = 0x0010;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_NOHIDESEL = 0x0100;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t ES_NUMBER = 0x2000;
inline constexpr UINT EM_GETSEL = 0x00B0;
// A start of 0 with an end of -1 selects the whole text, and a start of -1 removes the selection.
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
// A line number of -1 stands for the line with the caret.
inline constexpr UINT EM_LINEINDEX = 0x00BB;
inline constexpr UINT EM_LINELENGTH = 0x00C1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
// The same message as EM_LIMITTEXT under a second name, so a switch can have a case for just one
// of them.
inline constexpr UINT EM_SETLIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
// Comes before the changed text is drawn, EN_CHANGE after it. Both arrive as the high word of
// WM_COMMAND.
inline constexpr UINT EN_UPDATE = 0x0400;
inline constexpr UINT EN_MAXTEXT = 0x0501;

// COMBOBOX.
inline constexpr uint32_t CBS_SIMPLE = 0x0001;
inline constexpr uint32_t CBS_DROPDOWN = 0x0002;
// Equals CBS_SIMPLE and CBS_DROPDOWN together, so a test of one bit also matches this kind.
// Compare the low two bits as a number.
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr uint32_t CBS_SORT = 0x0100;
inline constexpr uint32_t CBS_HASSTRINGS = 0x0200;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
// wParam is the item before the first one tested, or -1 to search from the top, as in the start
// argument of findItem. The text need only begin an item; CB_FINDSTRINGEXACT wants it whole.
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
// Also what CB_GETCURSEL answers without a selection. A data word of -1 cannot be told from this
// error in a CB_GETITEMDATA answer.
inline constexpr int32_t CB_ERR = -1;
inline constexpr int32_t CB_ERRSPACE = -2;
inline constexpr int32_t CBN_SELCHANGE = 1;
inline constexpr int32_t CBN_DBLCLK = 2;
inline constexpr int32_t CBN_SETFOCUS = 3;
inline constexpr int32_t CBN_KILLFOCUS = 4;
inline constexpr int32_t CBN_DROPDOWN = 7;
inline constexpr int32_t CBN_CLOSEUP = 8;

// LISTBOX.
inline constexpr uint32_t LBS_NOTIFY = 0x0001;
inline constexpr uint32_t LBS_SORT = 0x0002;
// With this style or LBS_EXTENDEDSEL several items can be selected: LB_SETSEL and LB_GETSELITEMS
// are meant for those lists, LB_SETCURSEL for lists with a single selection.
inline constexpr uint32_t LBS_MULTIPLESEL = 0x0008;
inline constexpr uint32_t LBS_HASSTRINGS = 0x0040;
inline constexpr uint32_t LBS_EXTENDEDSEL = 0x0800;
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETSEL = 0x0185;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETSEL = 0x0187;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETSELCOUNT = 0x0190;
inline constexpr UINT LB_GETSELITEMS = 0x0191;
inline constexpr UINT LB_SETTOPINDEX = 0x0197;
inline constexpr UINT LB_GETITEMRECT = 0x0198;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_GETCARETINDEX = 0x019F;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr int32_t LB_ERR = -1;
inline constexpr int32_t LB_ERRSPACE = -2;
inline constexpr int32_t LBN_SELCHANGE = 1;
inline constexpr int32_t LBN_DBLCLK = 2;

// Progress bar.
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
// Takes the two limits as full 32-bit values in wParam and lParam. PBM_SETRANGE packs both into
// lParam as 16-bit words, so an upper limit of 100000 needs this one.
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
// A nonzero wParam asks for the lower limit as the answer and zero for the upper; a PBRANGE in
// lParam receives both.
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
inline constexpr UINT PBS_SMOOTH = 0x01;
struct PBRANGE {
    int32_t iLow = 0;
    int32_t iHigh = 0;
};

// Status bar.
inline constexpr UINT SB_SETTEXT = WM_USER + 1;
inline constexpr UINT SB_GETTEXT = WM_USER + 2;
inline constexpr UINT SB_GETTEXTLENGTH = WM_USER + 3;
// lParam is an array of wParam right edges, not widths. Edges 100, 250, -1 make parts from 0 to
// 100, from 100 to 250, and from there to the end of the bar.
inline constexpr UINT SB_SETPARTS = WM_USER + 4;
inline constexpr UINT SB_GETPARTS = WM_USER + 6;
inline constexpr UINT SB_SETMINHEIGHT = WM_USER + 8;
inline constexpr UINT SB_SIMPLE = WM_USER + 9;
inline constexpr UINT SB_GETRECT = WM_USER + 10;
inline constexpr UINT SB_SETBKCOLOR = 0x2001;
// The SBT_ bits are joined with the part number in the wParam of SB_SETTEXT: part 2 without
// borders is 0x0102. The part number must be masked out before it is used as an index.
inline constexpr UINT SBT_NOBORDERS = 0x0100;
inline constexpr UINT SBT_OWNERDRAW = 0x1000;

// Tree view.
inline constexpr uint32_t TVS_HASBUTTONS = 0x0001;
inline constexpr uint32_t TVS_HASLINES = 0x0002;
inline constexpr uint32_t TVS_LINESATROOT = 0x0004;
inline constexpr uint32_t TVS_SHOWSELALWAYS = 0x0020;
inline constexpr uint32_t TVS_CHECKBOXES = 0x0100;
inline constexpr uint32_t TVS_SINGLEEXPAND = 0x0400;
inline constexpr UINT TVM_INSERTITEM = 0x1100;
inline constexpr UINT TVM_DELETEITEM = 0x1101;
inline constexpr UINT TVM_EXPAND = 0x1102;
// By the Windows convention the RECT that receives the answer holds the item handle on entry. Read
// the handle before writing the rectangle, or it is lost.
inline constexpr UINT TVM_GETITEMRECT = 0x1104;
inline constexpr UINT TVM_GETCOUNT = 0x1105;
inline constexpr UINT TVM_GETIMAGELIST = 0x1108;
inline constexpr UINT TVM_SETIMAGELIST = 0x1109;
inline constexpr UINT TVM_GETNEXTITEM = 0x110A;
inline constexpr UINT TVM_SELECTITEM = 0x110B;
inline constexpr UINT TVM_GETITEM = 0x110C;
inline constexpr UINT TVM_SETITEM = 0x110D;
inline constexpr UINT TVM_HITTEST = 0x1111;
inline constexpr UINT TVM_ENSUREVISIBLE = 0x1114;
inline constexpr UINT TVM_GETITEMHEIGHT = 0x111C;
inline constexpr UINT TVM_GETITEMSTATE = 0x1127;
inline constexpr UINT TVGN_ROOT = 0;
inline constexpr UINT TVGN_NEXT = 1;
inline constexpr UINT TVGN_PREVIOUS = 2;
inline constexpr UINT TVGN_PARENT = 3;
inline constexpr UINT TVGN_CHILD = 4;
inline constexpr UINT TVGN_FIRSTVISIBLE = 5;
// The selected item. TVM_GETNEXTITEM asks for it with this value and TVM_SELECTITEM sets it.
inline constexpr UINT TVGN_CARET = 9;
inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_IMAGE = 0x0002;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr UINT TVIF_CHILDREN = 0x0040;
inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
// Bits 12 to 15 hold a number, the state image: a state of 0x2020 is an expanded item with image
// 2, since 0x2000 shifted right by 12 is 2.
inline constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
inline constexpr UINT TVE_COLLAPSE = 1;
inline constexpr UINT TVE_EXPAND = 2;
// Has the bits of both TVE_COLLAPSE and TVE_EXPAND, so test for it by equality or before the other
// two.
inline constexpr UINT TVE_TOGGLE = 3;
inline constexpr UINT TVHT_NOWHERE = 0x0001;
inline constexpr UINT TVHT_ONITEMICON = 0x0002;
inline constexpr UINT TVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT TVHT_ONITEMINDENT = 0x0008;
inline constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
inline constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
inline constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr UINT TVSIL_NORMAL = 0;
inline constexpr UINT TVSIL_STATE = 2;
// Sent before the selection moves, and a nonzero answer keeps the old item. TVN_SELCHANGED follows
// once the move is done and cannot stop it.
inline constexpr int32_t TVN_SELCHANGING = -401;
inline constexpr int32_t TVN_SELCHANGED = -402;
inline constexpr int32_t TVN_ITEMEXPANDED = -406;
inline constexpr int32_t TVN_KEYDOWN = -412;
// Four neighbouring markers at the very top of the address space, where no item is allocated.
// Compare against them before following a handle. They are const and not constexpr because a
// reinterpret_cast is not allowed in a constant expression.
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(-0x10000);
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(-0x0FFFF);
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(-0x0FFFE);
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(-0x0FFFD);
// Image 2 becomes 0x2000. Only 0 to 15 fit TVIS_STATEIMAGEMASK: 16 would give 0x10000, outside the
// mask.
constexpr uint32_t indexToStateImageMask(uint32_t i) { return i << 12; }

// Serves for reading and writing. The TVIF_ bits in mask say which fields count, so a field set
// without its bit is ignored.
struct TVITEM {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    // Limits which bits of state apply. State 0x2000 with mask 0xF000 changes the state image and
    // leaves the item expanded and selected as it was.
    UINT stateMask = 0;
    char* pszText = nullptr; // 1252
    // The size of the pszText buffer including the NUL; it matters when text is read, not when it
    // is set.
    int32_t cchTextMax = 0;
    int32_t iImage = 0;
    int32_t iSelectedImage = 0;
    int32_t cChildren = 0;
    LPARAM lParam = 0;
};
struct TVINSERTSTRUCT {
    HTREEITEM hParent = nullptr;
    // An item to follow, or one of TVI_FIRST, TVI_LAST and TVI_SORT.
    HTREEITEM hInsertAfter = nullptr;
    TVITEM item;
};
// The header must stay first, since the parent gets a pointer to it and casts that to this record.
// The same holds for the other NM records here.
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action = 0;
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};
struct NMTVKEYDOWN {
    NMHDR hdr;
    uint16_t wVKey = 0;
    UINT flags = 0;
};
// The caller fills pt; the tree fills flags and hItem, which is null when no item is there.
struct TVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

// List view (report view with columns).
inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr UINT LVM_SETIMAGELIST = 0x1003; // lParam: an HIMAGELIST (ImageList.h)
inline constexpr WPARAM LVSIL_SMALL = 1;
inline constexpr UINT LVM_GETITEMCOUNT = 0x1004;
inline constexpr UINT LVM_GETITEM = 0x1005;
inline constexpr UINT LVM_SETITEM = 0x1006;
inline constexpr UINT LVM_INSERTITEM = 0x1007;
inline constexpr UINT LVM_DELETEITEM = 0x1008;
inline constexpr UINT LVM_DELETEALLITEMS = 0x1009;
// The search begins after the item in wParam, with -1 to include the first. Feeding each answer
// back in visits the matching items one by one until -1 comes.
inline constexpr UINT LVM_GETNEXTITEM = 0x100C;
inline constexpr UINT LVM_GETITEMRECT = 0x100E;
inline constexpr UINT LVM_HITTEST = 0x1012;
inline constexpr UINT LVM_ENSUREVISIBLE = 0x1013;
inline constexpr UINT LVM_GETCOLUMN = 0x1019;
inline constexpr UINT LVM_INSERTCOLUMN = 0x101B;
inline constexpr UINT LVM_DELETECOLUMN = 0x101C;
inline constexpr UINT LVM_GETCOLUMNWIDTH = 0x101D;
inline constexpr UINT LVM_SETCOLUMNWIDTH = 0x101E;
// An item index of -1 applies the state to every item.
inline constexpr UINT LVM_SETITEMSTATE = 0x102B;
inline constexpr UINT LVM_GETITEMSTATE = 0x102C;
inline constexpr UINT LVM_GETITEMTEXT = 0x102D;
inline constexpr UINT LVM_SETITEMTEXT = 0x102E;
inline constexpr UINT LVM_GETSELECTEDCOUNT = 0x1032;
// Text, image, parameter and state have the same bits as in TVIF_, but the sets are not
// interchangeable: TCIF_PARAM is 0x0008, and LVCF_TEXT is 0x0004.
inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_IMAGE = 0x0002;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;
inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr UINT LVHT_NOWHERE = 0x0001;
inline constexpr UINT LVHT_ONITEMLABEL = 0x0004;
inline constexpr int32_t LVN_ITEMCHANGED = -101;
inline constexpr int32_t LVN_COLUMNCLICK = -108;
inline constexpr int32_t LVN_KEYDOWN = -155;
struct LVITEM {
    UINT mask = 0;
    int32_t iItem = 0;
    // Column 0 is the item itself, and the further columns count from 1.
    int32_t iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    char* pszText = nullptr; // 1252
    int32_t cchTextMax = 0;
    int32_t iImage = 0;
    LPARAM lParam = 0;
};
struct LVCOLUMN {
    UINT mask = 0;
    int32_t fmt = 0;
    int32_t cx = 0;
    char* pszText = nullptr;
    int32_t cchTextMax = 0;
    int32_t iSubItem = 0;
};
struct NMLISTVIEW {
    NMHDR hdr;
    // Stays -1 for LVN_COLUMNCLICK, where iSubItem names the column.
    int32_t iItem = -1;
    int32_t iSubItem = 0;
    // Compare with uOldState to find the change: an item has just been selected when LVIS_SELECTED
    // is set here and clear there.
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};
struct LVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    int32_t iItem = -1;
    int32_t iSubItem = 0;
};

// Tab strip.
inline constexpr UINT TCM_GETITEMCOUNT = 0x1304;
inline constexpr UINT TCM_GETITEM = 0x1305;
inline constexpr UINT TCM_SETITEM = 0x1306;
inline constexpr UINT TCM_INSERTITEM = 0x1307;
inline constexpr UINT TCM_DELETEITEM = 0x1308;
inline constexpr UINT TCM_DELETEALLITEMS = 0x1309;
inline constexpr UINT TCM_GETITEMRECT = 0x130A;
inline constexpr UINT TCM_GETCURSEL = 0x130B;
inline constexpr UINT TCM_SETCURSEL = 0x130C;
inline constexpr UINT TCM_HITTEST = 0x130D;
// Converts between the two rectangles of a tab control in place: a nonzero wParam goes from the
// page area to the window, zero from the window to the page area.
inline constexpr UINT TCM_ADJUSTRECT = 0x1328;
inline constexpr UINT TCIF_TEXT = 0x0001;
inline constexpr UINT TCIF_IMAGE = 0x0002;
inline constexpr UINT TCIF_PARAM = 0x0008;
inline constexpr int32_t TCN_SELCHANGE = -551;
// A nonzero answer keeps the current tab; TCN_SELCHANGE comes after the switch.
inline constexpr int32_t TCN_SELCHANGING = -552;
struct TCITEM {
    UINT mask = 0;
    uint32_t dwState = 0;
    uint32_t dwStateMask = 0;
    char* pszText = nullptr;
    int32_t cchTextMax = 0;
    // Starts at -1, no image, whereas TVITEM and LVITEM start at 0, which is the first image of a
    // list.
    int32_t iImage = -1;
    LPARAM lParam = 0;
};
struct TCHITTESTINFO {
    POINT pt;
    UINT flags = 0;
};

// Toolbar.
inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;
inline constexpr UINT TB_CHECKBUTTON = WM_USER + 2;
inline constexpr UINT TB_PRESSBUTTON = WM_USER + 3;
inline constexpr UINT TB_HIDEBUTTON = WM_USER + 4;
inline constexpr UINT TB_INDETERMINATE = WM_USER + 5;
inline constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
inline constexpr UINT TB_ISBUTTONCHECKED = WM_USER + 10;
inline constexpr UINT TB_ISBUTTONINDETERMINATE = WM_USER + 13;
inline constexpr UINT TB_SETSTATE = WM_USER + 17;
inline constexpr UINT TB_GETSTATE = WM_USER + 18;
inline constexpr UINT TB_ADDBITMAP = WM_USER + 19;
inline constexpr UINT TB_ADDBUTTONS = WM_USER + 20;
inline constexpr UINT TB_INSERTBUTTON = WM_USER + 21;
inline constexpr UINT TB_DELETEBUTTON = WM_USER + 22;
inline constexpr UINT TB_GETBUTTON = WM_USER + 23;
inline constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
// The state messages such as TB_ENABLEBUTTON name a button by its command id, while
// TB_DELETEBUTTON, TB_GETBUTTON and TB_GETITEMRECT take its position. This message turns the first
// into the second and answers -1 for an unknown id.
inline constexpr UINT TB_COMMANDTOINDEX = WM_USER + 25;
inline constexpr UINT TB_ADDSTRING = WM_USER + 28;
inline constexpr UINT TB_GETITEMRECT = WM_USER + 29;
// Tells the toolbar the sender's size of TBBUTTON; Windows programs send it before they add
// buttons.
inline constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
inline constexpr UINT TB_SETBUTTONSIZE = WM_USER + 31;
inline constexpr UINT TB_SETBITMAPSIZE = WM_USER + 32;
inline constexpr UINT TB_AUTOSIZE = WM_USER + 33;
inline constexpr UINT TB_GETTOOLTIPS = WM_USER + 35;
inline constexpr UINT TB_SETTOOLTIPS = WM_USER + 36;
inline constexpr UINT TBSTATE_CHECKED = 0x01;
inline constexpr UINT TBSTATE_PRESSED = 0x02;
// Enabled is a bit that must be set, so a button whose state is 0 is disabled.
inline constexpr UINT TBSTATE_ENABLED = 0x04;
inline constexpr UINT TBSTATE_HIDDEN = 0x08;
inline constexpr UINT TBSTATE_INDETERMINATE = 0x10;
inline constexpr UINT TBSTYLE_BUTTON = 0x00;
// A gap, not a button; iBitmap then gives its width instead of an image.
inline constexpr UINT TBSTYLE_SEP = 0x01;
inline constexpr UINT TBSTYLE_CHECK = 0x02;
// This and TBSTYLE_FLAT are styles of the toolbar window. They do not fit the 8-bit fsStyle of a
// TBBUTTON.
inline constexpr UINT TBSTYLE_TOOLTIPS = 0x0100;
inline constexpr UINT TBSTYLE_FLAT = 0x0800;
// TB_ADDBITMAP: with a null hInst, nID is the HBITMAP of a strip of images
// of equal width side by side (wParam of them).
struct TBADDBITMAP {
    HINSTANCE hInst = nullptr;
    uintptr_t nID = 0;
};
struct TBBUTTON {
    int32_t iBitmap = 0;
    int32_t idCommand = 0;
    uint8_t fsState = 0;
    uint8_t fsStyle = 0;
    uintptr_t dwData = 0;
    // Wide enough for a pointer to text as well as for the index of a string added with
    // TB_ADDSTRING.
    intptr_t iString = 0;
};

// Rebar: bands holding a child window each.
inline constexpr UINT RB_INSERTBAND = WM_USER + 1;
inline constexpr UINT RB_GETBANDCOUNT = WM_USER + 12;
inline constexpr UINT RB_GETBANDINFO = WM_USER + 5;
inline constexpr UINT RBBIM_STYLE = 0x0001;
inline constexpr UINT RBBIM_COLORS = 0x0002;
// The RBBIM_ bits in fMask say which fields count: this one hwndChild, RBBIM_CHILDSIZE the two
// minimum sizes, RBBIM_SIZE cx and RBBIM_ID wID.
inline constexpr UINT RBBIM_CHILD = 0x0010;
inline constexpr UINT RBBIM_CHILDSIZE = 0x0020;
inline constexpr UINT RBBIM_SIZE = 0x0040;
inline constexpr UINT RBBIM_ID = 0x0100;
inline constexpr UINT RBBS_CHILDEDGE = 0x0004;
inline constexpr UINT RBBS_FIXEDBMP = 0x0020;
inline constexpr uint32_t RBS_VARHEIGHT = 0x0200;
inline constexpr uint32_t RBS_BANDBORDERS = 0x0400;
inline constexpr uint32_t CCS_NODIVIDER = 0x0040;
// With this style and CCS_NORESIZE a bar keeps the place and size it was given instead of fitting
// itself to an edge of its parent.
inline constexpr uint32_t CCS_NOPARENTALIGN = 0x0008;
inline constexpr uint32_t CCS_NORESIZE = 0x0004;
struct REBARBANDINFO {
    // Set by the initialiser, so a program need not fill it in. sizeof may be used here because a
    // class counts as complete inside its default member initialisers.
    UINT cbSize = sizeof(REBARBANDINFO);
    UINT fMask = 0;
    UINT fStyle = 0;
    uint32_t clrFore = 0;
    uint32_t clrBack = 0;
    HWND hwndChild = nullptr;
    UINT cxMinChild = 0;
    UINT cyMinChild = 0;
    UINT cx = 0;
    UINT wID = 0;
};

// Tool tips.
inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;
inline constexpr UINT TTM_ADDTOOL = WM_USER + 4;
inline constexpr UINT TTM_DELTOOL = WM_USER + 5;
inline constexpr UINT TTM_GETTEXT = WM_USER + 11;
inline constexpr UINT TTM_UPDATETIPTEXT = WM_USER + 12;
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
// uId is then the handle of a child window, and the tool is that whole window, so rect does not
// matter.
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
// Three names for one code; handle it once.
inline constexpr int32_t TTN_NEEDTEXT = -520;
inline constexpr int32_t TTN_NEEDTEXTA = -520;
inline constexpr int32_t TTN_GETDISPINFO = -520;
// A marker in place of a text: the tip asks the tool's owner with TTN_NEEDTEXT when it is about to
// show. Compare lpszText with it before reading it as a string.
inline char* const LPSTR_TEXTCALLBACK = reinterpret_cast<char*>(-1);
struct TOOLINFO {
    UINT cbSize = sizeof(TOOLINFO);
    UINT uFlags = 0;
    HWND hwnd = nullptr;
    // Together with hwnd it identifies the tool, so TTM_DELTOOL and TTM_UPDATETIPTEXT need the
    // same pair that TTM_ADDTOOL was given.
    uintptr_t uId = 0;
    RECT rect;
    HINSTANCE hinst = nullptr;
    char* lpszText = nullptr; // 1252, or LPSTR_TEXTCALLBACK
    LPARAM lParam = 0;
};
struct NMTTDISPINFO {
    NMHDR hdr;
    char* lpszText = nullptr;
    // Holds 79 characters and the NUL. For a longer text the handler points lpszText at storage
    // that stays valid after it returns.
    char szText[80] = {};
    HINSTANCE hinst = nullptr;
    UINT uFlags = 0;
    LPARAM lParam = 0;
};

// Tray icon.
inline constexpr uint32_t NIM_ADD = 0;
inline constexpr uint32_t NIM_MODIFY = 1;
inline constexpr uint32_t NIM_DELETE = 2;
// The NIF_ bits say which fields count: this one uCallbackMessage, NIF_ICON hIcon and NIF_TIP
// szTip. NIM_MODIFY leaves the others as they were.
inline constexpr uint32_t NIF_MESSAGE = 0x01;
inline constexpr uint32_t NIF_ICON = 0x02;
inline constexpr uint32_t NIF_TIP = 0x04;
struct NOTIFYICONDATA {
    uint32_t cbSize = sizeof(NOTIFYICONDATA);
    HWND hWnd = nullptr;
    // With hWnd it identifies the icon, so one window can own several; changing or deleting needs
    // the same pair.
    UINT uID = 0;
    UINT uFlags = 0;
    // Sent to hWnd on mouse events over the icon, with uID in wParam and the mouse message in
    // lParam.
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    // At most 63 characters and the NUL.
    char szTip[64] = {}; // 1252
};

inline constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Open and save dialogs.
struct OPENFILENAME {
    uint32_t lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    const char* lpstrFilter = nullptr; // pairs "text\0pattern\0" ended by "\0"
    char* lpstrCustomFilter = nullptr;
    uint32_t nMaxCustFilter = 0;
    uint32_t nFilterIndex = 0;        // 1-based; 0 takes the first pair
    char* lpstrFile = nullptr;        // in: initial name; out: chosen path (1252)
    // The size of lpstrFile including the NUL. A path that does not fit fails with
    // FNERR_BUFFERTOOSMALL.
    uint32_t nMaxFile = 0;
    char* lpstrFileTitle = nullptr;   // out: the chosen file's name
    uint32_t nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
    uint32_t Flags = 0;
    // Where the file name begins in lpstrFile; nFileExtension is where its extension begins, after
    // the dot. In C:\docs\a.txt they are 8 and 10.
    uint16_t nFileOffset = 0;
    uint16_t nFileExtension = 0;
    // Added when the user types a name without an extension; it is given without the dot.
    const char* lpstrDefExt = nullptr;
};
// Works both ways: it presets the read-only box, and on return it tells whether the box was
// ticked.
inline constexpr uint32_t OFN_READONLY = 0x00000001;
inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr uint32_t OFN_NOCHANGEDIR = 0x00000008;
inline constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x00001000;
// commDlgExtendedError answers
inline constexpr uint32_t CDERR_INITIALIZATION = 0x0002;
// Lets the caller tell a failure from a cancelled dialog: both make the dialog call answer false,
// but after a cancel the extended error is 0.
inline constexpr uint32_t FNERR_BUFFERTOOSMALL = 0x3003;

} // namespace platform
