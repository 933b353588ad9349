// The details panel's texts (status, last data, estimated time and size)
// and the tray icon, animated while the update lock is taken.
#include "feedloom/app/Channels.h"
#include "feedloom/app/DueMatrix.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/MainWindow.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/UpdateRun.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/Menu.h"
#include "platform/controls/TrayIcon.h"
#include "platform/system/Time.h"

#include <cmath>
#include <cstring>
#include <string>

namespace feedloom {

using foundation::String;
using namespace platform;

namespace {

// The wait on the stop event is also the animation's clock: at 200 ms a step, a round of four
// pictures takes 800 ms.
constexpr uint32_t TRAY_STEP_MS = 200;
constexpr uint32_t BACKGROUND_JOIN_MS = 5000;
constexpr uint32_t BACKGROUND_JOIN_STEP_MS = 10;
// Steps 0 to 3 load icons 179 to 182, so the four resources must keep consecutive numbers.
constexpr int32_t TRAY_ICON_FIRST_STEP = 179;

void setText(HWND window, int32_t id, const std::string& text)
{
    // Written with a message, so any thread may write the panel.
    sendDlgItemMessage(window, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string textOf(uint32_t id) { return ansiBytes(loadString(id)); }

uint32_t trayThreadProc(void* argument)
{
    // The argument is read as a foundation::Thread pointer first and only then cast down to the
    // record that carries the app.
    auto* record = static_cast<TrayThread*>(static_cast<foundation::Thread*>(argument));
    FeedloomApp& app = *record->app;
    record->step = TrayThread::TRAY_IDLE;
    app.setTrayIcon(false, record->step);
    while (!app.stopEvent.wait(TRAY_STEP_MS)) {
        // A zero wait only probes whether an update holds the lock. A lock obtained here must go
        // back at once, as startUpdate waits just 15 ms for it before dropping the start.
        if (app.updateLock.wait(0)) {
            app.updateLock.releaseSemaphore();
            // The idle icon is already showing, so the shell is not called again on each quiet
            // step.
            if (record->step == TrayThread::TRAY_IDLE)
                continue;
            record->step = TrayThread::TRAY_IDLE;
        } else {
            // An update starts at step 0 and runs 0, 1, 2, 3, 0 for as long as the lock stays
            // taken.
            record->step = record->step == TrayThread::TRAY_IDLE || record->step == 3 ? 0 : record->step + 1;
        }
        app.setTrayIcon(true, record->step);
    }
    app.removeTrayIcon();
    return 0;
}

} // namespace

void setProgressRange(HWND window, int32_t control, int32_t n)
{
    sendDlgItemMessage(window, control, PBM_SETRANGE32, 0, n);
}

void setProgressPos(HWND window, int32_t control, int32_t position)
{
    sendDlgItemMessage(window, control, PBM_SETPOS, WPARAM(position), 0);
}

void advanceProgress(HWND window, int32_t control, int32_t step)
{
    // The control itself holds the count, so no field has to follow it. The progress bar limits a
    // position beyond its range to the nearest end.
    const auto now = int32_t(sendDlgItemMessage(window, control, PBM_GETPOS, 0, 0));
    setProgressPos(window, control, now + step);
}

void FeedloomApp::setStatus(uint32_t textId, GazzelSubscription* subscription)
{
    std::string text = textOf(textId);
    // With a subscription the text gains its title and received count, as in "text (Title,12)";
    // null leaves the text alone.
    if (subscription)
        text += " (" + ansiBytes(subscription->ansiTitle()) + "," + std::to_string(subscription->received()) + ")";
    setText(mainWindow, CONTROL_STATUS, text);
}

std::string FeedloomApp::durationText(uint32_t seconds)
{
    // 125 seconds give "2 min 5".
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60);
}

void FeedloomApp::showElapsed(uint32_t textId, uint32_t seconds)
{
    setText(mainWindow, CONTROL_STATUS, textOf(textId) + durationText(seconds));
}

// Reads the catalogue without taking its lock: runUpdate calls this before endUpdate, while it
// still holds that lock.
void FeedloomApp::showUpdateEnd(bool stopped, uint32_t seconds)
{
    std::string text = textOf(stopped ? STRING_UPDATE_STOPPED : STRING_UPDATE_COMPLETED) + durationText(seconds);
    std::string names;
    int32_t failed = 0;
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        GazzelSubscription& s = *catalogue.subscription(i);
        if (!hasFailed(s))
            continue;
        // The count before the increment decides the separator, so the first name gets none: two
        // failures read "A, B".
        names += (failed++ ? ", " : "") + ansiBytes(s.ansiTitle());
    }
    if (failed > 0)
        text += " - " + std::to_string(failed) + textOf(STRING_SUBSCRIPTIONS_FAILED) + names;
    setText(mainWindow, CONTROL_STATUS, text);
}

// Pass held as true when the caller already has the catalogue lock. The lock is a semaphore and
// does not know its owner, so waiting for it again would time out and leave the old estimates
// standing.
void FeedloomApp::refreshEstimates(bool held)
{
    // The lock comes before the due matrix: the catalogue is read for it.
    if (!held && !catalogueLock.wait(100))
        return;
    std::vector<bool> due;
    DueMatrix matrix;
    feedloom::buildDueMatrix(catalogue, due, matrix);
    int64_t pages = 0;
    double seconds = 0.0;
    uint64_t bytes = 0;
    bool anyDue = false;
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        const GazzelSubscription* s = catalogue.subscription(i);
        const std::vector<bool>& row = matrix.rows[size_t(i)];
        int64_t own = 0;
        // One due item makes the whole subscription due. Its own files are then added once, on top
        // of the files of the due items.
        bool rowDue = false;
        for (size_t j = 0; j < row.size(); ++j)
            if (row[j]) {
                rowDue = true;
                own += s->item(int32_t(j))->fileCount();
            }
        if (rowDue) {
            anyDue = true;
            const int64_t subscriptionPages = s->fileCount() + own;
            pages += subscriptionPages;
            // The time per file is in milliseconds: 10 files at 500 ms add 5 seconds.
            seconds += double(subscriptionPages) * (double(s->timePerFile()) * 0.001);
        }
        // The size covers every subscription, due or not. It scales the present file size from the
        // items that went into the book to those selected now.
        uint32_t selected = 0, inBook = 0;
        for (int32_t j = 0; j < s->itemCount(); ++j) {
            selected += s->item(j)->isSelected() ? 1 : 0;
            inBook += s->item(j)->isSelectedInBuild() ? 1 : 0;
        }
        if (s->itemCount() > 0) {
            const uint32_t size = uint32_t(s->fileSize());
            // With 3 items selected and 2 in a book of 100000 bytes, the estimate is 150000. When
            // no item is marked as built in, the item count is the divisor, which the test above
            // keeps from being zero.
            bytes += inBook ? uint64_t(selected) * size / inBook : uint64_t(selected) * size / uint32_t(s->itemCount());
        }
    }
    // Only the totals are needed from here on. The lock goes back before the panel is written,
    // because a sent message can block until the window's thread takes it.
    if (!held)
        catalogueLock.releaseSemaphore();
    setProgressPos(mainWindow, CONTROL_PROGRESS, 0);
    // The bar's range is the number of pages expected, and onPageReceived moves it by one for each
    // page. The control takes a 32-bit range, hence the limit.
    setProgressRange(mainWindow, CONTROL_PROGRESS, int32_t(std::min<int64_t>(pages, INT32_MAX)));
    estimatedSeconds = float(seconds);
    if (anyDue)
        showEstimatedTime();
    else
        showNothingToDownload();
    if (int64_t(bytes) != shownSize) {
        shownSize = int32_t(std::min<uint64_t>(bytes, INT32_MAX));
        // Kilobytes are rounded up: 1025 bytes show as 2.
        setText(mainWindow, CONTROL_SIZE, std::to_string((uint64_t(shownSize) + 1023) / 1024) + textOf(10132));
    }
}

