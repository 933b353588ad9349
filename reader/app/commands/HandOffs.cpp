// Hand-offs start other programs with argument vectors, never through a
// shell: an address or a book path is always one argument, whatever blanks
// or quotes it holds.
#include "reader/app/commands/HandOffs.h"

#include "reader/app/support/AnsiBytes.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderFrame.h"
#include "reader/app/window/ReaderPreferences.h"

#include "foundation/text/ByteString.h"
#include "foundation/shell/ShellCommand.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/system/Files.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/system/ShellOpen.h"
#include "platform/ui/Clipboard.h"

#include <optional>
#include <string>
#include <vector>

namespace reader {

namespace {

constexpr int32_t SEND_CAPTION = 230;
constexpr int32_t OPEN_A_BOOK_FIRST = 43;
constexpr int32_t NO_DEVICE_SENDER = 297;
constexpr int32_t DEVICE_SENDER_NOT_STARTED = 298;

// openKey answers non-zero on failure, which ends here as nullopt. The callers then fall back:
// deviceSender to an empty text, startExternalProgram to the program name it was given.
std::optional<std::string> registryText(platform::RegistryHive hive, const char* path, const char* name)
{
    platform::RegistryKey key;
    if (platform::RegistryKey(hive).openKey(path, key))
        return std::nullopt;
    return key.queryString(name);
}

// A clipboard block: the converted text and a zero terminator of its unit.
std::vector<uint8_t> textBlock(const foundation::String& text, int32_t codePage, size_t terminator)
{
    // The conversion changes the string it is called on, so it runs on a local one; copyText
    // passes the same text in twice, once for each code page.
    foundation::String converted;
    converted.assignFrom(text);
    std::vector<uint8_t> block;
    // A failed conversion leaves the block empty, without even a terminator, and copyText skips
    // that format.
    if (!converted.convertToCodePage(codePage))
        return block;
    const uint8_t* data = converted.data();
    block.assign(data, data + converted.byteLength());
    // "abc" gives 6 + 2 = 8 bytes in UTF-16 and 3 + 1 = 4 in a single-byte code page.
    block.resize(block.size() + terminator, 0);
    return block;
}

} // namespace

bool isWebAddress(std::string_view address)
{
    const auto startsNoCase = [&](std::string_view prefix) {
        if (address.size() <= prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            // Only the address is folded to lower case, so a prefix passed in must already be
            // lower case.
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

void ReaderController::copyText(const foundation::String& text)
{
    // Empty text returns before the clipboard is opened, so its old content stays. Past this line
    // the clipboard is open and has to be closed again at the end.
    if (text.isEmpty() || !platform::openClipboard(canvas ? canvas->window() : nullptr))
        return;
    platform::emptyClipboard();
    // Each block is sized from its own conversion: a UTF-16 text takes two
    // bytes a character and a two-byte terminator.
    std::vector<uint8_t> unicode = textBlock(text, foundation::CODE_PAGE_UTF16, 2);
    std::vector<uint8_t> ansi = textBlock(text, foundation::ansiCodePage(), 1);
    // The two formats stand alone: if one conversion fails, the other block is still offered.
    if (!unicode.empty())
        platform::setClipboardData(platform::CF_UNICODETEXT, std::move(unicode));
    if (!ansi.empty())
        platform::setClipboardData(platform::CF_OEMTEXT, std::move(ansi));
    platform::closeClipboard();
}

void ReaderController::openInBrowser(const foundation::ByteString& address)
{
    // The browser would open files and run other schemes' handlers too.
    if (!isWebAddress(address.view()))
        return;
    foundation::String verb, type, line;
    // Whatever program is registered for .htm files is taken as the browser.
    if (foundation::findShellCommand(foundation::String::fromCString(".htm"), verb, type, line)) {
        const std::vector<std::string> words =
            platform::splitCommandLine(std::string_view(reinterpret_cast<const char*>(line.data()), line.byteLength()));
        // Only the first word, the program, is used; the rest of the registered line is dropped
        // and the address becomes the sole argument. A line without words falls through to
        // shellOpen.
        if (!words.empty()) {
            startProgram(words[0], {std::string(address.view())});
            return;
        }
    }
    // This route does not pass through startProgram, so it has to leave full screen itself.
    leaveFullScreen();
    platform::shellOpen(address.view());
}

void ReaderController::startExternalProgram(const foundation::ByteString& programText,
                                            const foundation::ByteString& arguments)
{
    std::string program(programText.view());
    const std::string args(arguments.view());
    // This program is not started, only addressed if its window is found. The word goes into the
    // window's text first, because the message posted after it carries no data and only tells the
    // program to look.
    if (asciiEqualNoCase(program, "Petit Verbarium")) {
        platform::HWND dictionary = platform::findWindow(nullptr, "PETIT VERBARIUM 2001");
        if (dictionary && !args.empty() && platform::setWindowText(dictionary, args.c_str()))
            platform::postMessage(dictionary, DICTIONARY_LOOKUP_MESSAGE, 0, 0);
        return;
    }
    // A placeholder for a path kept in the registry; without that entry the text goes on to
    // startProgram unchanged.
    if (asciiEqualNoCase(program, "%FEEDLOOM%"))
        if (std::optional<std::string> path =
                registryText(platform::RegistryHive::CurrentUser, "Software\\Inkvale\\Feedloom", "FEEDLOOM EXE"))
            program = *path;
    startProgram(program, platform::splitArguments(args));
}

bool ReaderController::sendToDevice(const foundation::ByteString& bookPath, const foundation::ByteString& device)
{
    const std::string path(bookPath.view());
    if (path.empty() || !platform::isRegularFile(path))
        return false;
    // This device is served by the reader's own executable, started again with a switch; any other
    // device text, the empty one included, goes to the registered sender.
    if (device.view() == "quillox")
        return startProgram(platform::PathArg::native(platform::executablePathOs()), {"/sendtopda=quillox", path});
    const std::string launcher = deviceSender();
    if (launcher.empty())
        return false;
    return startProgram(launcher, {"/sendtopda", path});
}

// Empty means no sender is registered. Both callers test for that before they start anything.
std::string ReaderController::deviceSender() const
{
    return registryText(platform::RegistryHive::LocalMachine, "SOFTWARE\\InkvaleHouse\\Inkvale Reader",
                        "SendBookTWFullName")
        .value_or(std::string());
}

void ReaderController::sendLastBookToDevice()
{
    const std::string path = preferences ? ansiBytes(preferences->lastBook) : std::string();
    if (path.empty() || !platform::isRegularFile(path)) {
        messageBox(SEND_CAPTION, OPEN_A_BOOK_FIRST, MESSAGE_ERROR);
        return;
    }
    const std::string sender = deviceSender();
    if (sender.empty()) {
        messageBox(SEND_CAPTION, NO_DEVICE_SENDER, MESSAGE_WARNING);
        return;
    }
    // The file and the sender were checked just above, each with its own message, so a false here
    // is reported as a failed start. The empty device text picks the registered sender.
    if (!sendToDevice(foundation::ByteString(path.data(), uint32_t(path.size())), foundation::ByteString()))
        messageBoxAbout(SEND_CAPTION, DEVICE_SENDER_NOT_STARTED, ansiString(sender), MESSAGE_ERROR);
}

void ReaderController::leaveFullScreen()
{
    // The other program should not start hidden behind a full-screen reader.
    if (canvas && canvas->window())
        platform::sendMessage(canvas->window(), MESSAGE_LEAVE_FULL_SCREEN, 0, 0);
}

// The argument-vector starts in these methods all come through here, so full screen is left before
// the other program is launched.
bool ReaderController::startProgram(const platform::PathArg& program, const std::vector<std::string>& arguments)
{
    leaveFullScreen();
    return platform::shellExecute(program, arguments);
}

} // namespace reader
