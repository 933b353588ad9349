// An open file driven by the programs' file flag word: access, creation,
// sharing between handles and processes, delete on close, hidden; the
// attribute word's bit 8 makes a new file read-only.
#pragma once

#include "platform/system/Paths.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The file flag word.
enum : uint32_t {
    FILE_FLAG_READ = 0x1,
    FILE_FLAG_WRITE = 0x2,
    FILE_FLAG_ACCESS_MASK = 0x3,
    FILE_FLAG_CREATE_NEW = 4,
    FILE_FLAG_OPEN_EXISTING = 8,
    FILE_FLAG_OPEN_ALWAYS = 12,
    FILE_FLAG_TRUNCATE_EXISTING = 16,
    FILE_FLAG_CREATE_ALWAYS = 20,
    FILE_FLAG_CREATION_MASK = 0x1C,
    FILE_FLAG_SHARE_READ = 0x20,
    FILE_FLAG_SHARE_WRITE = 0x40,
    FILE_FLAG_DELETE_ON_CLOSE = 0x80,
    FILE_FLAG_HIDDEN = 0x100,
    // A file the open makes is its owner's alone (0600 less the umask):
    // stores and other files holding a user's data.
    FILE_FLAG_PRIVATE = 0x200,
};

// The attribute word: only bit 8 counts (callers pass 128 or 0 otherwise).
enum : uint32_t { FILE_ATTRWORD_READONLY = 0x100 };

enum class SeekOrigin { Begin, Current, End };

class File {
public:
    File() = default;
    File(const PathArg& path, uint32_t flags, uint32_t attributes = 0) { open(path, flags, attributes); }
    ~File() { close(); }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // True when open. Failures set the last error: 2 not found, 3 path not
    // found, 5 access denied (also writing a read-only file), 32 sharing
    // violation, 80 exists (create new), 87 bad flag word. Opening an
    // existing file with open-always or create-always sets 183.
    // Opening for reading only falls back to a case-insensitive match of
    // the path when the exact one is missing.
    bool open(const PathArg& path, uint32_t flags, uint32_t attributes = 0);
    // Closes; with delete-on-close removes the file first (only when its
    // name still names this file).
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Byte counts done; 0 and a last error on failure or without access.
    size_t read(void* buffer, size_t n);
    size_t write(const void* buffer, size_t n);
    // New position, or -1 (a position before the start: 131). Positions
    // past the end are allowed; a write there fills the gap with zeros.
    int64_t seek(int64_t distance, SeekOrigin origin);
    int64_t position() const;
    // -1 when closed.
    int64_t size() const;
    // Sets the end of file; the position stays where it was.
    bool truncate(uint64_t size);
    // Writes the data through to the disk.
    bool flush();

    uint32_t access() const { return access_; }
    const std::string& osPath() const { return path_; }
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
    uint32_t access_ = 0;
    bool deleteOnClose_ = false;
    std::string path_;
};

} // namespace platform
