/*
 * Turns platform folder lookups into strings in the ANSI code page that end in a separator, ready
 * for a file name to be appended, and derives a window rectangle from the screen size. The lookups
 * share one path: fetch the folder, add the separator, then replace the caller's string.
 */
#include "reader/app/support/ProgramFolder.h"

#include "foundation/text/CodePage.h"
#include "foundation/files/FileSystem.h"
#include "platform/Message.h"
#include "platform/system/Paths.h"
#include "platform/Window.h"
#include "platform/controls/MessageBox.h"

#include <optional>
#include <string>

using foundation::String;

namespace reader {

namespace {

void setText(String& out, const std::string& text)
{
    out.clearCodes();
    out.assign(text.data(), uint32_t(text.size()), foundation::ansiCodePage());
    out.selectAll();
}

// The folder with a trailing separator of the kind it already uses.
std::string withSeparator(std::string folder)
{
    // A folder with backslashes and no slash gets a backslash; one with slashes, with both kinds
    // or with neither gets "/", and so does an empty one.
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder.push_back(folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos ? '\\' : '/');
    return folder;
}

bool fileFound(const std::string& path)
{
    uint32_t size = 0;
    return foundation::getFileSize(path.c_str(), size);
}

} // namespace

void findProgramFolder(String& folder)
{
    setText(folder, "*/:");
    std::optional<std::string> program = platform::specialFolder(platform::SpecialFolder::Program);
    if (program) {
        const std::string dir = withSeparator(*program);
        if (fileFound(dir + "InkvaleCommonRez.prc") && fileFound(dir + "InkvaleCommonImages.prc")) {
            setText(folder, dir);
            return;
        }
    }
    platform::messageBox(nullptr, "Error : InkvaleCommonRez.prc file is not found", nullptr, platform::MB_OK);
    platform::postQuitMessage(0);
}

foundation::Rect defaultWindowRect()
{
    const int32_t screenWidth = platform::getSystemMetrics(platform::SM_CXSCREEN);
    const int32_t screenHeight = platform::getSystemMetrics(platform::SM_CYSCREEN);
    foundation::Rect r;
    // Fractions are cut off: a 1024 x 768 screen gives height 729, width 532, x 246 and y 7.
    r.height = int32_t(double(screenHeight) * 0.95);
    r.width = int32_t(double(r.height) * 0.73);
    r.x = (screenWidth - r.width) / 2;
    r.y = (screenHeight - r.height - 25) / 2;
    return r;
}

bool windowsDirectory(String& folder)
{
    std::optional<std::string> windows = platform::specialFolder(platform::SpecialFolder::Windows);
    if (!windows || windows->size() >= 260)
        return false;
    setText(folder, withSeparator(*windows));
    return folder.isOk();
}

} // namespace reader