void FeedloomApp::showEstimatedTime()
{
    // shownSeconds holds the value last written, so an unchanged estimate sends no messages.
    if (estimatedSeconds == shownSeconds)
        return;
    shownSeconds = estimatedSeconds;
    const auto whole = uint32_t(std::max(0.0f, estimatedSeconds));
    setText(mainWindow, CONTROL_TIME_LABEL, textOf(10166));
    setText(mainWindow, CONTROL_TIME, std::to_string(whole / 60) + ":" + std::to_string(whole % 60));
}

void FeedloomApp::showNothingToDownload()
{
    if (estimatedSeconds == shownSeconds)
        return;
    shownSeconds = estimatedSeconds;
    setText(mainWindow, CONTROL_TIME_LABEL, textOf(10165));
    setText(mainWindow, CONTROL_TIME, "");
}

void FeedloomApp::onPageReceived(int32_t index)
{
    advanceProgress(mainWindow, CONTROL_PROGRESS, 1);
    GazzelSubscription* s = catalogue.subscription(index);
    setStatus(10138, s);
    // Each page takes its subscription's time per file off the estimate, which stops at zero when
    // more pages arrive than were counted.
    if (s)
        estimatedSeconds = std::max(0.0f, estimatedSeconds - float(s->timePerFile()) * 0.001f);
    showEstimatedTime();
}

