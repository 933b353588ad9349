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
            if (s.serial == serial && s.tag == tag && sameBytes(s.bytes, text, length)) {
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

    static uint64_t load8(const char* p)
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint64_t load4(const char* p)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

    // The text (1 byte or more) in pieces of up to 8 bytes that overlap
    // where the length is not a multiple: every byte lies in a piece, and
    // texts of one length are equal exactly when their pieces are.
    template <class Take>
    static bool eachPiece(const char* text, size_t length, Take&& take)
    {
        if (length >= 8) {
            for (size_t at = 0; at + 8 < length; at += 8)
                if (!take(load8(text + at), at))
                    return false;
            return take(load8(text + length - 8), length - 8);
        }
        if (length >= 4)
            return take(load4(text) << 32 | load4(text + length - 4), 0);
        const auto byte = [text](size_t at) { return uint64_t(static_cast<uint8_t>(text[at])); };
        return take(byte(0) << 16 | byte(length / 2) << 8 | byte(length - 1), 0);
    }

    // Bytes of the same length as the text; a word of 4-7 bytes is read
    // as two pieces of four, one of 1-3 as its first, middle and last byte.
    static bool sameBytes(const char* kept, const char* text, size_t length)
    {
        if (length >= 8)
            return eachPiece(text, length, [kept](uint64_t piece, size_t at) { return load8(kept + at) == piece; });
        uint64_t keptPiece = 0, textPiece = 0;
        eachPiece(kept, length, [&keptPiece](uint64_t piece, size_t) { return keptPiece = piece, true; });
        eachPiece(text, length, [&textPiece](uint64_t piece, size_t) { return textPiece = piece, true; });
        return keptPiece == textPiece;
    }

    // A multiply-and-shift hash over the serial, the tag and the pieces;
    // its high bits are the ones every piece reaches.
    static uint32_t bucketOf(uint64_t serial, uint8_t tag, const char* text, size_t length)
    {
        constexpr uint64_t MIX = 0x9E3779B97F4A7C15ull;
        uint64_t hash = (serial * MIX) ^ tag;
        eachPiece(text, length, [&hash](uint64_t piece, size_t) {
            hash = (hash ^ piece) * MIX;
            hash ^= hash >> 29;
            return true;
        });
        if constexpr (BUCKET_BITS == 0)
            return 0;
        else
            return static_cast<uint32_t>((hash * MIX) >> (64 - BUCKET_BITS));
    }

    // Zero-filled when made: every slot empty.
    std::unique_ptr<Slot[]> slots_;
};

} // namespace foundation
