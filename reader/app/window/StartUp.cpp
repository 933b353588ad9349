/*
 * Turns the program's arguments into one line and, where that line names a book, into the path of
 * a copy in the user's book folder. startArgumentsOf builds the line; takeSendSwitch and
 * importBook edit such a line in place, so the caller goes on with whatever they leave in it.
 * Paths are taken apart as UTF-16 units and turned back into a String only where the line changes.
 * No state is kept between calls: a repeated import finds the earlier copy by comparing bytes on
 * disk.
 */
#include "reader/app/window/StartUp.h"

#include "reader/app/window/ReaderFrame.h"

#include "reader/engine/Book.h"

#include "foundation/text/CodePage.h"
#include "foundation/shell/CommandLine.h"
#include "foundation/files/FileSystem.h"
#include "foundation/files/FilePath.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/shell/ShellHelpers.h"
#include "foundation/files/SpecialFolders.h"
#include "platform/system/FileFind.h"
#include "platform/system/Files.h"
#include "platform/system/MappedFile.h"
#include "platform/system/Text.h"
#include "platform/Window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using foundation::String;

namespace reader {

namespace {

constexpr uint32_t READ_ONLY_EXISTING = 41;

using Units = std::u16string;

using foundation::unitsOf;
String stringOf(const Units& u) { return foundation::stringOfUnits(u); }

// The range test is needed because setting bit 0x20 on other characters would merge distinct ones:
// a backslash (0x5C) would equal '|' (0x7C).
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c; }

bool startsWithNoCase(const Units& s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(s[i]) != lowerAscii(char16_t(prefix[i])))
            return false;
    return true;
}

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Gives 0 for a path without a separator and path.size() for one that ends in a separator;
// "C:\a\b.prc" gives 5.
size_t fileNameStart(const Units& path)
{
    size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1]))
        --i;
    return i;
}

platform::PathArg pathArg(const Units& u) { return platform::PathArg(std::u16string_view(u)); }

// A book of this reader that opens: a known type and creator, and a first
// record that reads.
bool opensAsBook(const String& path)
{
    foundation::PalmDatabase* database = foundation::openPalmDatabase(path, READ_ONLY_EXISTING, 0, 0);
    if (!database)
        return false;
    uint32_t type = 0, creator = 0;
    // Type and creator must match as a pair, so BOOK with REAd is refused. A failed headerInfo
    // ends the test before the tags are looked at.
    const bool known = database->headerInfo(nullptr, nullptr, nullptr, &type, &creator) &&
                       ((type == foundation::pdbTag("BOOK") && creator == foundation::pdbTag("ZEVO")) ||
                        (type == foundation::pdbTag("TEXt") && creator == foundation::pdbTag("REAd")));
    if (!known) {
        delete database;
        return false;
    }
    engine::Book book;
    if (book.open(database, true, nullptr, foundation::ansiCodePage(), foundation::ansiCodePage()) != 0) {
        delete database; // a failed open leaves it to the caller
        return false;
    }
    // After a successful open the database belongs to the book, so it is closed through the book
    // and not deleted here.
    book.close();
    return true;
}

// "My eBooks" (made when missing) without a trailing separator; empty when
// there is none.
Units myEBooksFolder()
{
    String text;
    if (!foundation::getMyEBooksFolder(text))
        return {};
    Units folder = unitsOf(text);
    // importBook expects a separator at index folder.size(), and both copies add their own "/", so
    // none may remain here. One character is kept, since an empty result would mean that there is
    // no folder.
    while (folder.size() > 1 && isSeparator(folder.back()))
        folder.pop_back();
    return folder;
}

enum class Slot { FREE, SAME, OTHER };

// What lies at target: nothing, a file with the bytes of the book, or
// another file.
Slot slotFor(const Units& book, const Units& target)
{
    if (platform::getFileAttributes(pathArg(target)) == platform::INVALID_FILE_ATTRIBUTES)
        return Slot::FREE;
    platform::MappedFile a(pathArg(book), READ_ONLY_EXISTING), b(pathArg(target), READ_ONLY_EXISTING);
    // A file that cannot be mapped counts as OTHER, so a target that cannot be compared is passed
    // over and not taken for the copy.
    if (!a.isOpen() || !b.isOpen() || a.size() != b.size())
        return Slot::OTHER;
    // Two empty files are equal without touching their views, which need not exist for zero bytes.
    return a.size() == 0 || std::memcmp(a.view(), b.view(), size_t(a.size())) == 0 ? Slot::SAME : Slot::OTHER;
}

} // namespace

String commandLineOf(const std::vector<std::string>& arguments)
{
    return foundation::commandLineOf(arguments);
}

StartArguments startArgumentsOf(const std::vector<std::string>& arguments)
{
    StartArguments start;
    for (const std::string& a : arguments)
        if (a == "-h" || a == "--help")
            start.help = true;
    if (start.help || arguments.empty())
        return start;
    if (startsWithNoCase(platform::utf8ToUtf16(arguments[0]), "/sendtopda=quillox")) {
        start.line = commandLineOf(arguments);
        return start;
    }
    start.line = commandLineOf({arguments[0]});
    start.notOpened.assign(arguments.begin() + 1, arguments.end());
    return start;
}

