// The test responder: a test installs a script, and every message box,
// dialog and file dialog made meanwhile is recorded (caption, text, buttons,
// the controls with their texts) and answered from the script in order: a
// message box with the scripted button, a file dialog with the scripted
// path, a dialog by putting the scripted input into its controls and then
// pressing the scripted button. A modal dialog is cancelled when the script
// has no answer left; a modeless one is answered in the message loop of its
// thread and, without an answer, stays open.
#pragma once

#include "platform/controls/ControlTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

struct ControlInput {
    enum Action {
        SetText,  // an edit's text (EN_CHANGE follows); a list's, tree's or tab's item by its text
        Check,    // a check box or radio button clicked until it shows `on`
        Select,   // a combo box, list box, list view, tab strip or tree view item by index
                  // (a tree's items counted parents first), as the user picks it
        Click,    // a button clicked (BN_CLICKED)
    };
    int32_t id = 0;
    Action action = SetText;
    std::string text; // 1252
    int32_t index = -1;
    bool on = true;
};

struct ScriptedAnswer {
    // Message box: the button. Modal dialog: the button pressed after the
    // inputs (0: none; the next answer then acts on the same dialog).
    // File dialog: IDOK chooses `path`, anything else cancels.
    int32_t result = IDOK;
    std::vector<ControlInput> inputs;
    std::string path; // 1252
};

struct RecordedControl {
    int32_t id = 0;
    std::string className;
    std::string text;                 // 1252
    std::vector<std::string> items;   // combo and list boxes, list and tree views, tab strips
    int32_t selection = -1;
    uint32_t check = 0;
};

struct RecordedDialog {
    // A popup menu: its items one a line in text ("<id> <text>", "-" for a
    // separator, " [greyed]" and " [checked]" after the text, a submenu's
    // items indented by two blanks); the answer's result is the command chosen.
    enum Kind { MessageBox, ModalDialog, ModelessDialog, OpenFile, SaveFile, PopupMenu };
    Kind kind = MessageBox;
    int32_t templateId = 0;
    std::string caption;              // 1252
    std::string text;                 // message box text; file dialog filter texts
    UINT type = 0;                    // message-box type bits
    std::vector<int32_t> buttons;     // message box
    std::vector<RecordedControl> controls; // dialogs, after WM_INITDIALOG
    std::string folder;               // file dialog
    uint32_t threadId = 0;
    bool answered = false;            // false: the script had no answer left
};

// Installs a script (replacing one installed before) and clears the record.
void installResponder(std::vector<ScriptedAnswer> script);
// Answers each from a function instead of a list.
void installResponder(std::function<ScriptedAnswer(const RecordedDialog&)> answer);
void removeResponder();
bool responderInstalled();
std::vector<RecordedDialog> recordedDialogs();
// Answers of the script not used yet.
size_t pendingAnswers();

} // namespace platform::testing
