// A whole file mapped into memory, opened with the file flag word: a
// writable shared view when the flags ask for write access, read-only
// otherwise. An empty file is open with a null view of size 0.
#pragma once

#include "platform/system/FileHandle.h"

namespace platform {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const PathArg& path, uint32_t flags, uint32_t attributes = 0) { open(path, flags, attributes); }
    ~MappedFile() { close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // True when open; when the mapping fails the file is closed again.
    bool open(const PathArg& path, uint32_t flags, uint32_t attributes = 0);
    // Unmaps and closes (deleting the file when opened with delete on close).
    void close();
    bool isOpen() const { return file_.isOpen(); }

    const uint8_t* view() const { return static_cast<const uint8_t*>(view_); }
    // The writable view; null unless opened with write access.
    uint8_t* writableView() { return writable_ ? static_cast<uint8_t*>(view_) : nullptr; }
    uint64_t size() const { return size_; }

private:
    File file_;
    void* view_ = nullptr;
    uint64_t size_ = 0;
    bool writable_ = false;
};

} // namespace platform
