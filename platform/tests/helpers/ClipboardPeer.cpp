// The two ends of the desktop's clipboard on the display named by DISPLAY.
//   ClipboardPeer own <text> <ready> <done>  copies the text (UTF-8) through
//       the platform's clipboard, creates <ready> once it is on the desktop,
//       and keeps serving it until <done> exists (at most 20 s).
//   ClipboardPeer read <out>  writes the desktop clipboard's text to <out>.
// Exit 0 on success, 2 without a real display, 1 otherwise.
#include "platform/Window.h"
#include "platform/system/Text.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/QtHost.h"

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (!platform::hasRealDisplay())
        return 2;
    if (argc == 5 && std::strcmp(argv[1], "own") == 0) {
        const std::u16string units = platform::utf8ToUtf16(argv[2]);
        std::vector<uint8_t> block;
        for (char16_t u : units)
            block.insert(block.end(), {uint8_t(u & 0xFF), uint8_t(u >> 8)});
        block.insert(block.end(), {0, 0});
        if (!platform::openClipboard(nullptr) || !platform::emptyClipboard() ||
            !platform::setClipboardData(platform::CF_UNICODETEXT, block) || !platform::closeClipboard())
            return 1;
        // The hand-off was queued for the GUI thread before this call.
        platform::ui::QtHost::call([] {});
        if (std::FILE* ready = std::fopen(argv[3], "w"))
            std::fclose(ready);
        for (int i = 0; i < 1000 && access(argv[4], F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        std::string text;
        platform::ui::QtHost::call([&] {
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                text = clipboard->text().toStdString();
        });
        std::FILE* out = std::fopen(argv[2], "w");
        if (!out)
            return 1;
        std::fwrite(text.data(), 1, text.size(), out);
        return std::fclose(out) == 0 && !text.empty() ? 0 : 1;
    }
    return 1;
}
