// An open file as the publisher reads it: one byte at a time, forward and
// backward, with seeks back to a tag's start. Reads go through a buffer so
// that a byte costs no system call; a write drops the buffer.
#pragma once

#include "foundation/files/File.h"

#include <cstdint>
#include <vector>

namespace feedloom {

class PublisherFile {
public:
    bool open(const char* path, uint32_t flags);
    void close();
    bool isOpen() const { return file_.isOpen(); }
    // Byte counts done.
    uint32_t read(void* out, uint32_t n);
    uint32_t write(const void* data, uint32_t n);
    // The new position, -1 on failure; origins as foundation's.
    int64_t seek(int64_t distance, uint32_t origin);
    int64_t tell() const { return position_; }

private:
    static constexpr uint32_t BUFFER = 65536;

    foundation::File file_;
    int64_t position_ = 0;
    int64_t bufferStart_ = 0;
    uint32_t bufferLength_ = 0;
    std::vector<uint8_t> buffer_;
};

} // namespace feedloom
