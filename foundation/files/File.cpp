// File handle over the platform's file: the flag word passes through as it
// is, so its meaning (and the failure of the invalid creation values) lives
// in one place.
#include "foundation/files/File.h"

#include "foundation/files/FilePath.h"

#include <string_view>

namespace foundation {

bool File::open(const char* path, uint32_t flags, uint32_t attributes)
{
    // The previous file is let go before the new path is tried, so a failed open does not bring it
    // back.
    file_.close();
    // A null path becomes an empty one, because a string_view must not be built from a null
    // pointer.
    return file_.open(platform::PathArg(std::string_view(path ? path : "")), flags, attributes);
}

bool File::openWide(const char16_t* path, uint32_t flags, uint32_t attributes)
{
    file_.close();
    return file_.open(platform::PathArg(path), flags, attributes);
}

bool File::open(const String& path, uint32_t flags, uint32_t attributes)
{
    file_.close();
    // Only the selected range of the String names the file.
    return file_.open(toPathArg(path), flags, attributes);
}

uint32_t File::read(void* buffer, uint32_t n)
{
    // A null buffer passes only with a count of 0.
    if (!file_.isOpen() || (!buffer && n))
        return 0;
    return static_cast<uint32_t>(file_.read(buffer, n));
}

uint32_t File::write(const void* buffer, uint32_t n)
{
    if (!file_.isOpen() || (!buffer && n))
        return 0;
    return static_cast<uint32_t>(file_.write(buffer, n));
}

int64_t File::seek(int64_t distance, uint32_t origin)
{
    if (!file_.isOpen())
        return -1;
    platform::SeekOrigin from;
    switch (origin) {
    case FILE_BEGIN: from = platform::SeekOrigin::Begin; break;
    case FILE_CURRENT: from = platform::SeekOrigin::Current; break;
    case FILE_END: from = platform::SeekOrigin::End; break;
    // Returning here keeps the seek below from using an unset origin.
    default: return -1;
    }
    return file_.seek(distance, from);
}

uint32_t File::size() const
{
    const int64_t n = file_.size();
    // Larger sizes wrap: 0x100000005 bytes gives 5, so copyBeside takes the 64-bit size from
    // handle() instead.
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

bool File::truncate(uint32_t size)
{
    return file_.isOpen() && file_.truncate(size);
}

} // namespace foundation
