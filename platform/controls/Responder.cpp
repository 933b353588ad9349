// The test responder: records every message box and dialog and answers it
// from the installed script, acting inside a modal dialog's own loop the
// way a user would (texts typed, boxes clicked, items picked, a button).
#include "platform/DialogTesting.h"

#include "platform/Text.h"
#include "platform/controls/ControlState.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/ResponderHooks.h"
#include "platform/kernel/Thread.h"
#include "platform/ui/QtHost.h"

#include <QGuiApplication>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace platform::testing {

namespace {

struct Responder {
    std::mutex m;
    bool installed = false;
    std::deque<ScriptedAnswer> script;
    std::function<ScriptedAnswer(const RecordedDialog&)> answer;
    std::vector<RecordedDialog> records;
    std::map<HWND, size_t> recordOf; // modal dialogs being answered
};

Responder& responder()
{
    static Responder r;
    return r;
}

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
        fn = r.answer;
    }
    return fn(rec); // outside the lock: the function may look at the record
}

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
    size_t index = addRecord(rec);
    std::optional<ScriptedAnswer> a = nextAnswer(rec);
    markAnswered(index, a.has_value());
    return a;
}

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
            std::string t(static_cast<size_t>(n) + 1, '\0');
            t.resize(static_cast<size_t>(std::max(0, getWindowText(c, t.data(), n + 1))));
            rc.text = t;
        }
        bool combo = controls::classIs(c, WC_COMBOBOX), list = controls::classIs(c, WC_LISTBOX);
        if (combo || list) {
            LRESULT count = sendMessage(c, combo ? UINT(CB_GETCOUNT) : UINT(LB_GETCOUNT), 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                LRESULT len = sendMessage(c, combo ? UINT(CB_GETLBTEXTLEN) : UINT(LB_GETTEXTLEN), static_cast<WPARAM>(i), 0);
                std::string t(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, '\0');
                sendMessage(c, combo ? UINT(CB_GETLBTEXT) : UINT(LB_GETTEXT), static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
                t.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
                rc.items.push_back(t);
            }
            rc.selection = static_cast<int32_t>(sendMessage(c, combo ? UINT(CB_GETCURSEL) : UINT(LB_GETCURSEL), 0, 0));
        }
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

void selectItem(HWND dialog, HWND c, int32_t id, int32_t index)
{
    if (controls::classIs(c, WC_COMBOBOX)) {
        sendMessage(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        command(dialog, c, id, CBN_SELCHANGE);
    } else if (controls::classIs(c, WC_LISTBOX)) {
        uint32_t style = controls::styleOf(c);
        if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
            sendMessage(c, LB_SETSEL, 1, index);
        else
            sendMessage(c, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        if (style & LBS_NOTIFY)
            command(dialog, c, id, LBN_SELCHANGE);
    } else if (controls::classIs(c, WC_TABCONTROL)) {
        sendMessage(c, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
        NMHDR hdr;
        controls::notifyParent(c, &hdr, TCN_SELCHANGE);
    }
}

void apply(HWND dialog, const ControlInput& in)
{
    HWND c = getDlgItem(dialog, in.id);
    if (!c) {
        std::fprintf(stderr, "responder: the dialog has no control %d\n", in.id);
        return;
    }
    switch (in.action) {
    case ControlInput::SetText:
        if (controls::classIs(c, WC_COMBOBOX) || controls::classIs(c, WC_LISTBOX)) {
            bool combo = controls::classIs(c, WC_COMBOBOX);
            LRESULT i = sendMessage(c, combo ? UINT(CB_FINDSTRINGEXACT) : UINT(LB_FINDSTRINGEXACT), static_cast<WPARAM>(-1),
                reinterpret_cast<LPARAM>(in.text.c_str()));
            if (i >= 0)
                selectItem(dialog, c, in.id, static_cast<int32_t>(i));
        } else {
            setWindowText(c, in.text.c_str());
        }
        break;
    case ControlInput::Check:
        for (int k = 0; k < 3; ++k) { // a three-state box may need two clicks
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
        if (controls::classIs(c, WC_BUTTON))
            sendMessage(c, BM_CLICK, 0, 0);
        else
            command(dialog, c, in.id, BN_CLICKED);
        break;
    }
}

} // namespace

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
    return testing::responderInstalled();
}

void noteDialog(HWND dialog, int32_t templateId, bool modal)
{
    if (!responderInstalled())
        return;
    size_t index = addRecord(snapshot(dialog, templateId, modal));
    if (!modal)
        return;
    {
        auto& r = responder();
        std::lock_guard lk(r.m);
        r.recordOf[dialog] = index;
    }
    postMessage(dialog, WM_NULL, kResponderStepW, kResponderStepL);
}

void responderStep(HWND dialog)
{
    if (dialogHasEnded(dialog))
        return;
    size_t index = 0;
    int32_t templateId = 0;
    {
        auto& r = responder();
        std::lock_guard lk(r.m);
        auto it = r.recordOf.find(dialog);
        if (it == r.recordOf.end() || !r.installed)
            return;
        index = it->second;
        templateId = index < r.records.size() ? r.records[index].templateId : 0;
    }
    RecordedDialog now = snapshot(dialog, templateId, true);
    std::optional<ScriptedAnswer> a = nextAnswer(now);
    if (!a) {
        markAnswered(index, false);
        std::fprintf(stderr, "responder: no answer left for dialog %d \"%s\"; cancelled\n", templateId,
            ansiToUtf8(now.caption).c_str());
        endDialog(dialog, IDCANCEL);
        return;
    }
    markAnswered(index, true);
    for (const ControlInput& in : a->inputs) {
        if (!isWindow(dialog) || dialogHasEnded(dialog))
            return;
        apply(dialog, in);
    }
    if (a->result != 0 && isWindow(dialog) && !dialogHasEnded(dialog)) {
        HWND b = getDlgItem(dialog, a->result);
        if (b && classIs(b, WC_BUTTON))
            sendMessage(b, BM_CLICK, 0, 0);
        else
            command(dialog, b, a->result, BN_CLICKED);
    }
    if (isWindow(dialog) && !dialogHasEnded(dialog))
        postMessage(dialog, WM_NULL, kResponderStepW, kResponderStepL); // the dialog stayed open: the next answer acts on it
}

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
    static std::once_flag once;
    static bool interactive = false;
    std::call_once(once, [] {
        if (!ui::QtHost::start())
            return;
        ui::QtHost::call([] {
            QString name = QGuiApplication::platformName();
            interactive = !name.isEmpty() && name != "offscreen" && name != "minimal";
        });
    });
    return interactive;
}

} // namespace platform::controls
