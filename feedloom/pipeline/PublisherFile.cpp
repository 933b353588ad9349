/*
 * Keeps its own position and moves the real file pointer to it just before each disk access, so a
 * seek only changes a number. Reads are served from one window of the file, which is refilled once
 * the position leaves it. Writes go straight to disk and empty the window, so a later read fetches
 * the new bytes.
 */
#include "feedloom/pipeline/PublisherFile.h"

#include <algorithm>
#include <cstring>

namespace feedloom {

bool PublisherFile::open(const char* path, uint32_t flags)
{
    close();
    return file_.open(path, flags, foundation::FILE_ATTRIBUTES_NONE);
}

void PublisherFile::close()
{
    file_.close();
    position_ = 0;
    bufferStart_ = 0;
    bufferLength_ = 0;
}

uint32_t PublisherFile::read(void* out, uint32_t n)
{
    auto* to = static_cast<uint8_t*>(out);
    uint32_t done = 0;
    while (done < n) {
        // With a window over bytes 0 to 65535 and the position at 65530, a read of 10 takes 6
        // bytes here, then refills at 65536 for the other 4.
        if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
            const auto at = static_cast<uint32_t>(position_ - bufferStart_);
            const uint32_t take = std::min(n - done, bufferLength_ - at);
            std::memcpy(to + done, buffer_.data() + at, take);
            done += take;
            position_ += take;
            continue;
        }
        if (file_.seek(position_, foundation::FILE_BEGIN) != position_)
            break;
        // A remainder of a full window or more goes directly into the caller's memory, leaving the
        // old window valid for its own range.
        if (n - done >= BUFFER) {
            uint32_t got = file_.read(to + done, n - done);
            done += got;
            position_ += got;
            break;
        }
        buffer_.resize(BUFFER);
        bufferStart_ = position_;
        bufferLength_ = file_.read(buffer_.data(), BUFFER);
        if (bufferLength_ == 0)
            break;
    }
    return done;
}

uint32_t PublisherFile::write(const void* data, uint32_t n)
{
    bufferLength_ = 0;
    if (file_.seek(position_, foundation::FILE_BEGIN) != position_)
        return 0;
    uint32_t written = file_.write(data, n);
    position_ += written;
    return written;
}

int64_t PublisherFile::seek(int64_t distance, uint32_t origin)
{
    if (!file_.isOpen())
        return -1;
    int64_t target = distance;
    if (origin == foundation::FILE_CURRENT)
        target = position_ + distance;
    else if (origin == foundation::FILE_END)
        target = static_cast<int64_t>(file_.size()) + distance;
    else if (origin != foundation::FILE_BEGIN)
        return -1;
    if (target < 0)
        return -1;
    position_ = target;
    return position_;
}

} // namespace feedloom
