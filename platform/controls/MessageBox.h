// Message boxes and the open and save file dialogs. A test responder
// (platform/DialogTesting.h) answers them when installed; with a real
// display a Qt dialog asks the user; with neither, a message box answers
// its default button and a file dialog is cancelled, each saying so on
// standard error.
#pragma once

#include "platform/controls/ControlTypes.h"

#include <string>
#include <vector>

namespace platform {

// Texts in 1252; a null caption is "Error". Answers the button pressed
// (IDOK, IDCANCEL, IDYES, IDNO ...).
int32_t messageBox(HWND owner, const char* text, const char* caption, UINT type);
// The buttons of a message-box type in order, and the one Enter presses.
std::vector<int32_t> messageBoxButtons(UINT type);
int32_t messageBoxDefault(UINT type);
const char* messageBoxButtonName(int32_t id);

// The chosen path goes to lpstrFile (1252); false when cancelled or on an
// error, which commDlgExtendedError tells apart (0 for a cancel;
// FNERR_BUFFERTOOSMALL with the needed size in the first two bytes of
// lpstrFile; CDERR_INITIALIZATION for a structure that cannot be used).
bool getOpenFileName(OPENFILENAME* ofn);
bool getSaveFileName(OPENFILENAME* ofn);
uint32_t commDlgExtendedError();

// The text and pattern pairs of a filter string ("Books\0*.prc;*.pdb\0\0").
std::vector<std::pair<std::string, std::string>> parseFileFilter(const char* filter);

} // namespace platform
