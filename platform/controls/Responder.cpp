// The test responder: records every message box and dialog and answers it
// from the installed script, acting inside a modal dialog's own loop the
// way a user would (texts typed, boxes clicked, items picked, a button).
#include "platform/DialogTesting.h"

#include "platform/system/Text.h"
#include "platform/controls/ControlState.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/ResponderHooks.h"
#include "platform/kernel/Thread.h"
#include "platform/ui/QtHost.h"
#include "platform/ui/WindowSystem.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace platform::testing {

namespace {

// Keeps a process-wide log of dialogs, message boxes, popup menus and file dialogs and answers
// them from a queue or a function. Boxes, menus and file dialogs get their answer at once through
// recordAndAnswer. A window dialog is logged by noteDialog, which posts a WM_NULL to it;
// responderStep then takes one answer per posted step and plays it with messages to the controls.
// The mutex guards all fields and is not held while a window message is sent or the function runs,
// since both can come back into this code and std::mutex is not recursive. Nothing is recorded
// before an installResponder call.
struct Responder {
    std::mutex m;
    bool installed = false;
    // Used up from the front, and only while answer is empty.
    std::deque<ScriptedAnswer> script;
    std::function<ScriptedAnswer(const RecordedDialog&)> answer;
    std::vector<RecordedDialog> records;
    // Index into records by dialog handle. noteDialog enters modeless dialogs here as well.
    std::map<HWND, size_t> recordOf; // modal dialogs being answered
};

Responder& responder()
{
    static Responder r;
    return r;
}

// An empty result means no responder or a used-up script. An installed function is asked instead
// of the script and does not run out.
std::optional<ScriptedAnswer> nextAnswer(const RecordedDialog& rec)
{
    auto& r = responder();
    std::function<ScriptedAnswer(const RecordedDialog&)> fn;
    {
        std::lock_guard lk(r.m);
        if (!r.installed)
            return std::nullopt;
        if (!r.answer) {
            if (r.script.empty())
                return std::nullopt;
            ScriptedAnswer a = std::move(r.script.front());
            r.script.pop_front();
            return a;
        }
        // Copied under the lock, so another thread that installs or removes a responder cannot
        // destroy the function while it runs.
        fn = r.answer;
    }
    return fn(rec); // outside the lock: the function may look at the record
}

// The index returned holds until the next install clears the records, so its users check it
// against the size.
size_t addRecord(RecordedDialog rec)
{
    auto& r = responder();
    std::lock_guard lk(r.m);
    r.records.push_back(std::move(rec));
    return r.records.size() - 1;
}

void markAnswered(size_t index, bool answered)
{
    auto& r = responder();
    std::lock_guard lk(r.m);
    if (index < r.records.size())
        r.records[index].answered = answered;
}

// Records a message box or file dialog of this thread and takes its answer.
std::optional<ScriptedAnswer> recordAndAnswer(RecordedDialog rec)
{
    rec.threadId = currentThreadId();
    // Logged before the answer is asked for, so that the function already finds this dialog in
    // recordedDialogs().
    size_t index = addRecord(rec);
    std::optional<ScriptedAnswer> a = nextAnswer(rec);
    markAnswered(index, a.has_value());
    return a;
}

// The items of a tree view in the order they are listed, each parent
// before its children.
std::vector<HTREEITEM> treeItems(HWND tree)
{
    std::vector<HTREEITEM> out;
    // The parents whose children are being listed, innermost last. When a row of siblings ends,
    // the walk goes on with the sibling after the last parent.
    std::vector<HTREEITEM> pending;
    auto next = [&](UINT how, HTREEITEM from) {
        return reinterpret_cast<HTREEITEM>(sendMessage(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
    };
    // With A (child A1) and B: A is listed and put on pending, A1 is listed and has no sibling, A
    // is taken off and its next sibling B follows. The walk ends when there is neither an item nor
    // a waiting parent.
    for (HTREEITEM i = next(TVGN_ROOT, nullptr); i || !pending.empty();) {
        if (!i) {
            i = next(TVGN_NEXT, pending.back());
            pending.pop_back();
            continue;
        }
        out.push_back(i);
        if (out.size() > 1000000)
            break; // a tree that loops is none we can list
        if (HTREEITEM child = next(TVGN_CHILD, i)) {
            pending.push_back(i);
            i = child;
        } else {
            i = next(TVGN_NEXT, i);
        }
    }
    return out;
}

constexpr int32_t kItemText = 1024;

std::string treeItemText(HWND tree, HTREEITEM item)
{
    // Zeroed first, so an item whose text the control does not fill in reads as empty.
    char buf[kItemText] = {};
    TVITEM it;
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    sendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
    return buf;
}

std::string listViewItemText(HWND list, int32_t index)
{
    char buf[kItemText] = {};
    LVITEM it;
    // Column 0 is the item's own text; the row goes in wParam.
    it.iSubItem = 0;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    sendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
    return buf;
}

std::string tabText(HWND tabs, int32_t index)
{
    char buf[kItemText] = {};
    TCITEM it;
    it.mask = TCIF_TEXT;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    sendMessage(tabs, TCM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
    return buf;
}

// Items and selection of a list view, tree view or tab strip; false for
// other controls.
bool itemsOf(HWND c, std::vector<std::string>* items, int32_t* selection)
{
    // A list view may have several rows selected; the search from -1 takes in row 0 and gives the
    // first selected one, or -1 when there is none.
    if (controls::classIs(c, WC_LISTVIEW)) {
        LRESULT n = sendMessage(c, LVM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
            items->push_back(listViewItemText(c, static_cast<int32_t>(i)));
        *selection = static_cast<int32_t>(sendMessage(c, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        return true;
    }
    if (controls::classIs(c, WC_TREEVIEW)) {
        auto all = treeItems(c);
        auto caret = reinterpret_cast<HTREEITEM>(sendMessage(c, TVM_GETNEXTITEM, TVGN_CARET, 0));
        *selection = -1;
        // A tree item's index is its place in the treeItems order, the same count selectItem and
        // itemWithText use. With A, A1, B listed and the caret on B the selection is 2.
        for (size_t i = 0; i < all.size(); ++i) {
            items->push_back(treeItemText(c, all[i]));
            if (all[i] == caret)
                *selection = static_cast<int32_t>(i);
        }
        return true;
    }
    if (controls::classIs(c, WC_TABCONTROL)) {
        LRESULT n = sendMessage(c, TCM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
            items->push_back(tabText(c, static_cast<int32_t>(i)));
        *selection = static_cast<int32_t>(sendMessage(c, TCM_GETCURSEL, 0, 0));
        return true;
    }
    return false;
}

// A click of the left button in the middle of a rectangle of the control's
// client area, as the pointer gives it: the control selects and tells its
// parent the way it does for the user (asking first where it asks).
void clickAt(HWND c, const RECT& r)
{
    // A rectangle from 10 to 30 is clicked at 20. The point is in client coordinates, as the
    // button messages carry them.
    LPARAM at = makeLParam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    sendMessage(c, WM_LBUTTONDOWN, MK_LBUTTON, at);
    sendMessage(c, WM_LBUTTONUP, 0, at);
}

// Reads the dialog and its children as they are at this moment. noteDialog logs the result;
// responderStep takes a new one for each answer and passes it to the function without logging it,
// so the log keeps the state the dialog opened with.
RecordedDialog snapshot(HWND dialog, int32_t templateId, bool modal)
{
    RecordedDialog rec;
    rec.kind = modal ? RecordedDialog::ModalDialog : RecordedDialog::ModelessDialog;
    rec.templateId = templateId;
    rec.caption = controls::windowText(dialog);
    rec.threadId = currentThreadId();
    for (HWND c : controls::childrenOf(dialog)) {
        RecordedControl rc;
        rc.id = getDlgCtrlID(c);
        char cls[64] = {};
        getClassName(c, cls, sizeof cls);
        rc.className = cls;
        int n = getWindowTextLength(c);
        if (n > 0) {
            // One byte more than the length for the terminator, cut off again below by the count
            // really copied: 5 characters need 6 bytes and leave a string of 5.
            std::string t(static_cast<size_t>(n) + 1, '\0');
            t.resize(static_cast<size_t>(std::max(0, getWindowText(c, t.data(), n + 1))));
            rc.text = t;
        }
        bool combo = controls::classIs(c, WC_COMBOBOX), list = controls::classIs(c, WC_LISTBOX);
        if (combo || list) {
            LRESULT count = sendMessage(c, combo ? UINT(CB_GETCOUNT) : UINT(LB_GETCOUNT), 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                LRESULT len = sendMessage(c, combo ? UINT(CB_GETLBTEXTLEN) : UINT(LB_GETTEXTLEN), static_cast<WPARAM>(i), 0);
                // A negative length, the error result, counts as 0, and the buffer still has room
                // for the terminator.
                std::string t(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, '\0');
                sendMessage(c, combo ? UINT(CB_GETLBTEXT) : UINT(LB_GETTEXT), static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
                t.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
                rc.items.push_back(t);
            }
            rc.selection = static_cast<int32_t>(sendMessage(c, combo ? UINT(CB_GETCURSEL) : UINT(LB_GETCURSEL), 0, 0));
        }
        // Leaves both values alone for other classes, so what was read from a combo or list box
        // above stands.
        itemsOf(c, &rc.items, &rc.selection);
        if (controls::classIs(c, WC_BUTTON))
            rc.check = static_cast<uint32_t>(sendMessage(c, BM_GETCHECK, 0, 0));
        rec.controls.push_back(std::move(rc));
    }
    return rec;
}

void command(HWND dialog, HWND control, int32_t id, int32_t code)
{
    sendMessage(dialog, WM_COMMAND, makeWParam(id, code), reinterpret_cast<LPARAM>(control));
}

// Combo and list boxes are set by message, which tells the parent nothing, so the notification is
// sent here by hand. Tabs, list views and trees get a real click and notify by themselves.
void selectItem(HWND dialog, HWND c, int32_t id, int32_t index)
{
    if (controls::classIs(c, WC_COMBOBOX)) {
        sendMessage(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        command(dialog, c, id, CBN_SELCHANGE);
    } else if (controls::classIs(c, WC_LISTBOX)) {
        uint32_t style = controls::styleOf(c);
        // LB_SETCURSEL is for single-selection boxes only. LB_SETSEL adds the item and leaves the
        // others selected, so several Select inputs build up a selection.
        if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
            sendMessage(c, LB_SETSEL, 1, index);
        else
            sendMessage(c, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // A list box without LBS_NOTIFY does not tell its parent about selections, so none is made
        // up for it.
        if (style & LBS_NOTIFY)
            command(dialog, c, id, LBN_SELCHANGE);
    } else if (controls::classIs(c, WC_TABCONTROL)) {
        RECT r;
        if (sendMessage(c, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)))
            clickAt(c, r);
    } else if (controls::classIs(c, WC_LISTVIEW)) {
        RECT r;
        // Scrolled into view before its rectangle is asked for, otherwise the click could fall
        // outside the visible rows.
        sendMessage(c, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), 0);
        if (sendMessage(c, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)))
            clickAt(c, r);
    } else if (controls::classIs(c, WC_TREEVIEW)) {
        auto all = treeItems(c);
        if (index < 0 || static_cast<size_t>(index) >= all.size())
            return;
        HTREEITEM item = all[static_cast<size_t>(index)];
        // Also opens collapsed parents; an item inside a closed branch has no rectangle to click.
        sendMessage(c, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
        RECT r;
        std::memcpy(static_cast<void*>(&r), &item, sizeof item); // the item in, its label's rectangle out
        // With wParam 1 the rectangle covers the label only, so its middle is on the text and not
        // on the expand button.
        if (sendMessage(c, TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)))
            clickAt(c, r);
    }
}

// The index of the item with this text in a list, tree or tab strip; -1.
int32_t itemWithText(HWND c, const std::string& text)
{
    std::vector<std::string> items;
    int32_t selection = -1;
    if (!itemsOf(c, &items, &selection))
        return -1;
    // The whole text must match, case included; of several equal items the first is taken.
    auto it = std::find(items.begin(), items.end(), text);
    return it == items.end() ? -1 : static_cast<int32_t>(it - items.begin());
}

// Plays one input on one control. An id the dialog does not have is reported and skipped, and the
// answer's other inputs still run.
void apply(HWND dialog, const ControlInput& in)
{
    HWND c = getDlgItem(dialog, in.id);
    if (!c) {
        std::fprintf(stderr, "responder: the dialog has no control %d\n", in.id);
        return;
    }
    switch (in.action) {
    case ControlInput::SetText:
        // For controls with items, SetText picks the item with that text instead of writing the
        // window text; a text that is no item changes nothing.
        if (controls::classIs(c, WC_COMBOBOX) || controls::classIs(c, WC_LISTBOX)) {
            bool combo = controls::classIs(c, WC_COMBOBOX);
            LRESULT i = sendMessage(c, combo ? UINT(CB_FINDSTRINGEXACT) : UINT(LB_FINDSTRINGEXACT), static_cast<WPARAM>(-1),
                reinterpret_cast<LPARAM>(in.text.c_str()));
            if (i >= 0)
                selectItem(dialog, c, in.id, static_cast<int32_t>(i));
        } else if (controls::classIs(c, WC_LISTVIEW) || controls::classIs(c, WC_TREEVIEW)
            || controls::classIs(c, WC_TABCONTROL)) {
            int32_t i = itemWithText(c, in.text);
            if (i >= 0)
                selectItem(dialog, c, in.id, i);
        } else {
            setWindowText(c, in.text.c_str());
        }
        break;
    case ControlInput::Check:
        for (int k = 0; k < 3; ++k) { // a three-state box may need two clicks
            // Only BST_CHECKED counts as on. A box in the third state that is to be checked goes
            // to unchecked, then to checked, and the third pass finds it right. The limit ends the
            // loop for a control that does not reach the wanted state.
            bool checked = sendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (checked == in.on)
                break;
            sendMessage(c, BM_CLICK, 0, 0);
        }
        break;
    case ControlInput::Select:
        selectItem(dialog, c, in.id, in.index);
        break;
    case ControlInput::Click:
        // Other controls get no click; the dialog is told directly. BN_CLICKED and STN_CLICKED are
        // both 0, so this also serves a static with SS_NOTIFY.
        if (controls::classIs(c, WC_BUTTON))
            sendMessage(c, BM_CLICK, 0, 0);
        else
            command(dialog, c, in.id, BN_CLICKED);
        break;
    }
}

} // namespace

// Starts afresh: earlier records, answers and dialogs being answered are dropped. With an empty
// script, dialogs are still recorded but find no answer.
void installResponder(std::vector<ScriptedAnswer> script)
{
    auto& r = responder();
    std::lock_guard lk(r.m);
    r.installed = true;
    r.answer = nullptr;
    r.script.assign(script.begin(), script.end());
    r.records.clear();
    r.recordOf.clear();
}

// An empty function acts like an empty script, since nextAnswer then falls back to the cleared
// queue.
void installResponder(std::function<ScriptedAnswer(const RecordedDialog&)> answer)
{
    auto& r = responder();
    std::lock_guard lk(r.m);
    r.installed = true;
    r.answer = std::move(answer);
    r.script.clear();
    r.records.clear();
    r.recordOf.clear();
}

// The records stay, so a test can read them after removal. Steps still waiting in a message queue
// find no entry and do nothing.
void removeResponder()
{
    auto& r = responder();
    std::lock_guard lk(r.m);
    r.installed = false;
    r.answer = nullptr;
    r.script.clear();
    r.recordOf.clear();
}

bool responderInstalled()
{
    auto& r = responder();
    std::lock_guard lk(r.m);
    return r.installed;
}

std::vector<RecordedDialog> recordedDialogs()
{
    auto& r = responder();
    std::lock_guard lk(r.m);
    return r.records;
}

// Stays 0 with an answer function, which leaves the script empty.
size_t pendingAnswers()
{
    auto& r = responder();
    std::lock_guard lk(r.m);
    return r.script.size();
}

} // namespace platform::testing

namespace platform::controls {

using namespace platform::testing;

bool responderInstalled()
{
    // The testing:: is needed: a plain call would find this function first and recurse without
    // end.
    return testing::responderInstalled();
}

void noteDialog(HWND dialog, int32_t templateId, bool modal)
{
    if (!responderInstalled())
        return;
    size_t index = addRecord(snapshot(dialog, templateId, modal));
    {
        auto& r = responder();
        std::lock_guard lk(r.m);
        // Entered before the step is posted, since responderStep gives up on a dialog without an
        // entry. A handle that comes up again replaces its older entry.
        r.recordOf[dialog] = index;
    }
    // Posted and not sent, so the step runs when the thread's message loop fetches it, after this
    // call has returned.
    postMessage(dialog, WM_NULL, kResponderStepW, kResponderStepL);
}

// Plays one answer and, where the dialog may take another, posts the next step. Between steps the
// message loop runs, so what the answer caused is handled before the next snapshot.
void responderStep(HWND dialog)
{
    if (dialogHasEnded(dialog))
        return;
    size_t index = 0;
    int32_t templateId = 0;
    bool modal = true;
    {
        auto& r = responder();
        std::lock_guard lk(r.m);
        auto it = r.recordOf.find(dialog);
        if (it == r.recordOf.end() || !r.installed)
            return;
        index = it->second;
        // An index no longer in the records makes the dialog count as modal with template 0.
        templateId = index < r.records.size() ? r.records[index].templateId : 0;
        modal = index >= r.records.size() || r.records[index].kind == RecordedDialog::ModalDialog;
    }
    RecordedDialog now = snapshot(dialog, templateId, modal);
    std::optional<ScriptedAnswer> a = nextAnswer(now);
    if (!a && !modal) {
        markAnswered(index, false); // a modeless dialog without an answer stays open, as the user left it
        return;
    }
    // A modal dialog must be ended here, or its loop would wait for a user who never comes. The
    // mark goes back to false even if an earlier step had an answer.
    if (!a) {
        markAnswered(index, false);
        std::fprintf(stderr, "responder: no answer left for dialog %d \"%s\"; cancelled\n", templateId,
            ansiToUtf8(now.caption).c_str());
        endDialog(dialog, IDCANCEL);
        return;
    }
    markAnswered(index, true);
    // The answer is the user's input now: the dialog reads the keys as they
    // are, not as the thread's last real input (maybe long ago) left them.
    ui::takeKeyboardState();
    for (const ControlInput& in : a->inputs) {
        // Checked before each input, because a handler may end or destroy the dialog; the inputs
        // left over and the button are then dropped.
        if (!isWindow(dialog) || dialogHasEnded(dialog))
            return;
        apply(dialog, in);
    }
    // Result 0 presses no button. An id without a button is sent as a command, so IDCANCEL works
    // on a dialog that has no Cancel button, as Esc does.
    if (a->result != 0 && isWindow(dialog) && !dialogHasEnded(dialog)) {
        HWND b = getDlgItem(dialog, a->result);
        if (b && classIs(b, WC_BUTTON))
            sendMessage(b, BM_CLICK, 0, 0);
        else
            command(dialog, b, a->result, BN_CLICKED);
    }
    // The dialog stayed open: the next answer acts on it. A modeless dialog
    // takes another one only when this answer pressed no button.
    if (isWindow(dialog) && !dialogHasEnded(dialog) && (modal || a->result == 0))
        postMessage(dialog, WM_NULL, kResponderStepW, kResponderStepL);
}

// On false *result is untouched and the box is still unanswered, though with a responder installed
// it has been recorded.
bool answerMessageBox(const std::string& caption, const std::string& text, UINT type, int32_t* result)
{
    if (!responderInstalled())
        return false;
    RecordedDialog rec;
    rec.kind = RecordedDialog::MessageBox;
    rec.caption = caption;
    rec.text = text;
    rec.type = type;
    rec.buttons = messageBoxButtons(type);
    std::optional<ScriptedAnswer> a = recordAndAnswer(std::move(rec));
    if (!a)
        return false;
    *result = a->result;
    return true;
}

bool answerPopupMenu(const std::string& lines, int32_t* chosen)
{
    if (!responderInstalled())
        return false;
    RecordedDialog rec;
    rec.kind = RecordedDialog::PopupMenu;
    rec.text = lines;
    std::optional<ScriptedAnswer> a = recordAndAnswer(std::move(rec));
    if (!a)
        return false;
    *chosen = a->result;
    return true;
}

// Returns true for a cancel too. *chosen needs both IDOK and a path that is not empty; any other
// answer is a cancel.
bool answerFileDialog(bool open, const std::string& title, const std::string& filter, const std::string& folder,
    const std::string& initialName, bool* chosen, std::string* path)
{
    if (!responderInstalled())
        return false;
    RecordedDialog rec;
    rec.kind = open ? RecordedDialog::OpenFile : RecordedDialog::SaveFile;
    rec.caption = title;
    rec.text = filter;
    rec.folder = folder;
    // The suggested file name goes in as the record's only control, where the function finds it as
    // controls[0].text.
    RecordedControl name;
    name.text = initialName;
    rec.controls.push_back(name);
    std::optional<ScriptedAnswer> a = recordAndAnswer(std::move(rec));
    if (!a)
        return false;
    *chosen = a->result == IDOK && !a->path.empty();
    *path = a->path;
    return true;
}

bool interactiveDisplay()
{
    return hasRealDisplay();
}

} // namespace platform::controls
