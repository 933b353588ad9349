// The start-up registration. Registry texts are written in the ANSI page;
// failures of the registry and of the Palm desktop's libraries only end
// the step they belong to.
#include "feedloom/app/StartupRegistration.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/Resources.h"
#include "foundation/palm/Destination.h"
#include "foundation/shell/RegistryString.h"
#include "platform/io/ConduitManager.h"
#include "platform/system/Files.h"
#include "platform/system/Guid.h"
#include "platform/system/Paths.h"
#include "platform/system/Registry.h"

#include <algorithm>
#include <optional>
#include <string>

namespace feedloom {

using foundation::String;
using platform::RegistryHive;
using platform::RegistryKey;

namespace {

constexpr int16_t PALM_DESKTOP_PATH = 1;
constexpr const char* CONFIG_FILE = "config.xml";
constexpr const char* GAZZEL_TYPE = "inkvale.subscription";
constexpr const char* GAZZEL_CONTENT_TYPE = "application/x-inkvale-subscription";
constexpr uint32_t GAZZEL_ICON = 178;
constexpr uint32_t BROWSER_FLAGS = 8;
constexpr uint32_t EDIT_FLAGS = 0x10000;
constexpr size_t APPLICATION_PREFIX_LENGTH = 11; // "Application"
// The search for conduit subkeys passes over longer names, even when they begin with
// "Application".
constexpr size_t MAX_SUBKEY_NAME = 31;

struct RunningProgram {
    std::string folder; // ANSI, no trailing separator
    std::string path;
};

// The program's folder is the platform's program folder (tests move it);
// its path that folder's copy of the running executable.
std::optional<RunningProgram> runningProgram()
{
    const std::optional<std::string> folder = platform::specialFolder(platform::SpecialFolder::Program);
    const std::string exe = platform::osTextToAnsi(platform::executablePathOs());
    if (!folder || folder->empty() || exe.empty())
        return std::nullopt;
    return RunningProgram{*folder, platform::joinPath(*folder, platform::fileNameOf(exe))};
}

// The callers here ignore the result, so one value that cannot be written does not keep the next
// from being tried.
bool writeString(const RegistryKey& key, const char* name, std::string_view text)
{
    return foundation::writeRegistryString(key, name, ansiText(text));
}

// Opens the key without creating it; registerProgramPaths is what creates it.
bool openProgramKey(RegistryKey& key)
{
    return RegistryKey(RegistryHive::CurrentUser).openKey(FEEDLOOM_KEY, key) == 0;
}

// The folder is the value that registerProgramPaths wrote earlier in the same start. Without it
// the bare library name is returned, with no folder.
std::string conduitLibraryPath()
{
    RegistryKey key;
    String folder;
    if (!openProgramKey(key) || !foundation::readRegistryString(key, "Installation path", folder))
        return CONDUIT_LIBRARY;
    return platform::joinPath(ansiBytes(folder), CONDUIT_LIBRARY);
}

// The Palm desktop's folder, asked of the installer library loaded before;
// nullopt when its function is missing or gives nothing.
std::optional<std::string> palmDesktopFolder(platform::ConduitManagerProvider& palm)
{
    std::string folder;
    // The function is checked for before it is called, and a result of 0 from getPath means that
    // no folder was given.
    if (!palm.hasFunction("PltGetPath") || palm.getPath(PALM_DESKTOP_PATH, folder) == 0)
        return std::nullopt;
    return folder;
}

// Used both to refresh an existing subkey and to fill a new one. The "Creator" written here is
// what registerConduitInRegistry looks for at the next start, so a second run finds the subkey
// again instead of adding another.
void writeConduitValues(const RegistryKey& key)
{
    key.setDword("Priority", CONDUIT_PRIORITY);
    key.setDword("Creator", CONDUIT_CREATOR);
    writeString(key, "Name", CONDUIT_TITLE);
    writeString(key, "Conduit", conduitLibraryPath());
}

// The number after "Application" (its leading digits); 0 when none.
uint32_t applicationNumber(std::string_view name)
{
    // Digits are read from index 11 on, so "Application12" gives 12 and "Application" gives 0. The
    // 64-bit sum is capped at UINT32_MAX at each step and cannot overflow, however many digits
    // follow.
    uint64_t n = 0;
    for (size_t i = APPLICATION_PREFIX_LENGTH; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        n = std::min<uint64_t>(n * 10 + uint64_t(name[i] - '0'), UINT32_MAX);
    return uint32_t(n);
}

} // namespace

// registerProgramPaths goes first because the conduit steps read the installation path it writes.
// The registry fallback runs just when the conduit manager could not be used.
void registerAtStartup()
{
    registerProgramPaths();
    registerGazzelFileType();
    if (!registerHotSyncConduit())
        registerConduitInRegistry();
}

void registerProgramPaths()
{
    RegistryKey key;
    if (RegistryKey(RegistryHive::CurrentUser).createKey(FEEDLOOM_KEY, key) != 0)
        return;
    const std::optional<RunningProgram> program = runningProgram();
    if (!program)
        return;
    // The earlier path has to be read before the new one is written over it below.
    String earlier;
    if (foundation::readRegistryString(key, "Feedloom Exe", earlier) && !earlier.isEmpty()) {
        const std::string earlierPath = ansiBytes(earlier);
        const std::string_view earlierFolder = platform::parentOf(earlierPath);
        // Folders are compared without regard to ASCII case, so a path that differs just in case
        // is the same installation. For another folder, the running instance is ended before its
        // configuration is copied.
        if (!equalsAsciiNoCase(earlierFolder, program->folder)) {
            killRunningInstance();
            const std::string from = platform::joinPath(earlierFolder, CONFIG_FILE);
            const std::string to = platform::joinPath(program->folder, CONFIG_FILE);
            // A configuration already in the new folder wins over the earlier one.
            if (!platform::fileExists(platform::PathArg(to)))
                platform::copyFile(platform::PathArg(from), platform::PathArg(to), true);
        }
    }
    writeString(key, "Installation path", program->folder);
    writeString(key, "Feedloom Exe", program->path);
    // Written just when the value is absent, so the identifier stays the same over later starts.
    if (!key.queryString("Random ID")) {
        platform::Guid guid;
        if (platform::createGuid(guid)) {
            const std::string braced = platform::guidText(guid);
            // The first and the last character, the braces, are cut off.
            writeString(key, "Random ID", std::string_view(braced).substr(1, braced.size() - 2));
        }
    }
}

// Builds the type from the extension inwards: ".gazzel" names the type, and the type holds the
// icon and the open command. A key that cannot be created ends the steps that depend on it, and
// what was written before stays. An empty value name stands for a key's default value.
void registerGazzelFileType()
{
    const std::optional<RunningProgram> program = runningProgram();
    if (!program)
        return;
    const RegistryKey classes(RegistryHive::ClassesRoot);
    RegistryKey extension, type, icon, shell;
    if (classes.createKey(".gazzel", extension) != 0)
        return;
    writeString(extension, "", GAZZEL_TYPE);
    writeString(extension, "Content Type", GAZZEL_CONTENT_TYPE);
    if (classes.createKey(GAZZEL_TYPE, type) != 0)
        return;
    foundation::writeRegistryString(type, "", loadString(STRING_GAZZEL_TYPE_NAME));
    type.setDword("BrowserFlags", BROWSER_FLAGS);
    type.setDword("EditFlags", EDIT_FLAGS);
    if (type.createKey("DefaultIcon", icon) != 0)
        return;
    // In an icon location a negative number is a resource identifier, not a position, so ",-178"
    // picks the icon with the number 178.
    writeString(icon, "", program->path + ",-" + std::to_string(GAZZEL_ICON));
    if (type.createKey("Shell", shell) == 0) {
        const String verb = loadString(STRING_GAZZEL_OPEN_VERB);
        foundation::writeRegistryString(shell, "", verb);
        RegistryKey command;
        // Windows puts the file's path in place of %1. The quotes around it keep a path with
        // blanks together, and readGazzelHandOver takes them off again.
        if (shell.createKey(ansiBytes(verb) + "\\Command", command) == 0)
            writeString(command, "", "\"" + program->path + "\" -gazzel \"%1\"");
    }
    RegistryKey mime;
    if (classes.createKey(std::string("MIME\\Database\\Content Type\\") + GAZZEL_CONTENT_TYPE, mime) == 0)
        writeString(mime, "Extension", ".gazzel");
}

bool registerHotSyncConduit()
{
    const auto palm = platform::conduitManagerProvider();
    // Without this library there is nothing to register with, and true also keeps
    // registerAtStartup from trying the registry fallback.
    if (!palm->loadLibrary(platform::PALM_INSTALLER_LIBRARY))
        return true; // no Palm desktop
    const std::optional<std::string> folder = palmDesktopFolder(*palm);
    if (!folder || !palm->loadLibrary(platform::joinPath(*folder, platform::PALM_CONDUIT_LIBRARY)))
        return false;
    // Each function needed below is checked before the first change, so an incomplete library
    // leads to the fallback and not to a conduit registered halfway.
    for (const char* function : {"CmInstallCreator", "CmSetCreatorPriority", "CmSetCreatorName", "CmSetCreatorTitle"})
        if (!palm->hasFunction(function))
            return false;
    const bool canReadTitle = palm->hasFunction("CmGetCreatorTitle");
    if (!palm->hasFunction("CmGetCreatorPriority"))
        return false;

    int32_t priority = 0;
    std::string title;
    // A creator that already has this title is left alone, which also spares HotSync a restart at
    // each start. When the title cannot be read, the conduit is installed again.
    if (palm->getCreatorPriority(CONDUIT_CREATOR, priority) == 0 && canReadTitle &&
        palm->getCreatorTitle(CONDUIT_CREATOR, title) == 0 && title == CONDUIT_TITLE)
        return true;
    RegistryKey key;
    if (openProgramKey(key)) {
        // The creator is installed first, because the calls after it set properties of that
        // creator.
        palm->installCreator(CONDUIT_CREATOR, 1);
        palm->setCreatorName(CONDUIT_CREATOR, conduitLibraryPath());
        palm->setCreatorTitle(CONDUIT_CREATOR, CONDUIT_TITLE);
        palm->setCreatorPriority(CONDUIT_CREATOR, CONDUIT_PRIORITY);
        restartHotSync();
    }
    return true;
}

void registerConduitInRegistry()
{
    // The key is opened, not created: without it there is no desktop to register with, and HotSync
    // is not restarted either.
    RegistryKey desktop;
    if (RegistryKey(RegistryHive::CurrentUser).openKey(PALM_DESKTOP_KEY, desktop) != 0)
        return;
    bool found = false;
    bool numbered = false;
    uint32_t highest = 0;
    std::string name;
    for (uint32_t i = 0; desktop.enumKey(i, name) == 0; ++i) {
        if (name.size() > MAX_SUBKEY_NAME || name.size() < APPLICATION_PREFIX_LENGTH ||
            !equalsAsciiNoCase(std::string_view(name).substr(0, APPLICATION_PREFIX_LENGTH), "Application"))
            continue;
        RegistryKey application;
        if (desktop.openKey(name, application) != 0)
            continue;
        // The creator decides, whatever number the subkey has, and the search ends at the first
        // match.
        if (application.queryDword("Creator") == CONDUIT_CREATOR) {
            writeConduitValues(application);
            found = true;
            break;
        }
        const uint32_t number = applicationNumber(name);
        // The flag tells "no numbered subkey yet" from a highest number of 0.
        if (!numbered || number > highest)
            highest = number;
        numbered = true;
    }
    // With Application0 and Application3 present, the new subkey is Application4; with none, it is
    // Application0. At UINT32_MAX nothing is created, because adding 1 would wrap round to 0.
    if (!found && (!numbered || highest < UINT32_MAX)) {
        RegistryKey created;
        const uint32_t next = numbered ? highest + 1 : 0;
        if (desktop.createKey("Application" + std::to_string(next), created) == 0)
            writeConduitValues(created);
    }
    restartHotSync();
}

void restartHotSync()
{
    // This provider is a new one, so the installer library is loaded again before
    // palmDesktopFolder can ask it for the folder where the HotSync library is looked for.
    const auto palm = platform::conduitManagerProvider();
    if (!palm->loadLibrary(platform::PALM_INSTALLER_LIBRARY))
        return;
    const std::optional<std::string> folder = palmDesktopFolder(*palm);
    if (!folder || !palm->loadLibrary(platform::joinPath(*folder, platform::PALM_HOTSYNC_LIBRARY)) ||
        !palm->hasFunction("HsSetAppStatus"))
        return;
    palm->setHotSyncStatus(0, 0);
    palm->setHotSyncStatus(1, 0);
}

bool isDeviceDesktopInstalled()
{
    // The call needs somewhere to put what it detects, but just its yes or no is used.
    foundation::Destination destination;
    return foundation::detectQuilloxDesktop(destination);
}

} // namespace feedloom
