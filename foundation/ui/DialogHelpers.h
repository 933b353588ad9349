// Dialogs, common dialogs and fonts in terms of String and Storage. Texts
// given to the window system are converted to the ANSI page in place first
// (the caller's String changes encoding); texts read back are ANSI Strings.
#pragma once

#include "foundation/containers/Storage.h"
#include "foundation/text/String.h"
#include "platform/WindowTypes.h"

#include <memory>

namespace platform {
class Font;
class Surface;
}

namespace foundation {

using FontHandle = std::shared_ptr<const platform::Font>;

// The button pressed (IDOK, IDYES ...); type as the message-box type bits.
int32_t messageBox(platform::HWND owner, String& caption, String& text, uint32_t type);

// The item's text; an item without text (or no memory) clears out.
void getDlgItemText(platform::HWND dialog, int32_t id, String& out);
// An empty String sets an empty text.
void setDlgItemText(platform::HWND dialog, int32_t id, String& text);
void setWindowText(platform::HWND window, String& text);
bool isDlgButtonChecked(platform::HWND dialog, int32_t id);
void checkDlgButton(platform::HWND dialog, int32_t id, bool checked);

void addComboString(platform::HWND dialog, int32_t id, String& text);
int32_t getComboSelection(platform::HWND dialog, int32_t id); // -1 for none
// The selected item's text; no selection or an empty text clears out.
void getComboSelectedText(platform::HWND dialog, int32_t id, String& out);
void setComboSelection(platform::HWND dialog, int32_t id, int32_t index);

void deleteListString(platform::HWND dialog, int32_t id, int32_t index); // nothing for index < 0
void addListString(platform::HWND dialog, int32_t id, String& text);
// Appends the selected indexes of a multiple-selection list box (the
// Storage is not emptied first).
void getListSelection(platform::HWND dialog, int32_t id, Storage<int32_t>& out);

void showDlgItem(platform::HWND dialog, int32_t id, bool show);
// The item's window rectangle relative to the dialog: left and right from
// the dialog window's left edge, top and bottom from the dialog window's
// bottom edge less its client height.
platform::RECT getDlgItemRect(platform::HWND dialog, int32_t id);
// Fills (0, 0, window width, window height) with a stock brush, putting
// the surface's brush back afterwards.
void fillWithStockBrush(platform::HWND window, platform::Surface& dc, int stockObject);

// A font of the face (at most 31 bytes), the height, bold (700) when bold
// is 1, italic and underline when their flags are 1; never null.
FontHandle createFont(String& face, int32_t height, int32_t bold, int32_t underline, int32_t italic);
// Empties families, then appends the face name (ANSI) of every installed
// font family.
void listFontFamilies(Storage<String>& families, platform::HWND window);
// The version the programs are told they run on (platform::systemVersion).
void getOsVersion(int32_t& major, int32_t& minor);

// An open (open true) or save dialog with the filter (text and pattern
// pairs, every part ended by a NUL), the folder as initial folder when
// given. False when cancelled. The chosen path goes to path (ANSI); a given
// folder becomes the chosen file's folder, without its final separator.
bool chooseFile(platform::HINSTANCE instance, platform::HWND owner, String& filter, String& path, bool open,
    String* folder);

} // namespace foundation
