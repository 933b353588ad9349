// Registry entries of the ".prc" association. The open command is written
// as "<launcher>" "%1", so a path with blanks reaches the launcher whole.
#include "launcher/AnsiText.h"
#include "launcher/Registration.h"

#include "foundation/shell/RegistryString.h"
#include "launcher/PathText.h"
#include "foundation/shell/ShellCommand.h"
#include "foundation/shell/ShellHelpers.h"
#include "launcher/Resources.h"
#include "platform/system/Paths.h"
#include "platform/system/Registry.h"
#include "platform/system/Text.h"
#include "platform/controls/ControlTypes.h"

namespace launcher {

using foundation::String;
using platform::RegistryHive;
using platform::RegistryKey;

namespace {

// Creates the subkey and sets its default value, the one with the empty name. The key stays open
// in out so that the caller can create the next level under it.
bool writeDefault(const RegistryKey& parent, const std::string& subKey, const String& value, RegistryKey& out)
{
    return parent.createKey(subKey, out) == 0 && foundation::writeRegistryString(out, "", value);
}

} // namespace

bool commandForPath(const std::string& command, const std::string& path, std::string& out)
{
    // A quote inside the path would end the quoting early and change how the line splits into
    // arguments, so such a path is refused and out is left as it was.
    if (path.find('"') != std::string::npos)
        return false;
    const std::string quoted = "\"" + path + "\"";
    out.clear();
    bool replaced = false;
    // Only the command is scanned, never the inserted text, so a "%1" inside the path stays as it
    // is.
    for (size_t i = 0; i < command.size();) {
        if (command.compare(i, 2, "%1") == 0) {
            // Quotes are added only where the command has none around the mark: both view.exe "%1"
            // and view.exe %1 become view.exe "C:\a b.prc".
            const bool inQuotes = i > 0 && command[i - 1] == '"' && i + 2 < command.size() && command[i + 2] == '"';
            out += inQuotes ? path : quoted;
            replaced = true;
            i += 2;
        } else {
            out.push_back(command[i++]);
        }
    }
    // A command without the mark gets the path as its last argument.
    if (!replaced)
        out += " " + quoted;
    return true;
}

bool savePreviousHandler(const String& name, const String& command)
{
    RegistryKey key;
    if (RegistryKey(RegistryHive::LocalMachine).createKey(kReaderKey, key) != 0)
        return false;
    // Both values are written even if the first fails; the result is true only when both
    // succeeded.
    const bool a = foundation::writeRegistryString(key, "RedirectOldName", name);
    const bool b = foundation::writeRegistryString(key, "RedirectOldCommand", command);
    return a && b;
}

bool loadPreviousHandler(String& command, String* name)
{
    RegistryKey key;
    if (RegistryKey(RegistryHive::LocalMachine).openKey(kReaderKey, key) != 0)
        return false;
    if (!foundation::readRegistryString(key, "RedirectOldCommand", command))
        return false;
    // A caller that passes no name needs only the command to be there.
    return !name || foundation::readRegistryString(key, "RedirectOldName", *name);
}

bool hasPreviousHandler()
{
    // Both values must be readable, but what they hold is not looked at here.
    String command, name;
    return loadPreviousHandler(command, &name);
}

int registerLauncher()
{
    const std::string selfOs = platform::executablePathOs();
    const std::string self = platform::utf8ToAnsi(selfOs);
    if (self.empty() || self.find('"') != std::string::npos)
        return 1;
    // The association holds a 1252 path: one with '?' for what 1252 cannot
    // spell would name no file, so registering from there is refused.
    if (platform::ansiToUtf8(self) != selfOs) {
        showMessage(103, 110, platform::MB_ICONERROR);
        return 1;
    }
    const String command = ansiString("\"" + self + "\" \"%1\"");
    // By the shell's convention, a negative number after the comma picks the icon by its resource
    // ID, not by its position.
    const String icon = ansiString(self + ",-202");

    // The earlier handler is recorded only while no record exists. Registering again would
    // otherwise find this launcher in its place and overwrite the record that unregisterLauncher
    // restores from.
    if (!hasPreviousHandler()) {
        String verb, type, oldCommand;
        // When no handler is found, both strings are cleared, and the empty name later tells
        // unregisterLauncher that there is no class to put back.
        if (!foundation::findShellCommand(ansiString(".prc"), verb, type, oldCommand)) {
            type.clear();
            oldCommand.clear();
        }
        // Our own class is never kept as the one to forward to: every file
        // that is not a book would come back here.
        if (type.equalsNoCase(kLauncherClass)) {
            type.clear();
            oldCommand.clear();
        }
        savePreviousHandler(type, oldCommand);
    }

    const RegistryKey classes(RegistryHive::ClassesRoot);
    RegistryKey ext, cls, shell, verb, commandKey, iconKey;
    // The keys are made from the outside in, since each level is created under the key the step
    // before left open: class, "Shell", "open", "command".
    if (!writeDefault(classes, ".prc", ansiString(kLauncherClass), ext))
        return 0;
    if (!foundation::writeRegistryString(ext, "Content Type", ansiString("application/x-inkvale-ebook")))
        return 0;
    if (!writeDefault(classes, kLauncherClass, loadString(7), cls))
        return 0;
    if (!writeDefault(cls, "Shell", ansiString("open"), shell))
        return 0;
    if (!writeDefault(shell, "open", loadString(8), verb))
        return 0;
    if (!writeDefault(verb, "command", command, commandKey))
        return 0;
    // The icon is only for show, so its result is not checked.
    writeDefault(cls, "DefaultIcon", icon, iconKey);
    return 0;
}

int unregisterLauncher()
{
    String command, name;
    // Without a record of the earlier handler nothing is changed, as there would be nothing to
    // restore from.
    if (!loadPreviousHandler(command, &name))
        return 1;
    const RegistryKey classes(RegistryHive::ClassesRoot);
    // An empty name means no earlier class was recorded, so the extension's key is removed.
    // Otherwise only its default value is set back to that class.
    if (name.isEmpty()) {
        classes.deleteKey(".prc", true);
    } else {
        RegistryKey ext;
        if (classes.createKey(".prc", ext) == 0)
            foundation::writeRegistryString(ext, "", name);
    }
    RegistryKey key;
    if (RegistryKey(RegistryHive::LocalMachine).openKey(kReaderKey, key) == 0) {
        // With these values gone, hasPreviousHandler answers false and the next registration
        // records the handler it finds then.
        key.deleteValue("RedirectOldCommand");
        key.deleteValue("RedirectOldName");
    }
    return 0;
}

void runPreviousHandler(const String& path)
{
    String command;
    if (!loadPreviousHandler(command, nullptr)) {
        showMessage(9, 10, platform::MB_ICONERROR);
        return;
    }
    // A recorded but empty command means there is no program to forward to, so the file is dropped
    // without a message.
    if (command.isEmpty())
        return;
    std::string line;
    // The line is put together in UTF-8, so a path that the ANSI page cannot spell still reaches
    // the other program whole.
    if (!commandForPath(utf8Of(command), utf8Of(path), line))
        return;
    startCommandLine(line);
}

} // namespace launcher
