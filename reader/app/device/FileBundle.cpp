// Building the bundle in one block: the sizes first, so that the table can
// be laid out before any file is read into its place.
#include "reader/app/device/FileBundle.h"

#include "foundation/ui/DialogHelpers.h"
#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/files/FileSystem.h"
#include "platform/controls/ControlTypes.h"

namespace reader {

namespace {

void showFileMissing(const foundation::String& path)
{
    foundation::String caption = foundation::String::fromCString("File missing");
    foundation::String text(path);
    foundation::messageBox(nullptr, caption, text, platform::MB_OK | platform::MB_ICONERROR);
}

// The negative offset as the low 24 bits of its two's complement.
uint32_t backwards(uint64_t distance)
{
    return static_cast<uint32_t>(0 - distance) & 0xFFFFFF;
}

} // namespace

FileBundleBytes buildFileBundle(const std::vector<foundation::String>& paths, uint32_t& totalSize,
    uint32_t& trailerPosition)
{
    totalSize = 0;
    trailerPosition = 0;
    std::vector<uint32_t> sizes;
    sizes.reserve(paths.size());
    uint64_t dataSize = 0;
    for (const foundation::String& path : paths) {
        uint32_t size = 0;
        if (!foundation::getFileSize(path, size)) {
            showFileMissing(path);
            return nullptr;
        }
        sizes.push_back(size);
        dataSize += size;
    }
    // The last file's offset reaches back over the table and every file:
    // past what 24 bits hold, the numbers would wrap into a wrong bundle.
    const uint64_t tableSize = uint64_t(FILE_BUNDLE_ENTRY) * paths.size();
    if (tableSize + dataSize > FILE_BUNDLE_REACH)
        return nullptr;
    const uint32_t total = static_cast<uint32_t>(dataSize + tableSize + FILE_BUNDLE_TRAILER);
    FileBundleBytes bundle(foundation::allocateBytes(total));
    if (!bundle)
        return nullptr;

    const uint32_t trailer = total - FILE_BUNDLE_TRAILER;
    const uint32_t table = static_cast<uint32_t>(trailer - tableSize);
    uint8_t* const base = bundle.get();
    uint64_t reach = tableSize;
    for (size_t i = 0; i < paths.size(); ++i) {
        reach += sizes[i];
        uint8_t* entry = base + table + FILE_BUNDLE_ENTRY * i;
        foundation::writeU24LE(entry, sizes[i]);
        foundation::writeU24LE(entry + 3, backwards(reach));
        foundation::File file(paths[i],
            foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING | foundation::FILE_SHARE_READ,
            foundation::FILE_ATTRIBUTES_NONE);
        // A file that shrank since its size was taken leaves a hole: refused.
        if (sizes[i] && file.read(base + trailer - reach, sizes[i]) != sizes[i])
            return nullptr;
    }
    const uint32_t count = static_cast<uint32_t>(paths.size());
    foundation::writeU24LE(base + trailer, count);
    foundation::writeU24LE(base + trailer + 3, count);
    foundation::writeU24LE(base + trailer + 6, backwards(tableSize));
    totalSize = total;
    trailerPosition = trailer;
    return bundle;
}

} // namespace reader
