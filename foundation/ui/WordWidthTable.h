// Widths of words as a font measured them, found by the font's serial and
// the word's bytes. Measuring a word in a system font shapes it, and pages
// measure the same words, and the same pieces of cut words, over and over.
// Buckets of WAYS slots: words that share a bucket do not push each other
// out until WAYS of them meet there; the oldest goes first.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace foundation {

template <uint32_t BYTES, uint32_t BUCKET_BITS>
class WordWidthTable {
public:
    static constexpr uint32_t WAYS = 4;
    static constexpr uint32_t MAX_BYTES = BYTES;
    static_assert(BYTES < 0x80, "the tag holds the length in 7 bits");

    // True with the width when the word was kept for this font serial (not
    // 0) and kind (utf8: 65001 text, whose bytes are other characters).
    bool find(uint64_t serial, const char* text, size_t length, bool utf8, int32_t& width) const
    {
        if (!slots_ || length > BYTES)
            return false;
        const uint8_t tag = tagOf(length, utf8);
        const Slot* bucket = &slots_[bucketOf(serial, tag, text, length) * WAYS];
        for (uint32_t i = 0; i < WAYS; ++i) {
            const Slot& s = bucket[i];
            if (s.serial == serial && s.tag == tag && std::memcmp(s.bytes, text, length) == 0) {
                width = s.width;
                return true;
            }
        }
        return false;
    }

    // Keeps the width, first in its bucket; false (nothing kept) when the
    // word is too long or memory ran out.
    bool keep(uint64_t serial, const char* text, size_t length, bool utf8, int32_t width)
    {
        if (length > BYTES || serial == 0)
            return false;
        if (!slots_) {
            slots_.reset(new (std::nothrow) Slot[size_t(WAYS) << BUCKET_BITS]());
            if (!slots_)
                return false;
        }
        const uint8_t tag = tagOf(length, utf8);
        Slot* bucket = &slots_[bucketOf(serial, tag, text, length) * WAYS];
        std::memmove(bucket + 1, bucket, sizeof(Slot) * (WAYS - 1));
        bucket[0].serial = serial;
        bucket[0].width = width;
        bucket[0].tag = tag;
        std::memcpy(bucket[0].bytes, text, length);
        return true;
    }

private:
    struct Slot {
        uint64_t serial; // 0: empty
        int32_t width;
        uint8_t tag;
        char bytes[BYTES];
    };

    static uint8_t tagOf(size_t length, bool utf8) { return static_cast<uint8_t>(length | (utf8 ? 0x80 : 0)); }

    // FNV-1a over the serial, the tag and the bytes; its high bits are the
    // ones every byte reaches.
    static uint32_t bucketOf(uint64_t serial, uint8_t tag, const char* text, size_t length)
    {
        if constexpr (BUCKET_BITS == 0) {
            return 0;
        } else {
            uint32_t hash = (2166136261u ^ static_cast<uint32_t>(serial) ^ tag) * 16777619u;
            for (size_t i = 0; i < length; ++i)
                hash = (hash ^ static_cast<uint8_t>(text[i])) * 16777619u;
            return hash >> (32 - BUCKET_BITS);
        }
    }

    // Zero-filled when made: every slot empty.
    std::unique_ptr<Slot[]> slots_;
};

} // namespace foundation
