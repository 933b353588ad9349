// Path syntax as the programs write it, and the folders they live in.
// Both '/' and '\' separate; "/", "X:\" and "\\server\share" are absolute.
// Narrow paths are ANSI (1252) text; PathArg turns one into the UTF-8 name
// the system uses, so every file call converts at one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// True for "/..." or "\...", "X:\..." or "X:/...", and "\\server..." .
bool isAbsolutePath(std::string_view path);

// The root of an absolute path with its separator: "/", "C:\",
// "\\server\share\" (or "\\server\share" when nothing follows); "" when the
// path is relative.
std::string_view pathRoot(std::string_view path);

// The separator a path already uses (the last one in it), '/' when none.
char separatorOf(std::string_view path);

// name below base, joined with the base's separator; an absolute name or an
// empty base gives the name unchanged.
std::string joinPath(std::string_view base, std::string_view name);

// The last component ("" for a root or a path that ends in a separator).
std::string_view fileNameOf(std::string_view path);
// The extension of the last component with its dot (".prc"), or "".
std::string_view extensionOf(std::string_view path);
// The path without its last component and without a trailing separator; a
// root stays whole ("C:\x" -> "C:\", "/x" -> "/", "x" -> "").
std::string_view parentOf(std::string_view path);

// A path handed to the system. From narrow text it is taken as 1252 and
// converted to UTF-8, from UTF-16 losslessly; '\' becomes '/'. Drive and
// server forms name nothing on this system, so they are not valid and every
// call with them fails with the path-not-found error, as does an empty path
// or one with a NUL inside.
class PathArg {
public:
    PathArg(const char* ansi);
    PathArg(const std::string& ansi);
    PathArg(std::string_view ansi);
    PathArg(std::u16string_view wide);
    PathArg(const std::u16string& wide) : PathArg(std::u16string_view(wide)) {}
    PathArg(const char16_t* wide) : PathArg(std::u16string_view(wide ? wide : u"")) {}
    // A name that already is in the system's form (UTF-8, '/').
    static PathArg native(std::string utf8);

    bool valid() const { return valid_; }
    const std::string& os() const { return os_; }
    const char* c_str() const { return os_.c_str(); }

private:
    PathArg() = default;
    void setFrom(std::string utf8);
    std::string os_;
    bool valid_ = false;
};

// Conversions of names at the system boundary.
std::string ansiToOsText(std::string_view ansi);
std::string osTextToAnsi(std::string_view utf8);
std::u16string osTextToWide(std::string_view utf8);
std::string wideToOsText(std::u16string_view wide);
// The 1252 spelling of a system text, when it has an exact one; a name
// that page cannot spell has no true narrow form.
std::optional<std::string> exactAnsiOf(std::string_view osText);

// For a system path that does not exist, the existing path that matches it
// when each component is compared without regard to case (files written on
// Windows); the path itself when it exists; nullopt when nothing matches.
std::optional<std::string> resolveNoCase(const std::string& osPath);

enum class SpecialFolder {
    Documents, // XDG documents folder, else ~/Documents
    AppData,   // per-user application data: XDG data home
    Program,   // the folder of the running executable
    Temp,      // per-user temporary folder, mode 0700
    Windows,   // stands in for the Windows folder: the application data
};

// The folder in the system's form (UTF-8, no trailing separator), created
// when missing. With INKVALE_ROOT set, everything but the program folder
// lies below it ("Documents", "AppData", "tmp"). nullopt when it cannot be
// made or, for the temporary folder, cannot be made private.
std::optional<std::string> specialFolderOs(SpecialFolder which);
// The same as 1252 text for the narrow callers; nullopt (last error 1113)
// for a name that 1252 cannot spell.
std::optional<std::string> specialFolder(SpecialFolder which);
// The shell folder numbers in use: 5 the user's documents, 26 application
// data.
std::optional<SpecialFolder> specialFolderForCsidl(int csidl);

// The running program's own file (system form), "" when unknown.
std::string executablePathOs();

// The documents folder that a user-dirs.dirs text names for the home
// folder given ("$HOME" expanded, trailing slashes dropped); nullopt when it
// names none, or the home itself (the user turned it off).
std::optional<std::string> documentsFolderOfUserDirs(std::string_view text, const std::string& home);

namespace testing {
// Makes SpecialFolder::Program answer this folder (system form) instead of
// the executable's; nullopt goes back to the executable's folder.
void setProgramFolder(std::optional<std::string> folder);
} // namespace testing

} // namespace platform
