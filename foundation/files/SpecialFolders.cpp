// Special folders from the platform's folder table (below INKVALE_ROOT when
// set), with the system's separator.
#include "foundation/files/SpecialFolders.h"

#include "foundation/files/FilePath.h"
#include "foundation/files/FileSystem.h"
#include "platform/system/FileFind.h"
#include "platform/system/Paths.h"
#include "platform/system/Text.h"

#include <string>

namespace foundation {

namespace {

// Looks up a system folder and turns its name into a String ending in a separator. Every getter
// goes through folderText, which fails for a folder without a name and leaves the choice between
// ANSI and UTF-16 to assignSystemPath. getMyEBooksFolder builds on that result, so it must append
// its own part in whichever encoding came back.
bool folderText(platform::SpecialFolder which, String& out)
{
    auto folder = platform::specialFolderOs(which);
    if (!folder || folder->empty())
        return false;
    std::string text = *folder;
    if (!platform::isPathSeparator(text.back()))
        text.push_back(platform::separatorOf(text));
    assignSystemPath(out, text);
    return out.isOk();
}

bool isFolder(const String& path)
{
    const uint32_t attributes = platform::getFileAttributes(toPathArg(path));
    // The failure value has all bits set, the directory bit included, so it must be ruled out
    // first.
    return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

void assignSystemPath(String& out, const std::string& osPath)
{
    if (const std::optional<std::string> ansi = platform::exactAnsiOf(osPath)) {
        out.assign(ansi->data(), static_cast<uint32_t>(ansi->size()), ansiCodePage());
        return;
    }
    const std::u16string wide = platform::osTextToWide(osPath);
    out.assign(wide.data(), static_cast<uint32_t>(wide.size() * 2), CODE_PAGE_UTF16);
}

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
    // The appended bytes must match the text's kind: nine characters are 18 bytes in UTF-16 but 9
    // in ANSI.
    if (out.kind() == KIND_UTF16)
        out.appendBytes(u"My eBooks", 18, CODE_PAGE_UTF16);
    else
        out.appendBytes("My eBooks", 9, ansiCodePage());
    // The selection names the path for file calls, so it has to cover the appended part too.
    out.selectAll();
    if (!out.isOk())
        return false;
    createDirectory(out); // one that is there already is fine
    return isFolder(out);
}

} // namespace foundation
