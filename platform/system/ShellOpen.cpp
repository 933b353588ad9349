// The shell's "open": associations from the registry's HKCR, the desktop's
// opener for the rest. A command line from the registry is split into its
// program and arguments before the path goes in, so a path with blanks or
// quotes stays one argument.
#include "platform/system/ShellOpen.h"

#include "platform/system/Files.h"
#include "platform/system/LastError.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t VERB_NAME_LIMIT = 260;
constexpr const char DESKTOP_OPENER[] = "xdg-open";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "scheme:" of two or more characters: one letter would be a drive.
bool hasScheme(std::string_view target)
{
    size_t i = 0;
    while (i < target.size() && (isAsciiLetter(target[i]) || (i > 0 && (target[i] == '+' || target[i] == '-'
                                                                          || target[i] == '.'
                                                                          || (target[i] >= '0' && target[i] <= '9')))))
        ++i;
    return i >= 2 && i < target.size() && target[i] == ':';
}

bool isExecutableFile(const std::string& osPath)
{
    struct stat st {};
    return stat(osPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(osPath.c_str(), X_OK) == 0;
}

// The system path of a program: a path as it stands, a bare name from PATH.
std::optional<std::string> findProgram(const std::string& osName)
{
    if (osName.find('/') != std::string::npos)
        return isExecutableFile(osName) ? std::optional<std::string>(osName) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (true) {
        const size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        if (!folder.empty()) {
            std::string candidate = folder + "/" + osName;
            if (isExecutableFile(candidate))
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

bool started(Process process)
{
    const bool ok = process.valid();
    process.close();
    return ok;
}

Process desktopOpener(const std::string& osTarget) { return startProcessOs(DESKTOP_OPENER, {osTarget}); }

bool openWithDesktop(const std::string& osTarget) { return started(desktopOpener(osTarget)); }

// The command line (1252) with the path put in where it names "%1", else
// last.
Process commandWithPath(std::string_view line, const std::string& osPath)
{
    const std::vector<std::string> words = splitCommandLine(line);
    if (words.empty())
        return Process();
    std::vector<std::string> args;
    bool placed = false;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string arg = ansiToOsText(words[i]);
        for (size_t at = arg.find("%1"); at != std::string::npos; at = arg.find("%1", at + osPath.size())) {
            arg.replace(at, 2, osPath);
            placed = true;
        }
        args.push_back(std::move(arg));
    }
    if (!placed)
        args.push_back(osPath);
    return startProcessOs(ansiToOsText(words[0]), args);
}

// The association's command line with the path put in; not started
// without one.
Process associatedProgram(const std::string& osPath)
{
    std::string verb, type, line;
    if (!findShellCommand(osTextToAnsi(extensionOf(osPath)), verb, type, line))
        return Process();
    return commandWithPath(line, osPath);
}

// The file (found whatever its case) in its associated program, else in
// the desktop's opener.
Process documentOpener(const PathArg& target)
{
    const std::optional<std::string> found = target.valid() ? resolveNoCase(target.os()) : std::nullopt;
    if (!found) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return Process();
    }
    Process p = associatedProgram(*found);
    return p.valid() ? std::move(p) : desktopOpener(*found);
}

bool openDocument(const PathArg& target) { return started(documentOpener(target)); }

} // namespace

bool findShellCommand(std::string_view extension, std::string& verb, std::string& fileType, std::string& commandLine)
{
    if (extension.empty())
        return false;
    const RegistryKey classes(RegistryHive::ClassesRoot);
    RegistryKey extKey;
    if (classes.openKey(extension, extKey) != 0)
        return false;
    const std::optional<std::string> type = extKey.queryString("");
    if (!type || type->empty())
        return false;
    fileType = *type;
    RegistryKey shell;
    if (classes.openKey(fileType + "\\Shell", shell) != 0)
        return false;
    if (verb.empty()) {
        RegistryKey open;
        if (std::optional<std::string> byDefault = shell.queryString(""); byDefault && !byDefault->empty())
            verb = *byDefault;
        else if (shell.openKey("open", open) == 0)
            verb = "open";
        else if (shell.enumKey(0, verb) != 0 || verb.size() > VERB_NAME_LIMIT)
            return verb.clear(), false;
    }
    RegistryKey command;
    if (shell.openKey(verb + "\\command", command) != 0)
        return false;
    const std::optional<std::string> line = command.queryString("");
    if (!line)
        return false;
    commandLine = *line;
    return true;
}

bool shellOpen(std::string_view target)
{
    if (hasScheme(target))
        return openWithDesktop(ansiToOsText(target));
    return openDocument(PathArg(target));
}

Process shellOpenProcess(std::string_view target)
{
    if (hasScheme(target))
        return desktopOpener(ansiToOsText(target));
    return documentOpener(PathArg(target));
}

bool startCommandWithPath(std::string_view commandLine, const PathArg& path)
{
    if (!path.valid())
        return setLastError(ERROR_FILE_NOT_FOUND), false;
    return started(commandWithPath(commandLine, path.os()));
}

bool isProgramFile(const PathArg& path) { return path.valid() && isExecutableFile(path.os()); }

bool shellExecute(const PathArg& file, const std::vector<std::string>& args)
{
    if (!file.valid())
        return setLastError(ERROR_FILE_NOT_FOUND), false;
    if (std::optional<std::string> program = findProgram(file.os())) {
        std::vector<std::string> osArgs;
        for (const std::string& a : args)
            osArgs.push_back(ansiToOsText(a));
        return started(startProcessOs(*program, osArgs));
    }
    // An address given as the program: PathArg made its backslashes slashes,
    // which no scheme minds.
    if (hasScheme(osTextToAnsi(file.os())))
        return openWithDesktop(file.os());
    return openDocument(file);
}

} // namespace platform
