// Mapped files over the platform's mapping; sizes are 32-bit as the callers
// keep them, so a larger file is refused rather than shown cut short.
#include "foundation/files/MappedFile.h"

#include "foundation/files/FilePath.h"

#include <string_view>

namespace foundation {

bool MappedFile::checkSize()
{
    if (map_.isOpen() && map_.size() > 0xFFFFFFFFull)
        map_.close();
    return map_.isOpen();
}

bool MappedFile::open(const char* path, uint32_t flags, uint32_t attributes)
{
    map_.close();
    map_.open(platform::PathArg(std::string_view(path ? path : "")), flags, attributes);
    return checkSize();
}

bool MappedFile::open(const String& path, uint32_t flags, uint32_t attributes)
{
    map_.close();
    map_.open(toPathArg(path), flags, attributes);
    return checkSize();
}

} // namespace foundation
