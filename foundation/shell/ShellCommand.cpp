// Shell associations in String terms over the platform's reading of HKCR.
#include "foundation/shell/ShellCommand.h"

#include "platform/system/ShellOpen.h"

#include <string>

namespace foundation {

namespace {

// Converts a copy, so the caller's String keeps its encoding; a String without data gives an empty
// text.
std::string ansiText(const String& s)
{
    String copy;
    copy.assignFrom(s);
    copy.forceAnsi();
    return copy.data() ? std::string(reinterpret_cast<const char*>(copy.data()), copy.byteLength()) : std::string();
}

void assignAnsi(String& out, const std::string& text)
{
    out.assign(text.data(), static_cast<uint32_t>(text.size()), ansiCodePage());
}

} // namespace

bool findShellCommand(const String& extension, String& verb, String& fileType, String& command)
{
    std::string chosen = ansiText(verb), type, line;
    const bool found = platform::findShellCommand(ansiText(extension), chosen, type, line);
    // Type and verb are handed out even when the search fails, so the caller can see how far it
    // got. An empty result leaves the caller's String as it was, and command changes only on
    // success.
    if (!type.empty())
        assignAnsi(fileType, type);
    if (!chosen.empty())
        assignAnsi(verb, chosen);
    if (found)
        assignAnsi(command, line);
    return found;
}

} // namespace foundation
