// A whole file mapped into memory, opened with the file flag word: a writable
// view when the flags ask for write access, read-only otherwise. An empty file
// is open with a null view and size 0.
#pragma once

#include "foundation/text/String.h"
#include "platform/system/MappedFile.h"

#include <cstdint>

namespace foundation {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const char* path, uint32_t flags, uint32_t attributes) { open(path, flags, attributes); }
    MappedFile(const String& path, uint32_t flags, uint32_t attributes) { open(path, flags, attributes); }
    ~MappedFile() { close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // True when open. When the file opens but cannot be mapped (also a file
    // of 4 GiB or more, which no 32-bit view can hold) it is closed again.
    bool open(const char* path, uint32_t flags, uint32_t attributes);
    bool open(const String& path, uint32_t flags, uint32_t attributes);
    // Unmaps and closes; deletes a file opened with delete-on-close.
    void close() { map_.close(); }
    bool isOpen() const { return map_.isOpen(); }

    uint32_t size() const { return static_cast<uint32_t>(map_.size()); }
    const uint8_t* view() const { return map_.view(); }
    // Null unless opened with write access.
    uint8_t* writableView() { return map_.writableView(); }

private:
    bool checkSize();
    platform::MappedFile map_;
};

} // namespace foundation
