// Shell associations read from the platform registry's HKCR.
#include "foundation/ShellCommand.h"

#include "foundation/RegistryString.h"
#include "platform/system/Registry.h"

#include <string>

namespace foundation {

namespace {

// Converts a copy, so the caller's String keeps its own encoding.
std::string ansiText(const String& s)
{
    String copy;
    copy.assignFrom(s);
    copy.forceAnsi();
    return copy.data() ? std::string(reinterpret_cast<const char*>(copy.data()), copy.byteLength()) : std::string();
}

} // namespace

// Follows a chain of default values: for example ".txt" may name "txtfile", whose command is then
// read from "txtfile\Shell\open\command". The outputs are filled along the way, so a false result
// can leave fileType and verb already changed.
bool findShellCommand(const String& extension, String& verb, String& fileType, String& command)
{
    const platform::RegistryKey classes(platform::RegistryHive::ClassesRoot);
    const std::string ext = ansiText(extension);
    if (ext.empty())
        return false;
    platform::RegistryKey extKey;
    if (classes.openKey(ext, extKey) != 0 || !readRegistryString(extKey, "", fileType))
        return false;
    const std::string type = ansiText(fileType);
    if (type.empty())
        return false;
    platform::RegistryKey shell;
    if (classes.openKey(type + "\\Shell", shell) != 0)
        return false;
    std::string chosen = ansiText(verb);
    // Without a verb from the caller, the choice is the Shell key's default value, then "open" if
    // that key exists, then the first subkey.
    if (chosen.empty()) {
        if (auto byDefault = shell.queryString(""); byDefault && !byDefault->empty()) {
            chosen = *byDefault;
        } else {
            platform::RegistryKey open;
            if (shell.openKey("open", open) == 0)
                chosen = "open";
            else if (shell.enumKey(0, chosen) != 0)
                return false;
        }
    }
    // Handed back before the command is looked up, so the caller learns the chosen verb even when
    // it has no command.
    verb.assign(chosen.data(), static_cast<uint32_t>(chosen.size()), ansiCodePage());
    platform::RegistryKey commandKey;
    if (shell.openKey(chosen + "\\command", commandKey) != 0)
        return false;
    return readRegistryString(commandKey, "", command);
}

} // namespace foundation
