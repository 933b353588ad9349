/*
 * Takes paths apart and joins them as plain text, turns the programs' names into system names and
 * finds the per-user folders. The text functions never touch the disk, and the views they return
 * point into the caller's string, which must outlive them. PathArg rejects or converts a name
 * once, at construction; resolveNoCase works on names already in system form. specialFolderOs
 * chooses a folder from the root override or the environment and creates it where needed, and
 * specialFolder narrows that answer to 1252.
 */
#include "platform/system/Paths.h"

#include "platform/system/CaseFold.h"
#include "platform/system/LastError.h"
#include "platform/system/Root.h"
#include "platform/system/Text.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

bool isDriveRoot(std::string_view p)
{
    // Setting bit 0x20 folds an ASCII capital to its small letter: 'C' (0x43) becomes 'c' (0x63).
    return p.size() >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && isPathSeparator(p[2]);
}

bool isServerPath(std::string_view p)
{
    // Only backslashes make a server path; "//x" is an ordinary path with the root "/".
    return p.size() >= 2 && p[0] == '\\' && p[1] == '\\';
}

bool isDrivePrefix(std::string_view p)
{
    return p.size() >= 2 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':';
}

// Length of the part of the path that no parent or file name may cut into:
// the root, or a drive prefix "C:" of a drive-relative path.
size_t fixedPrefixLength(std::string_view p)
{
    // "C:x" has no root but keeps its "C:", so its file name is "x" and its parent "C:".
    size_t root = pathRoot(p).size();
    if (root == 0 && isDrivePrefix(p))
        return 2;
    return root;
}

} // namespace

bool isAbsolutePath(std::string_view path)
{
    return !pathRoot(path).empty();
}

std::string_view pathRoot(std::string_view p)
{
    // Tested before the single separator below, which would also match "\\server\share" and cut
    // its root down to one backslash.
    if (isServerPath(p)) {
        // "\\server\share\": the server and the share belong to the root.
        size_t server = p.find_first_of("/\\", 2);
        if (server == std::string_view::npos)
            return p;
        size_t share = p.find_first_of("/\\", server + 1);
        return share == std::string_view::npos ? p : p.substr(0, share + 1);
    }
    if (isDriveRoot(p))
        return p.substr(0, 3);
    if (!p.empty() && isPathSeparator(p[0]))
        return p.substr(0, 1);
    return {};
}

char separatorOf(std::string_view path)
{
    size_t at = path.find_last_of("/\\");
    return at == std::string_view::npos ? '/' : path[at];
}

std::string joinPath(std::string_view base, std::string_view name)
{
    if (base.empty() || isAbsolutePath(name))
        return std::string(name);
    while (!name.empty() && isPathSeparator(name[0]))
        name.remove_prefix(1);
    std::string out(base);
    // A bare "C:" gets no separator: "C:" and "x" give "C:x", still relative to the drive, where
    // "C:/x" would be absolute.
    if (!isPathSeparator(out.back()) && !(out.size() == 2 && isDrivePrefix(out)))
        out += separatorOf(base);
    out += name;
    return out;
}

std::string_view fileNameOf(std::string_view path)
{
    size_t fixed = fixedPrefixLength(path);
    std::string_view rest = path.substr(fixed);
    // The search starts behind the fixed prefix, so a server or share name is never taken for a
    // file name.
    size_t at = rest.find_last_of("/\\");
    return at == std::string_view::npos ? rest : rest.substr(at + 1);
}

