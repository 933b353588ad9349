// A document source over text held in memory, cut into blocks of a chosen
// size. Each block handed out is a fresh copy that is freed when released,
// so a use after release shows under the address sanitizer; the source
// counts what is still held. Used by the tests, the fuzz target and the
// benchmark.
#pragma once

#include "reader/engine/decode/DocumentSource.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace engine::testing {

class InMemorySource final : public DocumentSource {
public:
    explicit InMemorySource(std::string text, uint32_t blockSize = 4096, int32_t codePage = 1252,
                            int32_t contentKind = CONTENT_MARKUP)
        : text_(std::move(text)), blockSize_(blockSize ? blockSize : 1), codePage_(codePage), contentKind_(contentKind)
    {
    }

    void close() override { held_.clear(); }

    bool readBlock(uint32_t position, TextBlock& block, uint32_t section) override
    {
        ++reads_;
        if (section != 0 || position >= text_.size() || (maxHeld_ && held_.size() >= maxHeld_))
            return false;
        uint32_t start = position - position % blockSize_;
        uint32_t length = uint32_t(std::min<size_t>(blockSize_, text_.size() - start));
        auto copy = std::make_unique<uint8_t[]>(length);
        std::memcpy(copy.get(), text_.data() + start, length);
        // Keys run 1..0xFFFF and start again at 1; one still held is skipped
        // (a long paging run hands out more blocks than there are keys).
        do {
            if (++nextKey_ == 0)
                nextKey_ = 1;
        } while (held_.count(nextKey_));
        block.start = start;
        block.bytes = copy.get();
        block.length = length;
        block.key = nextKey_;
        held_[nextKey_] = std::move(copy);
        return true;
    }

    void releaseBlock(uint16_t key) override
    {
        if (!held_.erase(key))
            ++badReleases_;
    }

    uint32_t textLength() override { return uint32_t(text_.size()); }
    int32_t codePage() override { return codePage_; }
    int32_t contentKind() override { return contentKind_; }
    uint16_t languageId() override { return 0; }

    size_t held() const { return held_.size(); }
    size_t badReleases() const { return badReleases_; }
    size_t reads() const { return reads_; }
    // Refuses blocks while this many are held (0: never).
    void setMaxHeld(size_t n) { maxHeld_ = n; }

private:
    std::string text_;
    uint32_t blockSize_;
    int32_t codePage_;
    int32_t contentKind_;
    uint16_t nextKey_ = 0;
    std::map<uint16_t, std::unique_ptr<uint8_t[]>> held_;
    size_t badReleases_ = 0;
    size_t reads_ = 0;
    size_t maxHeld_ = 0;
};

} // namespace engine::testing
