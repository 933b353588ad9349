// The file handle the rest of the system uses, driven by one flag word
// (access, creation, sharing, delete on close, hidden) and an attribute word
// whose bit 8 creates the file read-only. Nothing throws: counts and flags.
#pragma once

#include "foundation/text/String.h"
#include "platform/system/FileHandle.h"

#include <cstdint>
#include <utility>

namespace foundation {

// The file flag word (the values in use: 9, 11, 15, 23, 41, 151, 265, 267,
// 279). Creation values 0, 24 and 28 are not valid: the open fails.
enum : uint32_t {
    FILE_ACCESS_READ = platform::FILE_FLAG_READ,
    FILE_ACCESS_WRITE = platform::FILE_FLAG_WRITE,
    FILE_ACCESS_MASK = platform::FILE_FLAG_ACCESS_MASK,
    FILE_CREATE_NEW = platform::FILE_FLAG_CREATE_NEW,
    FILE_OPEN_EXISTING = platform::FILE_FLAG_OPEN_EXISTING,
    FILE_OPEN_ALWAYS = platform::FILE_FLAG_OPEN_ALWAYS,
    FILE_TRUNCATE_EXISTING = platform::FILE_FLAG_TRUNCATE_EXISTING,
    FILE_CREATE_ALWAYS = platform::FILE_FLAG_CREATE_ALWAYS,
    FILE_CREATION_MASK = platform::FILE_FLAG_CREATION_MASK,
    FILE_SHARE_READ = platform::FILE_FLAG_SHARE_READ,
    FILE_SHARE_WRITE = platform::FILE_FLAG_SHARE_WRITE,
    FILE_DELETE_ON_CLOSE = platform::FILE_FLAG_DELETE_ON_CLOSE,
    FILE_HIDDEN = platform::FILE_FLAG_HIDDEN,
    FILE_PRIVATE = platform::FILE_FLAG_PRIVATE,
};

// The attribute word: 128 (or 0) for none, bit 8 for a read-only new file.
enum : uint32_t {
    FILE_ATTRIBUTES_NONE = 128,
    FILE_ATTRIBUTES_READONLY = platform::FILE_ATTRWORD_READONLY,
};

// Seek origins with the system's numbers.
enum : uint32_t { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };

class File {
public:
    File() = default;
    File(const char* path, uint32_t flags, uint32_t attributes) { open(path, flags, attributes); }
    File(const String& path, uint32_t flags, uint32_t attributes) { open(path, flags, attributes); }
    // Takes over a handle opened elsewhere; closing it closes the handle.
    explicit File(platform::File&& handle) : file_(std::move(handle)) {}
    ~File() { close(); }
    File(File&&) noexcept = default;
    File& operator=(File&&) noexcept = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // True when the handle is valid. A path is ANSI bytes (narrow), UTF-16
    // (wide) or a String (wide when the String is UTF-16 text).
    bool open(const char* path, uint32_t flags, uint32_t attributes);
    bool openWide(const char16_t* path, uint32_t flags, uint32_t attributes);
    bool open(const String& path, uint32_t flags, uint32_t attributes);
    // Closes; a file opened with delete-on-close is deleted. Nothing when closed.
    void close() { file_.close(); }
    bool isOpen() const { return file_.isOpen(); }

    // Byte counts done (0 when closed or on failure).
    uint32_t read(void* buffer, uint32_t n);
    uint32_t write(const void* buffer, uint32_t n);
    // The new position, -1 on failure (closed, unknown origin, before the start).
    int64_t seek(int64_t distance, uint32_t origin);
    // Low 32 bits of the size; 0 when closed.
    uint32_t size() const;
    // Sets the end of the file at size; the position stays where it was.
    bool truncate(uint32_t size);

    platform::File& handle() { return file_; }

    // Copying, temporary files and flushing (FileWeb.cpp).
    // The whole file into the file at path, written beside it and renamed
    // over it: a read or write that fails leaves an old file whole (and
    // makes no new one) and leaves its last error. The creation part of
    // flags still decides whether the target may or must exist. True when
    // every byte was read and written. Leaves this file after the last
    // byte read.
    bool copyTo(const char* path, uint32_t flags);
    bool copyTo(const char16_t* path, uint32_t flags);
    // A new "zqv" file in the per-user temporary folder, read and write,
    // deleted when closed.
    bool openTemporary();
    bool flush();

private:
    platform::File file_;
};

} // namespace foundation
