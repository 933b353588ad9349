/*
 * Works on the start-up command line and looks for a reader that is already running.
 * takeSendSwitch strips the send switches and leaves the rest; importBook checks a .prc book and,
 * when it copies the book into the eBooks folder, puts the copy's path in the line. Both compare
 * text as ANSI bytes and fold only the letters A to Z.
 */
#include "reader/app/AnsiBytes.h"
#include "reader/app/StartUp.h"

#include "reader/app/ReaderFrame.h"

#include "foundation/CodePage.h"
#include "foundation/FileSystem.h"
#include "foundation/FilePath.h"
#include "foundation/PalmDatabase.h"
#include "foundation/ShellHelpers.h"
#include "foundation/SpecialFolders.h"
#include "platform/Files.h"
#include "platform/Window.h"

#include <memory>
#include <string>

using foundation::String;

namespace reader {

namespace {

constexpr uint32_t READ_ONLY_EXISTING = 41;

bool startsWithNoCase(const std::string& s, const std::string& prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char a = s[i] >= 'A' && s[i] <= 'Z' ? char(s[i] | 0x20) : s[i];
        const char b = prefix[i] >= 'A' && prefix[i] <= 'Z' ? char(prefix[i] | 0x20) : prefix[i];
        if (a != b)
            return false;
    }
    return true;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Gives the index after the last separator, 9 for "C:\books\a.prc", and 0 when there is none.
size_t fileNameStart(const std::string& path)
{
    size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1]))
        --i;
    return i;
}

} // namespace

bool takeSendSwitch(String& line, bool& silent)
{
    silent = false;
    const std::string text = ansiBytes(line);
    if (!startsWithNoCase(text, "/sendtopda=quillox"))
        return false;
    // The switch has 18 characters, and 19 also skips the one that separates it from the rest. The
    // 8 below does the same for the 7 characters of "/silent".
    std::string rest = text.size() > 19 ? text.substr(19) : std::string();
    if (startsWithNoCase(rest, "/silent")) {
        rest = rest.size() > 8 ? rest.substr(8) : std::string();
        silent = true;
    }
    line = ansiString(rest);
    return true;
}

// False means a .prc file that cannot be opened or is not an accepted book. Everything else is
// true, even when no copy is made, and the command line changes only after a successful copy.
bool importBook(String& commandLine)
{
    const std::string path = ansiBytes(commandLine);
    const size_t name = fileNameStart(path);
    const size_t dot = path.rfind('.');
    // A dot before the file name belongs to a folder, as in "C:\my.books\a". The length test keeps
    // longer extensions such as ".prcx" out.
    if (dot == std::string::npos || dot < name || !startsWithNoCase(path.substr(dot + 1), "prc") ||
        path.size() - dot - 1 != 3)
        return true;
    std::unique_ptr<foundation::PalmDatabase> database(
        foundation::openPalmDatabase(commandLine, READ_ONLY_EXISTING, 0, 0));
    if (!database)
        return false;
    uint32_t type = 0, creator = 0;
    const bool known = database->headerInfo(nullptr, nullptr, nullptr, &type, &creator);
    // The database is closed before the same file is copied below.
    database->close();
    database.reset();
    const bool accepted = known && ((type == foundation::pdbTag("BOOK") && creator == foundation::pdbTag("ZEVO")) ||
                                    (type == foundation::pdbTag("TEXt") && creator == foundation::pdbTag("REAd")));
    if (!accepted)
        return false;

    char volume[32];
    uint32_t driveType = 0;
    if (!foundation::getVolumeId(commandLine, volume, int32_t(sizeof volume), driveType))
        driveType = 0;
    if (driveType != foundation::VOLUME_FIXED)
        return true;
    String folderText;
    if (!foundation::getMyEBooksFolder(folderText))
        return true;
    std::string folder = ansiBytes(folderText);
    // The check below expects a separator right after the folder, at index 12 for "C:\My eBooks",
    // so trailing ones must go. A lone "/" is kept.
    while (folder.size() > 1 && isSeparator(folder.back()))
        folder.pop_back();
    // Below the folder only: "My eBooks2" is another folder.
    if (startsWithNoCase(path, folder) && path.size() > folder.size() && isSeparator(path[folder.size()]))
        return true;
    String stripped = commandLine;
    foundation::stripCopyNumber(stripped);
    const std::string strippedPath = ansiBytes(stripped);
    const std::string target = folder + '/' + strippedPath.substr(fileNameStart(strippedPath));
    if (platform::copyFile(foundation::toPathArg(commandLine), foundation::toPathArg(ansiString(target)), false))
        commandLine = ansiString(target);
    return true;
}

platform::HWND findRunningReader()
{
    platform::HWND window = platform::findWindow(READER_WINDOW_CLASS, READER_WINDOW_CLASS);
    if (!window)
        return nullptr;
    uint32_t pid = 0;
    platform::getWindowThreadProcessId(window, &pid);
    // A window with the right class and title is not enough; its process must be this same
    // program. The id stays 0 if it could not be read.
    return pid != 0 && platform::isSameProgram(pid) ? window : nullptr;
}

void DeviceSendJob::run(const String& /*paths*/, bool /*silent*/) {}

} // namespace reader
