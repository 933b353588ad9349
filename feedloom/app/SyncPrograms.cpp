// The outside programs of an update: the handheld sync manager, the sibling
// send programs and the reader in its send-to-device role. Each is started
// with an argument vector (never through a shell, so a path with blanks or
// quotes stays one argument) and left to run; nothing waits for it or
// reports a failure.
#include "feedloom/app/SyncPrograms.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/FeedloomApp.h"
#include "foundation/palm/Destination.h"
#include "foundation/shell/RegistryString.h"
#include "platform/controls/ControlTypes.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"

#include <optional>

namespace feedloom {

using foundation::String;
using namespace platform;

namespace {

constexpr const char* APP_PATHS = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* READER_SEND_SWITCH = "/sendtopda=quillox";
constexpr const char* READER_SILENT_SWITCH = "/silent";

std::optional<std::string> readMachineText(const char* keyPath, const char* valueName)
{
    RegistryKey key;
    if (RegistryKey(RegistryHive::LocalMachine).openKey(keyPath, key) != 0)
        return std::nullopt;
    String value;
    if (!foundation::readRegistryString(key, valueName, value))
        return std::nullopt;
    return ansiBytes(value);
}

// The sync manager App Paths names: the first key that opens decides,
// even when its value is missing.
std::optional<std::string> syncManagerPath()
{
    for (const char* program : {"WCESMGR.EXE", "SYNCMGR.EXE"}) {
        RegistryKey key;
        if (RegistryKey(RegistryHive::LocalMachine).openKey(std::string(APP_PATHS) + program, key) != 0)
            continue;
        String value;
        if (!foundation::readRegistryString(key, "", value))
            return std::nullopt;
        return ansiBytes(value);
    }
    return std::nullopt;
}

void start(const std::string& program, const std::vector<std::string>& args, int32_t showCommand)
{
    if (program.empty())
        return;
    Process started = startWithParameters(PathArg(program), buildArguments(args), showCommand);
    (void)started; // closing the handle leaves the program running
}

// A program of the installation folder.
std::string installedProgram(GazzelCatalogue& catalogue, const char* name)
{
    const std::string folder = ansiBytes(catalogue.installFolder());
    return folder.empty() ? std::string() : joinPath(folder, name);
}

} // namespace

bool isReaderInstalled()
{
    const auto path = readMachineText(READER_KEY, READER_PATH_VALUE);
    return path && !path->empty();
}

bool startReader(const std::vector<std::string>& arguments)
{
    const auto path = readMachineText(READER_KEY, READER_PATH_VALUE);
    if (!path || path->empty())
        return false;
    start(*path, arguments, SW_SHOWNORMAL);
    return true;
}

void FeedloomApp::startCeSync()
{
    if (const auto manager = syncManagerPath())
        start(*manager, {"/syncnow"}, SW_HIDE);
}

void FeedloomApp::startEpocSync()
{
    ++epocSyncRequests;
    start(installedProgram(catalogue, "zevoepocsync.exe"), {"-connect"}, SW_SHOWNORMAL);
}

void FeedloomApp::sendToPendra(const String& bookPath)
{
    start(installedProgram(catalogue, "zevozdqsync.exe"), {"-s", "-i", ansiBytes(bookPath)}, SW_SHOWNORMAL);
}

void FeedloomApp::sendToCasio(const String& bookPath)
{
    const auto folder = specialFolder(SpecialFolder::Program);
    if (!folder)
        return;
    // One command line of two unquoted paths would split a path with
    // blanks; the book goes as one argument instead.
    start(joinPath(*folder, "ZevoCeSendEbook.exe"), {"-s", "-w", ansiBytes(bookPath)}, SW_HIDE);
}

void FeedloomApp::sendToDeviceType(const String& bookPath)
{
    const std::string type = ansiBytes(catalogue.deviceType());
    if (equalsAsciiNoCase(type, "Pendra"))
        sendToPendra(bookPath);
    else if (equalsAsciiNoCase(type, "CasioBE300"))
        sendToCasio(bookPath);
}

void FeedloomApp::sendToDevice()
{
    foundation::Destination desktop;
    const bool usable = foundation::detectQuilloxDesktop(desktop) && isReaderInstalled();
    if (!usable)
        return;
    std::vector<std::string> arguments {READER_SEND_SWITCH, READER_SILENT_SWITCH};
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        const bool* built = builtFlags.get(uint32_t(i));
        if (built && *built)
            arguments.push_back(ansiBytes(catalogue.subscription(i)->prcPath()));
    }
    if (arguments.size() > 2)
        startReader(arguments);
}

} // namespace feedloom
