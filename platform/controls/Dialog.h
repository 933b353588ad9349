// Dialogs described by our own resource tables: the dialog's id, caption,
// size in dialog units and font, and each control's kind, id, text,
// position and style bits. Modal dialogs run their own loop and end with
// the result given to endDialog; modeless ones live on the thread that made
// them, whose loop passes their messages through isDialogMessage first.
#pragma once

#include "platform/controls/ControlTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class ControlKind { Button, Edit, Static, ListBox, ComboBox, TreeView, ListView, ProgressBar,
    StatusBar, TabControl, Toolbar, Custom };

struct DialogItemTemplate {
    ControlKind kind = ControlKind::Static;
    int32_t id = -1;       // -1: no id (a label)
    std::string text;      // 1252
    int16_t x = 0, y = 0, cx = 0, cy = 0; // dialog units
    uint32_t style = 0;    // WS_CHILD is added, and WS_VISIBLE unless hidden
    uint32_t exStyle = 0;
    std::string className; // ControlKind::Custom: a registered class
    bool hidden = false;
    // A picture for a static (SS_BITMAP) or a bitmap button (BS_BITMAP); the
    // program keeps it alive while the dialog shows it.
    HBITMAP picture = nullptr;
};

// One row of a dialog table.
inline DialogItemTemplate dialogItem(ControlKind kind, int32_t id, std::string text, int16_t x, int16_t y, int16_t cx,
    int16_t cy, uint32_t style)
{
    DialogItemTemplate i;
    i.kind = kind;
    i.id = id;
    i.text = std::move(text);
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.style = style;
    return i;
}

struct DialogTemplate {
    int32_t id = 0;
    std::string caption;   // 1252
    int16_t x = 0, y = 0, cx = 0, cy = 0; // dialog units; the client area
    uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    uint32_t exStyle = 0;
    std::string fontFace = "MS Sans Serif";
    int16_t fontPointSize = 8;
    // A registered menu table shown as the dialog's menu bar, above its
    // client area; 0 for none.
    int32_t menu = 0;
    std::vector<DialogItemTemplate> items;
};

// Dialog tables by id, as a program's resources: dialogBoxParam and
// createDialogParam find them here. A later table replaces one of the same id.
void registerDialogTemplate(const DialogTemplate& dialogTemplate);
const DialogTemplate* findDialogTemplate(int32_t id);

// Runs a modal dialog: the owner (and its top-level window) is disabled,
// WM_INITDIALOG reaches proc with param, and the dialog's own loop runs
// until endDialog. Answers the result, or -1 when the dialog could not be
// made (no owner is needed).
INT_PTR dialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
    DLGPROC proc, LPARAM param);
INT_PTR dialogBoxParam(HINSTANCE instance, int32_t templateId, HWND owner, DLGPROC proc, LPARAM param);
// A modeless dialog on the calling thread; null on failure.
HWND createDialogIndirectParam(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
    DLGPROC proc, LPARAM param);
HWND createDialogParam(HINSTANCE instance, int32_t templateId, HWND owner, DLGPROC proc, LPARAM param);

// Ends a modal dialog with result (its loop returns after the current
// message); a modeless dialog is hidden, to be destroyed by its owner.
bool endDialog(HWND dialog, INT_PTR result);
// The keyboard of a dialog: Tab and Shift+Tab move the focus, Enter
// presses the default button (WM_COMMAND IDOK unless DM_SETDEFID named
// another), Escape sends WM_COMMAND IDCANCEL; every other message of the
// dialog or its controls is translated and dispatched. False for a message
// that is not the dialog's.
bool isDialogMessage(HWND dialog, MSG* msg);
bool isDialog(HWND hwnd);

HWND getDlgItem(HWND dialog, int32_t id);
LRESULT sendDlgItemMessage(HWND dialog, int32_t id, UINT message, WPARAM wParam, LPARAM lParam);
bool setDlgItemText(HWND dialog, int32_t id, const char* text);
// Copies at most size - 1 bytes and a NUL; answers the bytes copied.
uint32_t getDlgItemText(HWND dialog, int32_t id, char* buffer, int32_t size);
bool setDlgItemInt(HWND dialog, int32_t id, uint32_t value, bool isSigned);
uint32_t getDlgItemInt(HWND dialog, int32_t id, bool* translated, bool isSigned);
bool setDlgButtonCheck(HWND dialog, int32_t id, uint32_t check); // CheckDlgButton
uint32_t dlgButtonCheckState(HWND dialog, int32_t id); // IsDlgButtonChecked
bool checkRadioButton(HWND dialog, int32_t firstId, int32_t lastId, int32_t checkId);
HWND getNextDlgTabItem(HWND dialog, HWND control, bool previous);
// Dialog units to pixels with the dialog's font.
bool mapDialogRect(HWND dialog, RECT* rect);
// The default dialog procedure's answers for what a dialog procedure
// leaves (returns FALSE for).
LRESULT defDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Centres window over owner's window rectangle (null: the screen), kept on
// the screen.
bool centerWindow(HWND window, HWND owner);

} // namespace platform
