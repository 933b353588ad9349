// The install step: writes what an installation writes into the registry
// for the programs of one folder, for the current user's registry (below
// INKVALE_ROOT when it is set): the reader's, the launcher's and the
// web-content program's paths, which the programs read to start them, the
// title files' association with the desktop manager, and the documents
// folder as the "Personal" shell folder when none is set. With
// --handhelds it also switches on the simulated handhelds, so that the
// launcher's copies can be tried without one.
//
//   seedregistry [--handhelds] [program folder]   (default: its own folder)
//   seedregistry --check <program folder>         the folder can be stored
#include "platform/io/HandheldSoftware.h"
#include "platform/system/Paths.h"
#include "platform/system/Registry.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

constexpr const char* READER_KEY = "SOFTWARE\\InkvaleHouse\\Inkvale Reader";
constexpr const char* FEEDLOOM_KEY = "Software\\Inkvale\\Feedloom";
constexpr const char* SHELL_FOLDERS_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

constexpr const char* TITLE_FILE_TYPE = "QuilloxDesktop.Title";

bool setString(platform::RegistryHive hive, const std::string& keyPath, const char* name, const std::string& value)
{
    platform::RegistryKey key;
    return platform::RegistryKey(hive).createKey(keyPath, key) == 0 && key.setString(name, value) == 0;
}

bool setMachineString(const char* keyPath, const char* name, const std::string& value)
{
    return setString(platform::RegistryHive::LocalMachine, keyPath, name, value);
}

const char* const USAGE = "usage: seedregistry [--handhelds] [program folder]\n"
                          "       seedregistry --check <program folder>\n";

// The folder's programs the install step registers; one that is not there
// is said (whatever starts it would fail), the rest is written all the same.
const char* const PROGRAMS[] = {"ZevoBookPC", "launcher", "QuilloxDesktop", "feedloom"};

} // namespace

int main(int argc, char** argv)
{
    bool handhelds = false, checkOnly = false;
    std::optional<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--handhelds" && !checkOnly) {
            handhelds = true;
        } else if (arg == "--check" && !handhelds) {
            checkOnly = true;
        } else if (!given && !arg.empty() && arg[0] != '-') {
            given = arg;
        } else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    if (checkOnly && !given) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string folder;
    if (given) {
        folder = *given;
    } else {
        const std::string self = platform::executablePathOs();
        const size_t slash = self.find_last_of('/');
        if (slash == std::string::npos) {
            std::fprintf(stderr, "seedregistry: cannot tell its own folder\n");
            return 1;
        }
        folder = self.substr(0, slash);
    }
    std::error_code ignored;
    folder = withoutTrailingSeparators(std::filesystem::absolute(folder, ignored).string());
    const std::optional<std::string> programs = platform::exactAnsiOf(folder);
    if (folder.empty() || !programs) {
        std::fprintf(stderr,
            "seedregistry: the folder name \"%s\" cannot be stored: the programs' registry keeps code page 1252 "
            "text; choose a folder whose name that page can spell\n",
            folder.c_str());
        return 1;
    }
    if (checkOnly)
        return 0;

    for (const char* name : PROGRAMS) {
        const std::string path = folder + "/" + name;
        if (!std::filesystem::is_regular_file(path, ignored))
            std::fprintf(stderr, "seedregistry: %s is missing: what starts it will fail\n", path.c_str());
    }

    if (!setMachineString(READER_KEY, "PCReaderFullName", platform::joinPath(*programs, "ZevoBookPC")) ||
        !setMachineString(READER_KEY, "SendBookTWFullName", platform::joinPath(*programs, "launcher")) ||
        !setString(platform::RegistryHive::CurrentUser, FEEDLOOM_KEY, "FEEDLOOM EXE",
            platform::joinPath(*programs, "feedloom")) ||
        // The reader hands its titles over by opening a title file: the
        // desktop manager gets its path as one argument.
        !setString(platform::RegistryHive::ClassesRoot, ".qvb", "", TITLE_FILE_TYPE) ||
        !setString(platform::RegistryHive::ClassesRoot, std::string(TITLE_FILE_TYPE) + "\\shell\\open\\command", "",
            "\"" + platform::joinPath(*programs, "QuilloxDesktop") + "\" \"%1\"")) {
        std::fprintf(stderr, "seedregistry: the registry cannot be written\n");
        return 1;
    }

    platform::RegistryKey shellFolders;
    if (platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(SHELL_FOLDERS_KEY, shellFolders) != 0) {
        std::fprintf(stderr, "seedregistry: the registry cannot be written\n");
        return 1;
    }
    const std::optional<std::string> personal = shellFolders.queryString("Personal");
    if (!personal || personal->empty()) {
        const std::optional<std::string> documents = platform::specialFolderOs(platform::SpecialFolder::Documents);
        const std::optional<std::string> stored = documents ? platform::exactAnsiOf(*documents) : std::nullopt;
        // Without a folder the page can spell, the programs find the
        // documents folder themselves.
        if (stored && shellFolders.setString("Personal", *stored) != 0) {
            std::fprintf(stderr, "seedregistry: the registry cannot be written\n");
            return 1;
        }
    }
    if (handhelds)
        for (const platform::HandheldSoftware kind : {platform::HandheldSoftware::WindowsCe,
                 platform::HandheldSoftware::Casio, platform::HandheldSoftware::Psion, platform::HandheldSoftware::Nokia})
            if (!platform::installHandheldSoftware(kind)) {
                std::fprintf(stderr, "seedregistry: the registry cannot be written\n");
                return 1;
            }
    return 0;
}