void FeedloomApp::showLastSync(HWND window)
{
    const foundation::DateTime t = catalogue.newestDataTime();
    const uint64_t unixEpoch = 116444736000000000ull;
    uint64_t localTime = 0;
    SystemTime local;
    // File times count 100 ns units from 1601, and the constant is the start of 1970 in them. A
    // newest time at or before it counts as no data and empties the field, as does a failed
    // conversion.
    if (t.value() <= unixEpoch || !fileTimeToLocalFileTime(t.value(), localTime) ||
        !fileTimeToSystemTime(localTime, local)) {
        setText(window, CONTROL_LAST_SYNC, "");
        return;
    }
    char date[80] = {}, time[80] = {};
    getDateFormat(&local, DATE_SHORTDATE, nullptr, date, sizeof date);
    getTimeFormat(&local, TIME_NOSECONDS, nullptr, time, sizeof time);
    setText(window, CONTROL_LAST_SYNC, std::string(date) + " " + time);
}

void FeedloomApp::setTrayIcon(bool modify, int32_t step)
{
    NOTIFYICONDATA data;
    data.hWnd = mainWindow;
    data.uID = TRAY_ICON_ID;
    // The callback message and the tip are registered once, when the icon is added; an animation
    // step replaces the picture alone.
    data.uFlags = modify ? NIF_ICON : NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = TRAY_CALLBACK_MESSAGE;
    data.hIcon = loadIcon(step == TrayThread::TRAY_IDLE ? ICON_PROGRAM : TRAY_ICON_FIRST_STEP + step, 16);
    // Cut to one byte less than the field, which leaves room for the closing zero copied below.
    const std::string tip = textOf(STRING_CAPTION).substr(0, sizeof data.szTip - 1);
    std::memcpy(data.szTip, tip.c_str(), tip.size() + 1);
    shellNotifyIcon(modify ? NIM_MODIFY : NIM_ADD, &data);
    // An icon is loaded for every step, so its handle is freed here; otherwise each update would
    // pile them up.
    if (data.hIcon)
        destroyIcon(data.hIcon);
}

void FeedloomApp::removeTrayIcon()
{
    NOTIFYICONDATA data;
    data.hWnd = mainWindow;
    data.uID = TRAY_ICON_ID;
    shellNotifyIcon(NIM_DELETE, &data);
}

void FeedloomApp::onTrayMessage(HWND window, uint32_t mouseMessage)
{
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        onCommand(window, COMMAND_OPEN);
        return;
    }
    if (mouseMessage != WM_RBUTTONUP)
        return;
    HMENU menu = loadMenu(nullptr, MENU_TRAY);
    if (!menu)
        return;
    // The same probe as in the tray thread: if the lock cannot be had, an update is running and
    // "update now" is greyed.
    if (updateLock.wait(0))
        updateLock.releaseSemaphore();
    else
        platform::enableMenuItem(menu, COMMAND_UPDATE_NOW, MF_BYCOMMAND | MF_GRAYED);
    POINT cursor;
    getCursorPos(&cursor);
    trackPopupMenu(getSubMenu(menu, 0), TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, window);
    destroyMenu(menu);
}

void FeedloomApp::startBackgroundThreads()
{
    // Without either thread the program runs on, without its icon or
    // without taking hand-overs.
    gazzelListener.initWithSelf(&gazzelListenerThread);
    const bool listenerFailed = gazzelListener.start();
    (void)listenerFailed;
    trayThread.initWithSelf(&trayThreadProc);
    const bool trayFailed = trayThread.start();
    (void)trayFailed;
    startConduitWatcher();
}

void FeedloomApp::stopBackgroundThreads()
{
    // The tray thread and the conduit watcher both wait on this event, so it must be set before
    // any join.
    stopEvent.setEvent();
    // The threads write the panel with sent messages: those are served
    // meanwhile, so a thread caught in one can finish its turn.
    for (AppThread* t : {static_cast<AppThread*>(&trayThread), &gazzelListener, &conduitWatcher}) {
        if (!t->handle())
            continue;
        // Each thread gets up to 500 waits of 10 ms, about 5 seconds; one that has not ended by
        // then is no longer waited for.
        for (uint32_t waited = 0; waited < BACKGROUND_JOIN_MS; waited += BACKGROUND_JOIN_STEP_MS) {
            if (foundation::waitForHandle(t->handle(), BACKGROUND_JOIN_STEP_MS))
                break;
            MSG pending;
            // Peeking delivers pending sent messages, and PM_NOREMOVE leaves posted ones in the
            // queue.
            peekMessage(&pending, nullptr, 0, 0, PM_NOREMOVE);
        }
    }
}

} // namespace feedloom