std::string_view extensionOf(std::string_view path)
{
    std::string_view name = fileNameOf(path);
    // The last dot counts, even a leading one: "a.tar.gz" gives ".gz" and ".profile" gives
    // ".profile".
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view parentOf(std::string_view path)
{
    size_t fixed = fixedPrefixLength(path);
    size_t end = path.size();
    // Three passes drop the trailing separators, the last component and the separators before it:
    // "/a//b/" shrinks to "/a//b", "/a//" and "/a". None goes below fixed, which keeps a root
    // whole.
    while (end > fixed && isPathSeparator(path[end - 1]))
        --end;
    while (end > fixed && !isPathSeparator(path[end - 1]))
        --end;
    while (end > fixed && isPathSeparator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

// ---- names at the system boundary ------------------------------------------

std::string ansiToOsText(std::string_view ansi) { return ansiToUtf8(ansi); }
std::string osTextToAnsi(std::string_view utf8) { return utf8ToAnsi(utf8); }
std::u16string osTextToWide(std::string_view utf8) { return utf8ToUtf16(utf8); }
std::string wideToOsText(std::u16string_view wide) { return utf16ToUtf8(wide); }

std::optional<std::string> exactAnsiOf(std::string_view osText)
{
    std::string ansi = osTextToAnsi(osText);
    // A character that 1252 lacks cannot survive the way there and back, so a changed text means
    // there is no exact spelling.
    if (ansiToOsText(ansi) != osText)
        return std::nullopt;
    return ansi;
}

// ---- PathArg ----------------------------------------------------------------

PathArg::PathArg(const char* ansi) : PathArg(std::string_view(ansi ? ansi : "")) {}
PathArg::PathArg(const std::string& ansi) : PathArg(std::string_view(ansi)) {}

PathArg::PathArg(std::string_view ansi)
{
    // Returning early leaves valid_ false and os_ empty. The test runs before setFrom, which would
    // turn "\\server" into the usable name "//server".
    if (isServerPath(ansi) || isDrivePrefix(ansi))
        return;
    setFrom(ansiToOsText(ansi));
}

PathArg::PathArg(std::u16string_view wide)
{
    if (wide.size() >= 2 && ((wide[0] == u'\\' && wide[1] == u'\\') || wide[1] == u':'))
        return;
    setFrom(wideToOsText(wide));
}

PathArg PathArg::native(std::string utf8)
{
    PathArg p;
    // No drive test is made here, so a system name such as "a:b" stays valid.
    p.setFrom(std::move(utf8));
    return p;
}

void PathArg::setFrom(std::string utf8)
{
    // The system reads a name only up to its first NUL, so one inside would silently name a
    // different file.
    if (utf8.empty() || utf8.find('\0') != std::string::npos)
        return;
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    os_ = std::move(utf8);
    valid_ = true;
}

// ---- case-insensitive lookup ------------------------------------------------

std::optional<std::string> resolveNoCase(const std::string& osPath)
{
    struct stat st {};
    if (osPath.empty())
        return std::nullopt;
    // lstat looks at the link itself, so a symbolic link counts as existing even when its target
    // is gone.
    if (lstat(osPath.c_str(), &st) == 0)
        return osPath;
    // done holds the part resolved so far, with its closing slash. With "/data/README.txt" on
    // disk, "/Data/Readme.TXT" takes it from "/" to "/data/" and then "/data/README.txt".
    std::string done = osPath[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < osPath.size()) {
        size_t slash = osPath.find('/', pos);
        size_t end = slash == std::string::npos ? osPath.size() : slash;
        std::string part = osPath.substr(pos, end - pos);
        pos = end + 1;
        // Comes from the leading slash or a doubled one.
        if (part.empty())
            continue;
        std::string candidate = done + part;
        // An exact match wins over other spellings, and the folder is listed only when there is
        // none.
        if (part == "." || part == ".." || lstat(candidate.c_str(), &st) == 0) {
            done = candidate + (end < osPath.size() ? "/" : "");
            continue;
        }
        // An empty done means a relative path at its first component, which is looked up in the
        // current folder.
        DIR* dir = opendir(done.empty() ? "." : done.c_str());
        if (!dir)
            return std::nullopt;
        // Several names may differ only in case: take the first in byte
        // order so the answer does not depend on the directory's order.
        std::optional<std::string> best;
        while (dirent* e = readdir(dir)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..")
                continue;
            if (equalsNoCaseUtf8(name, part) && (!best || name < *best))
                best = std::string(name);
        }
        closedir(dir);
        if (!best)
            return std::nullopt;
        done += *best + (end < osPath.size() ? "/" : "");
    }
    return done;
}

// ---- special folders ----------------------------------------------------------

namespace {

std::string homeFolder()
{
    const char* h = std::getenv("HOME");
    return h && *h ? std::string(h) : std::string("/");
}

std::string xdgFolder(const char* var, const char* fallbackBelowHome)
{
    const char* v = std::getenv(var);
    // A relative value is ignored, as the XDG base directory specification asks.
    if (v && *v == '/')
        return v;
    return homeFolder() + "/" + fallbackBelowHome;
}

std::optional<std::string> xdgDocuments()
{
    // When the file cannot be read the text stays empty, no documents folder is found in it, and
    // the caller falls back to "Documents" below the home.
    std::ifstream in(xdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::ostringstream text;
    text << in.rdbuf();
    return documentsFolderOfUserDirs(text.str(), homeFolder());
}

// Guards programFolderOverride, which setProgramFolder writes and specialFolderOs reads.
std::mutex programFolderLock;
std::optional<std::string> programFolderOverride;

} // namespace

// XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs; a folder set to
// the home itself means the user turned it off.
std::optional<std::string> documentsFolderOfUserDirs(std::string_view text, const std::string& home)
{
    const std::string_view key = "XDG_DOCUMENTS_DIR=";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // The key must start the line, so a line commented out with '#' is passed over. The first
        // line that matches decides, even when its value is unusable.
        if (line.substr(0, key.size()) != key)
            continue;
        std::string value(line.substr(key.size()));
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return std::nullopt;
        value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        // Trimmed before the comparison with home: for the home "/home/u", "$HOME/" becomes
        // "/home/u/", then "/home/u", and is recognised as turned off.
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        if (value.empty() || value[0] != '/' || value == home)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

namespace testing {
void setProgramFolder(std::optional<std::string> folder)
{
    std::lock_guard<std::mutex> hold(programFolderLock);
    programFolderOverride = std::move(folder);
}
} // namespace testing

std::string executablePathOs()
{
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink adds no NUL and cuts a long path without an error, so a completely filled buffer
    // counts as failure.
    if (n <= 0 || size_t(n) >= buf.size())
        return {};
    return std::string(buf.data(), size_t(n));
}

std::optional<std::string> specialFolderOs(SpecialFolder which)
{
    auto root = inkvaleRoot();
    std::string dir;
    switch (which) {
    case SpecialFolder::Documents:
        if (root)
            dir = *root + "/Documents";
        else
            dir = xdgDocuments().value_or(homeFolder() + "/Documents");
        return makeDirs(dir, 0755) ? std::optional(dir) : std::nullopt;
    case SpecialFolder::AppData:
    case SpecialFolder::Windows:
        dir = root ? *root + "/AppData" : xdgFolder("XDG_DATA_HOME", ".local/share");
        return makeDirs(dir, 0700) ? std::optional(dir) : std::nullopt;
    case SpecialFolder::Program: {
        {
            // The inner block releases the lock before the executable's path is read. An override
            // is returned as given, without creating the folder.
            std::lock_guard<std::mutex> hold(programFolderLock);
            if (programFolderOverride)
                return programFolderOverride;
        }
        std::string exe = executablePathOs();
        size_t slash = exe.rfind('/');
        if (slash == std::string::npos)
            return std::nullopt;
        // For a program directly in "/", cutting before the slash would leave an empty name.
        return slash == 0 ? std::string("/") : exe.substr(0, slash);
    }
    case SpecialFolder::Temp:
        if (root) {
            dir = *root + "/tmp";
        } else {
            const char* t = std::getenv("TMPDIR");
            // The user number keeps the folders of users who share "/tmp" apart. A relative TMPDIR
            // is ignored.
            dir = std::string(t && *t == '/' ? t : "/tmp") + "/inkvale-tmp-" + std::to_string(getuid());
        }
        return makePrivateDir(dir) ? std::optional(dir) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> specialFolder(SpecialFolder which)
{
    auto dir = specialFolderOs(which);
    if (!dir)
        return std::nullopt;
    // The folder may already have been created when its name turns out to have no 1252 spelling.
    std::optional<std::string> ansi = exactAnsiOf(*dir);
    if (!ansi)
        setLastError(ERROR_NO_UNICODE_TRANSLATION);
    return ansi;
}

std::optional<SpecialFolder> specialFolderForCsidl(int csidl)
{
    switch (csidl) {
    case 5: return SpecialFolder::Documents;
    case 26: return SpecialFolder::AppData;
    default: return std::nullopt;
    }
}

} // namespace platform
