// The clipboard's store lives in the process so that it works the same
// with or without a display (the tests read it through the hook); a real
// display gets the text through Qt's clipboard on the GUI thread.
#include "platform/ui/Clipboard.h"

#include "platform/system/Text.h"
#include "platform/Window.h"
#include "platform/kernel/Thread.h"
#include "platform/ui/QtHost.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

// Keeps the clipboard as one process-wide map from format number to bytes, guarded by one mutex. A
// thread opens it, empties it or sets blocks, then closes it; the functions that empty, set, read
// and close refuse when another thread is the opener or nobody is. Closing is what publishes: if
// anything changed since the last publication, the stored formats are turned into one string,
// which is posted to the GUI thread when a real display exists.
struct ClipboardState {
    std::mutex m;
    bool open = false;
    uint32_t openerThread = 0;
    bool changed = false;
    std::map<uint32_t, std::vector<uint8_t>> formats;
};

ClipboardState& state()
{
    static ClipboardState s;
    return s;
}

// Reads the opener fields without locking, so the caller must already hold s.m.
bool openedHere(const ClipboardState& s) { return s.open && s.openerThread == currentThreadId(); }

// The desktop's text from what the clipboard holds; no text clears it.
QString desktopText(const std::map<uint32_t, std::vector<uint8_t>>& formats)
{
    if (auto it = formats.find(CF_UNICODETEXT); it != formats.end()) {
        std::u16string units;
        // The bound i + 1 < size drops an odd last byte and copes with an empty block. The low
        // byte comes first: 0x41, 0x00 gives 0x0041, the letter A.
        for (size_t i = 0; i + 1 < it->second.size(); i += 2) {
            const char16_t u = char16_t(it->second[i] | (it->second[i + 1] << 8));
            if (u == 0)
                break;
            units.push_back(u);
        }
        return QString::fromUtf16(units.data(), qsizetype(units.size()));
    }
    for (uint32_t format : {CF_TEXT, CF_OEMTEXT}) {
        if (auto it = formats.find(format); it != formats.end()) {
            std::string bytes(it->second.begin(), it->second.end());
            // A block without a zero byte is used whole, so the terminator is optional here.
            bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
            const std::string utf8 = ansiToUtf8(bytes);
            return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        }
    }
    return {};
}

} // namespace

bool openClipboard(HWND)
{
    ClipboardState& s = state();
    std::lock_guard lock(s.m);
    // The same thread may open again, but openings are not counted: one close ends them all.
    if (s.open && s.openerThread != currentThreadId())
        return false;
    s.open = true;
    s.openerThread = currentThreadId();
    return true;
}

bool emptyClipboard()
{
    ClipboardState& s = state();
    std::lock_guard lock(s.m);
    if (!openedHere(s))
        return false;
    // Counts as a change even when nothing was stored, so closing right afterwards clears the
    // desktop's text.
    s.formats.clear();
    s.changed = true;
    return true;
}

bool setClipboardData(uint32_t format, std::vector<uint8_t> block)
{
    ClipboardState& s = state();
    std::lock_guard lock(s.m);
    if (!openedHere(s) || format == 0)
        return false;
    s.formats[format] = std::move(block);
    s.changed = true;
    return true;
}

bool getClipboardData(uint32_t format, std::vector<uint8_t>& out)
{
    ClipboardState& s = state();
    std::lock_guard lock(s.m);
    auto it = s.formats.find(format);
    // The end iterator is tested before out is touched, so a failed call leaves the caller's
    // buffer as it was.
    if (!openedHere(s) || it == s.formats.end())
        return false;
    out = it->second;
    return true;
}

bool isClipboardFormatAvailable(uint32_t format)
{
    ClipboardState& s = state();
    std::lock_guard lock(s.m);
    return s.formats.count(format) != 0;
}

bool closeClipboard()
{
    ClipboardState& s = state();
    QString text;
    {
        std::lock_guard lock(s.m);
        if (!openedHere(s))
            return false;
        s.open = false;
        s.openerThread = 0;
        // Opening only to read ends here and leaves the desktop's clipboard alone.
        if (!s.changed)
            return true;
        s.changed = false;
        // Built while the lock is held, since another thread may change the formats as soon as it
        // is released. The posted lambda carries its own copy of the string.
        text = desktopText(s.formats);
    }
    // Only a running window system can have a display; asking starts none.
    if (ui::QtHost::started() && hasRealDisplay())
        ui::QtHost::post([text] {
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                text.isEmpty() ? clipboard->clear() : clipboard->setText(text);
        });
    return true;
}

namespace testing {

std::optional<std::vector<uint8_t>> clipboardData(uint32_t format)
{
    ClipboardState& s = state();
    std::lock_guard lock(s.m);
    auto it = s.formats.find(format);
    if (it == s.formats.end())
        return std::nullopt;
    return it->second;
}

} // namespace testing

} // namespace platform
