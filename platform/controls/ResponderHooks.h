// What dialogs, message boxes and file dialogs ask of the test responder
// (platform/DialogTesting.h). Private to the layer.
#pragma once

#include "platform/controls/ControlTypes.h"

#include <string>

namespace platform::controls {

// The responder acts inside a dialog's message loop on a posted WM_NULL
// with these parameters; any other WM_NULL is ignored as everywhere.
inline constexpr WPARAM kResponderStepW = 0x52455350u;
inline constexpr LPARAM kResponderStepL = 0x1138;

bool responderInstalled();
// Records a dialog just made (after WM_INITDIALOG); with a responder the
// first step is posted to it.
void noteDialog(HWND dialog, int32_t templateId, bool modal);
// Applies the next scripted answer to a dialog.
void responderStep(HWND dialog);
// Records a message box; true when the responder answered (into *result).
bool answerMessageBox(const std::string& caption, const std::string& text, UINT type, int32_t* result);
// Records a file dialog; true when the responder answered: *chosen false
// for a cancel, else *path holds the chosen path (1252).
bool answerFileDialog(bool open, const std::string& title, const std::string& filter,
    const std::string& folder, const std::string& initialName, bool* chosen, std::string* path);

// Records a popup menu (its lines as RecordedDialog::PopupMenu has them);
// true when the responder answered, the command chosen in *chosen.
bool answerPopupMenu(const std::string& lines, int32_t* chosen);

// Whether a modal dialog's endDialog has been called.
bool dialogHasEnded(HWND dialog);

// Whether a person can be asked: a real display (not the offscreen or
// minimal platform) with Qt running.
bool interactiveDisplay();

} // namespace platform::controls
