// Special folders from the platform's folder table (below INKVALE_ROOT when
// set). Names come back as ANSI text with the system's separator.
#include "foundation/SpecialFolders.h"

#include "foundation/FileSystem.h"
#include "platform/Paths.h"

#include <string>

namespace foundation {

namespace {

void assignAnsi(String& out, const std::string& text)
{
    out.assign(text.data(), static_cast<uint32_t>(text.size()), ansiCodePage());
}

bool folderText(platform::SpecialFolder which, String& out)
{
    auto folder = platform::specialFolder(which);
    if (!folder || folder->empty())
        return false;
    std::string text = *folder;
    if (!platform::isPathSeparator(text.back()))
        text.push_back(platform::separatorOf(text));
    assignAnsi(out, text);
    return out.isOk();
}

} // namespace

bool getSpecialFolder(int csidl, String& out)
{
    auto which = platform::specialFolderForCsidl(csidl);
    return which && folderText(*which, out);
}

bool getAppDataFolder(String& out)
{
    return getSpecialFolder(CSIDL_APPDATA, out);
}

bool getMyEBooksFolder(String& out)
{
    if (!getSpecialFolder(CSIDL_PERSONAL, out)) {
        if (!folderText(platform::SpecialFolder::Program, out))
            return false;
    }
    out.appendBytes("My eBooks", 9, ansiCodePage());
    out.selectAll();
    createDirectory(out); // an existing folder is fine; a failure shows when it is used
    return out.isOk();
}

} // namespace foundation