const char* usageText()
{
    return "Usage: ZevoBookPC [FILE]\n"
           "Shows FILE (a .prc or .pdb book, a .txt, .htm or .html file, or a picture)\n"
           "in the Inkvale Reader; without FILE, the last book read, or the library.\n"
           "A reader that runs already is replaced when a FILE is given, and is\n"
           "brought to the front when none is.\n"
           "\n"
           "  uninstall    close the reader that runs\n"
           "  -h, --help   show this text and end\n";
}

bool takeSendSwitch(String& line, bool& silent)
{
    silent = false;
    const Units text = unitsOf(line);
    if (!startsWithNoCase(text, "/sendtopda=quillox"))
        return false;
    // The switch is 18 characters, so 19 takes the separator with it; "/silent" and its separator
    // make 8. "/sendtopda=quillox /silent a.prc" leaves "/silent a.prc", then "a.prc" with silent
    // set. The size tests keep substr from throwing when the line ends right at a switch.
    Units rest = text.size() > 19 ? text.substr(19) : Units();
    if (startsWithNoCase(rest, "/silent")) {
        rest = rest.size() > 8 ? rest.substr(8) : Units();
        silent = true;
    }
    line = stringOf(rest);
    return true;
}

bool importBook(String& commandLine)
{
    const Units path = unitsOf(commandLine);
    const size_t name = fileNameStart(path);
    const size_t dot = path.rfind(u'.');
    // A dot before the name belongs to a folder, so the file has no extension. True here means
    // that the line can be used as it stands, not that a copy was made.
    if (dot == Units::npos || dot < name || path.size() - dot - 1 != 3 || !startsWithNoCase(path.substr(dot + 1), "prc"))
        return true;
    // A damaged book, or a file of another kind, is opened where it lies
    // and says there why it does not open.
    if (!opensAsBook(commandLine))
        return false;

    char volume[32];
    uint32_t driveType = 0;
    if (!foundation::getVolumeId(commandLine, volume, int32_t(sizeof volume), driveType))
        driveType = 0;
    if (driveType != foundation::VOLUME_FIXED)
        return true;
    const Units folder = myEBooksFolder();
    if (folder.empty())
        return true;
    // Below the folder only: "My eBooks2" is another folder.
    if (path.size() > folder.size() && isSeparator(path[folder.size()])) {
        bool inside = true;
        for (size_t i = 0; i < folder.size() && inside; ++i)
            inside = lowerAscii(path[i]) == lowerAscii(folder[i]);
        if (inside)
            return true;
    }
    String stripped = commandLine;
    foundation::stripCopyNumber(stripped);
    // path stays the original and is the source of both the compare and the copy; only the
    // target's name loses the copy number, so "Book[2].prc" is looked for as "Book.prc".
    const Units strippedPath = unitsOf(stripped);
    const Units fileName = strippedPath.substr(fileNameStart(strippedPath));
    const size_t extension = fileName.rfind(u'.');
    const Units stem = fileName.substr(0, extension), suffix = fileName.substr(extension);
    // A book of the same name that is another book is kept beside it: the
    // copy takes the first free "name (n).prc"; the same book is not copied
    // again.
    for (uint32_t n = 1; n < 1000; ++n) {
        Units target = folder + u'/' + stem;
        if (n > 1)
            target += u" (" + platform::utf8ToUtf16(std::to_string(n)) + u")";
        target += suffix;
        const Slot slot = slotFor(path, target);
        if (slot == Slot::OTHER)
            continue;
        // SAME skips the copy through the short circuit. When the copy fails, the line keeps the
        // original path and the result is still true, so the book can be opened where it lies. The
        // same holds when all 999 names are taken by other files.
        if (slot == Slot::SAME || platform::copyFile(pathArg(path), pathArg(target), true))
            commandLine = stringOf(target);
        return true;
    }
    return true;
}

bool placeSampleBook(const String& programFolder)
{
    const Units folder = myEBooksFolder();
    if (folder.empty())
        return false;
    // programFolder brings its own trailing separator, while myEBooksFolder has taken it off,
    // hence the slash in the target only.
    const Units sample = unitsOf(programFolder) + u"SampleBook.prc";
    const Units target = folder + u"/SampleBook.prc";
    if (platform::getFileAttributes(pathArg(sample)) == platform::INVALID_FILE_ATTRIBUTES ||
        platform::getFileAttributes(pathArg(target)) != platform::INVALID_FILE_ATTRIBUTES)
        return false;
    return platform::copyFile(pathArg(sample), pathArg(target), true);
}

platform::HWND findRunningReader()
{
    platform::HWND window = platform::findWindow(READER_WINDOW_CLASS, READER_WINDOW_CLASS);
    if (!window)
        return nullptr;
    // Starts at 0 so that a window whose process cannot be determined counts as no running reader.
    uint32_t pid = 0;
    platform::getWindowThreadProcessId(window, &pid);
    return pid != 0 && platform::isSameProgram(pid) ? window : nullptr;
}

} // namespace reader
