// Temporary files in the platform's per-user temporary folder (0700), made
// by the platform so that the name is taken at the moment it is chosen.
#include "foundation/files/TempFiles.h"

#include "foundation/files/FileSystem.h"
#include "foundation/files/SpecialFolders.h"
#include "platform/system/LastError.h"
#include "platform/system/Files.h"
#include "platform/system/Paths.h"

#include <cstring>
#include <string>

namespace foundation {

bool makeTempFileName(char* buffer, uint32_t& size)
{
    auto osName = platform::makeTempFile("ktt");
    if (!osName)
        return false;
    const std::string name = platform::osTextToAnsi(*osName);
    if (platform::ansiToOsText(name) != *osName) {
        platform::deleteFile(platform::PathArg::native(*osName));
        platform::setLastError(platform::ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    if (!buffer || size < name.size() + 1) {
        platform::deleteFile(platform::PathArg::native(*osName));
        size = static_cast<uint32_t>(name.size() + 9);
        return false;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return true;
}

bool makeTempFileName(String& out)
{
    auto osName = platform::makeTempFile("ktt");
    if (!osName)
        return false;
    assignSystemPath(out, *osName);
    if (!out.isOk()) {
        platform::deleteFile(platform::PathArg::native(*osName));
        return false;
    }
    return true;
}

void deleteTempFiles()
{
    // The folder by its system name (as UTF-16): one the ANSI page cannot
    // spell is still swept.
    auto folder = platform::specialFolderOs(platform::SpecialFolder::Temp);
    if (!folder)
        return;
    const std::u16string wide = platform::osTextToWide(*folder);
    String folderText;
    folderText.assignRaw(wide.data(), static_cast<uint32_t>(wide.size() * 2), KIND_UTF16, CODE_PAGE_UTF16);
    deleteMatchingFilesIn(folderText, String::fromCString("ktt*.tmp"));
}

} // namespace foundation
