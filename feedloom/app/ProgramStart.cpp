/*
 * Carries out one start of the program: winMain compares the command line with its switches and
 * either acts on an instance already running or runs the main dialog itself. Starts find each
 * other through names known to Windows: the main window's title, two events, a pipe and the
 * registry value with the installed program's path. The order in winMain matters. Resources and
 * server addresses are loaded first, and registration comes before the last search for a window,
 * because it may end an instance that was installed in another folder.
 */
#include "feedloom/app/ProgramStart.h"

#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/StartupRegistration.h"
#include "foundation/shell/CommandLine.h"
#include "feedloom/app/ServerAddresses.h"
#include "foundation/shell/RegistryString.h"
#include "foundation/system/SyncHandle.h"
#include "foundation/pipe/MessageQueue.h"
#include "foundation/pipe/PipeChannel.h"
#include "foundation/pipe/PipeMessage.h"
#include "platform/Message.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"

namespace feedloom {

using foundation::String;
using namespace platform;

namespace {

constexpr uint32_t EXIT_WAIT_MS = 1000;

bool startsWith(const std::u16string& text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

int handOverGazzel(const std::u16string& afterSwitch)
{
    // Created and set before an instance is looked for or started, so that one started here can
    // find it already set.
    foundation::SyncHandle event;
    event.createEvent(GAZZEL_EVENT, nullptr);
    event.setEvent();
    if (!findMainWindow() && !startInstalledFeedloom(std::string(), SW_HIDE))
        return 1;
    foundation::MessageQueue outbound, inbound;
    foundation::PipeChannel channel;
    if (channel.start(outbound, inbound, GAZZEL_PIPE, false, false, GAZZEL_HANDOVER_TIMEOUT_MS)) {
        const GazzelHandOver handOver = readGazzelHandOver(afterSwitch);
        auto* message = new foundation::PipeFileMessage;
        message->command = handOver.command;
        message->path.assignFrom(handOver.path);
        outbound.post(message);
        // The queue has to be empty before the channel stops, or the message could be lost unsent.
        outbound.waitUntilEmpty();
        channel.stop();
    }
    return 0;
}

} // namespace

HWND findMainWindow()
{
    if (HWND window = findWindow(nullptr, MAIN_WINDOW_TITLE))
        return window;
    return findWindow(nullptr, OLD_MAIN_WINDOW_TITLE);
}

void killRunningInstance()
{
    HWND window = findMainWindow();
    if (!window)
        return;
    // The time limit keeps a hung instance from blocking this one. With the fixed sleep and the
    // polling after it, up to 20 steps of 50 ms, the whole wait can reach about three seconds.
    LRESULT ignored = 0;
    sendMessageTimeout(window, WM_COMMAND, makeWParam(COMMAND_EXIT, 0), 0, 0, EXIT_WAIT_MS, &ignored);
    foundation::sleepMs(EXIT_WAIT_MS);
    // Ended only when it is still there and runs this program for this user.
    for (uint32_t waited = 0; waited < EXIT_WAIT_MS && isWindow(window); waited += 50)
        foundation::sleepMs(50);
    if (isWindow(window))
        terminateWindowProcess(window, 0);
}

bool readInstalledExePath(String& path)
{
    RegistryKey key;
    if (RegistryKey(RegistryHive::CurrentUser).openKey(FEEDLOOM_KEY, key) != 0)
        return false;
    // A missing value and an empty one both count as no installed program.
    return foundation::readRegistryString(key, "Feedloom Exe", path) && !path.isEmpty();
}

bool startInstalledFeedloom(const std::string& parameters, int32_t showCommand)
{
    String path;
    if (!readInstalledExePath(path))
        return false;
    return startWithParameters(PathArg(ansiBytes(path)), parameters, showCommand).valid();
}

GazzelHandOver readGazzelHandOver(const std::u16string& afterSwitch)
{
    GazzelHandOver out;
    // For -remove "C:\a b.gazzel" the first 8 characters go, then the opening quote, and the text
    // is cut at the closing one, which leaves C:\a b.gazzel with GAZZEL_REMOVE. Without a closing
    // quote the text is kept to its end.
    std::u16string rest = afterSwitch;
    if (startsWith(rest, u"-remove ")) {
        out.command = GAZZEL_REMOVE;
        rest.erase(0, 8);
    }
    if (!rest.empty() && rest[0] == u'"') {
        rest.erase(0, 1);
        const size_t close = rest.find(u'"');
        if (close != std::u16string::npos)
            rest.resize(close);
    }
    const size_t first = rest.find_first_not_of(u' ');
    // When nothing but blanks is left, the whole rest is erased and the path is empty.
    rest.erase(0, first == std::u16string::npos ? rest.size() : first);
    out.path = foundation::stringOfUnits(rest);
    return out;
}

bool startsVisible(int32_t showCommand, const std::u16string& commandLine)
{
    if (showCommand == SW_HIDE || showCommand == SW_SHOWMINIMIZED || showCommand == SW_MINIMIZE ||
        showCommand == SW_SHOWMINNOACTIVE)
        return false;
    return commandLine != u"-m";
}

int winMain(const String& commandLine, int32_t showCommand)
{
    installResources();
    loadServerAddressSettings();
    const std::u16string line = foundation::unitsOf(commandLine);
    // Handled before registerAtStartup, so a start that just ends the running instance registers
    // nothing.
    if (line == u"-k") {
        killRunningInstance();
        return 0;
    }
    // Held until the program ends: an instance that this start becomes
    // finds it set and begins with a handheld-sync update.
    foundation::SyncHandle conduitEvent;
    if (line == u"-conduit") {
        conduitEvent.createEvent(CONDUIT_EVENT, nullptr);
        conduitEvent.setEvent();
        if (findMainWindow())
            return 0;
    } else if (startsWith(line, u"-gazzel ")) {
        return handOverGazzel(line.substr(8));
    }
    registerAtStartup();
    const bool visible = startsVisible(showCommand, line);
    if (HWND running = findMainWindow()) {
        if (visible)
            setForegroundWindow(running);
        showWindow(running, showCommand);
        return 0;
    }
    initCommonControls();
    FeedloomApp app;
    app.runMainDialog(visible);
    return 0;
}

} // namespace feedloom
