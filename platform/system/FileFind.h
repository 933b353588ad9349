// Listing a folder by a pattern ("*", "*.prc", "ktt*.tmp"), matched without
// regard to case. Names come in a stable order (case-insensitive), "." and
// ".." are never reported, and a name starting with "." is hidden. A link
// to a folder is listed as a reparse point, not as a folder.
#pragma once

#include "platform/system/Paths.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Attribute values as the callers test them.
enum : uint32_t {
    FILE_ATTRIBUTE_READONLY = 0x1,
    FILE_ATTRIBUTE_HIDDEN = 0x2,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    FILE_ATTRIBUTE_REPARSE_POINT = 0x400, // a symbolic link to a folder
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

struct FindData {
    std::string name;       // 1252 text ('?' for what it cannot hold)
    std::u16string wideName;
    std::string osName;     // as the system has it
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t lastWriteTime = 0; // 100-ns units since 1601 (file time)
};

class FileFinder {
public:
    // pattern = folder + separator + name pattern; a pattern without a
    // folder looks in the current folder. False and last error 2 when
    // nothing matches, 3 when the folder is missing.
    bool first(const PathArg& pattern, FindData& out);
    // False and last error 18 after the last match.
    bool next(FindData& out);
    void close();

private:
    std::vector<FindData> found_;
    size_t at_ = 0;
};

// Attributes of one file or folder, INVALID_FILE_ATTRIBUTES when missing.
uint32_t getFileAttributes(const PathArg& path);

} // namespace platform
