// The standard controls as window classes of our window system: STATIC,
// BUTTON, EDIT, COMBOBOX, LISTBOX, the progress bar, status bar, tree view,
// list view, tab strip, toolbar and tool tips. Each control keeps its state
// with its window on the owner thread, so every message is answered at once;
// its look is drawn by a Qt widget of its kind into the window's back buffer.
#pragma once

#include "platform/controls/ControlTypes.h"

#include <cstdint>

namespace platform {

// Class names, compared without regard to case as every class name is.
inline constexpr const char WC_STATIC[] = "Static";
inline constexpr const char WC_BUTTON[] = "Button";
inline constexpr const char WC_EDIT[] = "Edit";
inline constexpr const char WC_COMBOBOX[] = "ComboBox";
inline constexpr const char WC_LISTBOX[] = "ListBox";
inline constexpr const char PROGRESS_CLASS[] = "msctls_progress32";
inline constexpr const char STATUSCLASSNAME[] = "msctls_statusbar32";
inline constexpr const char WC_TREEVIEW[] = "SysTreeView32";
inline constexpr const char WC_LISTVIEW[] = "SysListView32";
inline constexpr const char WC_TABCONTROL[] = "SysTabControl32";
inline constexpr const char TOOLBARCLASSNAME[] = "ToolbarWindow32";
inline constexpr const char TOOLTIPS_CLASS[] = "tooltips_class32";
inline constexpr const char REBARCLASSNAME[] = "ReBarWindow32";
inline constexpr const char WC_DIALOG[] = "#32770";

// Registers the control classes and the dialog class (once per process;
// dialogs do it themselves). Answers false when a class could not be made.
bool initCommonControls();

// Brushes as answers to WM_CTLCOLOR*: the stock brushes (WHITE_BRUSH ...)
// and solid brushes made here. Only handles made by these functions are
// read back; any other answer counts as none.
HBRUSH getStockBrush(int which);
HBRUSH createBrushHandle(uint32_t colorRef);
bool deleteBrushHandle(HBRUSH brush);
// The brush a handle stands for; false for null or an unknown handle.
bool brushOfHandle(HBRUSH handle, Brush* out);

// A progress bar inside pane `pane` of a status bar (SB_SETPARTS first);
// null when the bar has no such pane.
HWND createStatusProgressPane(HWND statusBar, int32_t pane);

// The id of a control (GWLP_ID).
int32_t getDlgCtrlID(HWND hwnd);

} // namespace platform
