// Tray icons: a record per (window, id), shown through QSystemTrayIcon on
// the GUI thread when the display has a tray.
#include "platform/controls/TrayIcon.h"

#include "platform/Message.h"
#include "platform/system/Text.h"
#include "platform/controls/ControlState.h"
#include "platform/controls/ResponderHooks.h"
#include "platform/ui/QtHost.h"
#include "platform/ui/WindowSystem.h"

#include <QSystemTrayIcon>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

namespace platform {

namespace {

// What has been set for an icon so far. NIM_MODIFY may carry just some of the fields, so the
// others are taken from here when the icon is presented again.
struct IconRecord {
    UINT callback = 0;
    std::string tip;
};

using Key = std::pair<HWND, UINT>;

// Guards icons(), which callers on different threads may reach. shown() needs no lock because it
// is touched only in lambdas run on the GUI thread.
std::mutex& trayLock()
{
    static std::mutex m;
    return m;
}
std::map<Key, IconRecord>& icons()
{
    static std::map<Key, IconRecord> m;
    return m;
}
std::map<Key, QSystemTrayIcon*>& shown() // GUI thread only
{
    static std::map<Key, QSystemTrayIcon*> m;
    return m;
}

// Asks once and keeps the answer for the life of the process. The result is read right after the
// lambda, hence QtHost::call here where present uses post.
bool trayAvailable()
{
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        if (controls::interactiveDisplay())
            ui::QtHost::call([] { available = QSystemTrayIcon::isSystemTrayAvailable(); });
        if (!available)
            std::fprintf(stderr, "tray icon not shown: this display has no system tray\n");
    });
    return available;
}

void present(const Key& key, const IconRecord& rec, HICON icon, bool iconGiven, bool remove)
{
    // The image is made before posting, so the caller may destroy its HICON once shellNotifyIcon
    // returns; the lambda holds copies of what it needs.
    QImage image = iconGiven ? ui::iconImage(icon) : QImage();
    QString tip = QString::fromStdString(ansiToUtf8(rec.tip));
    UINT callback = rec.callback;
    ui::QtHost::post([=] {
        auto& map = shown();
        auto it = map.find(key);
        if (remove) {
            if (it != map.end()) {
                delete it->second;
                map.erase(it);
            }
            return;
        }
        QSystemTrayIcon* t = it == map.end() ? nullptr : it->second;
        if (!t) {
            t = new QSystemTrayIcon;
            map[key] = t;
        }
        // The callback may have changed, so the earlier connection goes first. Without this, each
        // update would add a connection and one click would post several messages.
        QObject::disconnect(t, &QSystemTrayIcon::activated, nullptr, nullptr);
        QObject::connect(t, &QSystemTrayIcon::activated, [key, callback](QSystemTrayIcon::ActivationReason why) {
            LPARAM what = why == QSystemTrayIcon::DoubleClick ? WM_LBUTTONDBLCLK
                : why == QSystemTrayIcon::Context              ? WM_RBUTTONUP
                                                               : WM_LBUTTONUP;
            if (callback)
                postMessage(key.first, callback, key.second, what);
        });
        // With no new image the icon keeps the one it has, as when just the tip is modified.
        if (!image.isNull())
            t->setIcon(QIcon(QPixmap::fromImage(image)));
        t->setToolTip(tip);
        t->show();
    });
}

} // namespace

bool shellNotifyIcon(uint32_t message, const NOTIFYICONDATA* data)
{
    if (!data)
        return false;
    Key key {data->hWnd, data->uID};
    IconRecord rec;
    {
        std::lock_guard lk(trayLock());
        auto it = icons().find(key);
        bool exists = it != icons().end();
        // Rejects both mismatches at once: an add of an existing icon compares true with true, a
        // modify or delete of an absent one false with false. Past this point a delete has a valid
        // iterator.
        if ((message == NIM_ADD) == exists)
            return false;
        // An unknown message for an existing icon gets past the test above and would otherwise be
        // treated as a modify.
        if (message != NIM_ADD && message != NIM_MODIFY && message != NIM_DELETE)
            return false;
        if (message == NIM_DELETE) {
            icons().erase(it);
        } else {
            IconRecord& r = icons()[key];
            if (data->uFlags & NIF_MESSAGE)
                r.callback = data->uCallbackMessage;
            if (data->uFlags & NIF_TIP)
                r.tip = controls::boundedText(data->szTip, sizeof data->szTip);
            rec = r;
        }
    }
    // Done after the lock is released, since trayAvailable may wait for the GUI thread. Without a
    // tray the record is still kept and the result is still true.
    if (trayAvailable())
        present(key, rec, data->hIcon, (data->uFlags & NIF_ICON) != 0, message == NIM_DELETE);
    return true;
}

bool trayIconExists(HWND hwnd, UINT id)
{
    std::lock_guard lk(trayLock());
    return icons().count(Key {hwnd, id}) != 0;
}

} // namespace platform
