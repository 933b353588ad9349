#include "platform/system/FileFind.h"

#include "platform/system/CaseFold.h"
#include "platform/system/ErrnoError.h"
#include "platform/system/LastError.h"
#include "platform/system/Time.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace platform {

namespace {

// Attributes of an entry. A link to a file reports the file; a link to a
// folder met in a listing reports a reparse point and no folder bit, so
// callers that walk or delete trees by listing never enter it (no loops,
// nothing outside the tree deleted); asked for by its own path it is a
// folder. A dangling link is a plain file.
bool describe(const std::string& full, std::string_view name, FindData& d, bool listed)
{
    struct stat st {}, link {};
    if (lstat(full.c_str(), &link) != 0)
        return false;
    bool isLink = S_ISLNK(link.st_mode);
    if (!isLink || stat(full.c_str(), &st) != 0)
        st = link;
    bool folder = S_ISDIR(st.st_mode) && !(listed && isLink);
    uint32_t a = 0;
    if (folder)
        a |= FILE_ATTRIBUTE_DIRECTORY;
    if (isLink && S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!(st.st_mode & S_IWUSR))
        a |= FILE_ATTRIBUTE_READONLY;
    char mark = 0;
    if ((!name.empty() && name[0] == '.' && name != "." && name != "..") || getxattr(full.c_str(), "user.hidden", &mark, 1) == 1)
        a |= FILE_ATTRIBUTE_HIDDEN;
    d.attributes = a ? a : FILE_ATTRIBUTE_NORMAL;
    d.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    int64_t ticks = int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
    d.lastWriteTime = uint64_t(int64_t(UNIX_EPOCH_FILETIME) + ticks);
    return true;
}

int compareNamesNoCase(const std::string& a, const std::string& b)
{
    // Folded code points compare as the ANSI form would for the letters
    // 1252 holds; ties (names that differ only in case) go by bytes.
    int c = compareNoCaseAnsi(osTextToAnsi(a), osTextToAnsi(b));
    return c != 0 ? c : a.compare(b);
}

} // namespace

bool FileFinder::first(const PathArg& pattern, FindData& out)
{
    close();
    if (!pattern.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    const std::string& p = pattern.os();
    size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    std::string namePattern = slash == std::string::npos ? p : p.substr(slash + 1);
    if (namePattern.empty())
        return failWith(ERROR_FILE_NOT_FOUND);
    auto resolved = resolveNoCase(folder);
    if (!resolved)
        return failWith(ERROR_PATH_NOT_FOUND);
    DIR* dir = opendir(resolved->c_str());
    if (!dir)
        return failWith(errno == ENOTDIR || errno == ENOENT ? ERROR_PATH_NOT_FOUND : windowsErrorFromErrno(errno));
    while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == ".." || !matchesPatternNoCase(namePattern, name))
            continue;
        FindData d;
        if (!describe(*resolved + "/" + std::string(name), name, d, true))
            continue; // vanished while we looked
        d.osName = name;
        d.name = osTextToAnsi(name);
        d.wideName = osTextToWide(name);
        found_.push_back(std::move(d));
    }
    closedir(dir);
    std::sort(found_.begin(), found_.end(),
              [](const FindData& a, const FindData& b) { return compareNamesNoCase(a.osName, b.osName) < 0; });
    if (found_.empty())
        return failWith(ERROR_FILE_NOT_FOUND);
    return next(out);
}

bool FileFinder::next(FindData& out)
{
    if (at_ >= found_.size())
        return failWith(ERROR_NO_MORE_FILES);
    out = found_[at_++];
    setLastError(ERROR_SUCCESS);
    return true;
}

void FileFinder::close()
{
    found_.clear();
    at_ = 0;
}

uint32_t getFileAttributes(const PathArg& path)
{
    if (!path.valid()) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string p = resolveNoCase(path.os()).value_or(path.os());
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    FindData d;
    size_t slash = p.rfind('/');
    if (!describe(p, slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1), d, false)) {
        failWithErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    return d.attributes;
}

} // namespace platform
