// The JPEG decoder's input: the file through a buffer, and the entropy-coded
// bits read from it most significant first with the FF 00 stuffing removed.
// The bit reader stops in front of a marker or the end of the file and
// raises the error the byte that is missing would have caused only when a
// bit beyond it is actually needed.
#pragma once

#include "feedloom/core/GraphicsException.h"
#include "feedloom/core/JpegDecoder.h"
#include "foundation/core/Endian.h"
#include "foundation/files/File.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace feedloom::jpeg {

// The premature end is not a failure: the marker loop catches this kind.
class EJpegPrematureEnd final : public EJpegBadData {
public:
    EJpegPrematureEnd() : EJpegBadData("Premature end of file") {}
};

// The file through a buffer, with room to look two bytes ahead.
class Input {
public:
    explicit Input(foundation::File& file) : file_(file) { resizeOrThrow(buffer_, BUFFER_SIZE, uint8_t(0)); }

    // Makes n bytes available; false when the file ends first.
    bool ensure(size_t n)
    {
        if (end_ - pos_ >= n)
            return true;
        if (eof_)
            return false;
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        while (end_ < n && !eof_) {
            uint32_t got = file_.read(buffer_.data() + end_, uint32_t(buffer_.size() - end_));
            if (got == 0)
                eof_ = true;
            end_ += got;
        }
        return end_ - pos_ >= n;
    }
    bool next(uint8_t& b)
    {
        if (pos_ == end_ && !ensure(1))
            return false;
        b = buffer_[pos_++];
        return true;
    }
    uint8_t byte()
    {
        uint8_t b;
        if (!next(b))
            throw EJpegPrematureEnd();
        return b;
    }
    uint16_t u16()
    {
        uint8_t hi = byte();
        return uint16_t((hi << 8) | byte());
    }
    void skip(size_t n)
    {
        while (n > 0) {
            if (pos_ == end_ && !ensure(1))
                throw EJpegPrematureEnd();
            size_t k = std::min(n, end_ - pos_);
            pos_ += k;
            n -= k;
        }
    }
    uint8_t at(size_t i) const { return buffer_[pos_ + i]; }
    const uint8_t* here() const { return buffer_.data() + pos_; }
    void advance(size_t n) { pos_ += n; }
    size_t available() const { return end_ - pos_; }

private:
    static constexpr size_t BUFFER_SIZE = 1 << 16;
    foundation::File& file_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
};

// Entropy-coded bits, most significant first, with the FF 00 stuffing
// removed. Filling stops at a marker or the end of the file; asking for
// bits past that point raises the error of the byte that is not there.
class BitReader {
public:
    explicit BitReader(Input& in) : in_(in) {}

    void reset()
    {
        acc_ = 0;
        bits_ = 0;
        stop_ = NONE;
    }
    // Whole bytes fetched but not used (the restart check wants none).
    bool holdsWholeByte() const { return bits_ >= 8; }

    uint32_t peek(int n)
    {
        if (bits_ < n)
            fill();
        return uint32_t(acc_ >> (64 - n));
    }
    void skip(int n)
    {
        if (n > bits_)
            fail();
        acc_ <<= n;
        bits_ -= n;
    }
    uint32_t bits(int n)
    {
        if (n == 0)
            return 0;
        uint32_t v = peek(n);
        skip(n);
        return v;
    }
    uint32_t bit() { return bits(1); }
    int validBits() const { return bits_; }
    // Makes at least 16 bits valid unless the data stops first.
    void ensure16()
    {
        if (bits_ < 16)
            fill();
    }
    // The buffer itself, for a loop that keeps it in registers a while.
    struct State {
        uint64_t acc;
        int bits;
        uint32_t look(int n) const { return uint32_t(acc >> (64 - n)); }
        void drop(int n)
        {
            acc <<= n;
            bits -= n;
        }
    };
    State state() const { return {acc_, bits_}; }
    // Tops s up from eight bytes none of which is FF, as many as fill()
    // would take; false (nothing done) when they are not there.
    bool refillFast(State& s)
    {
        if (stop_ != NONE || in_.available() < 8 || s.bits > 56)
            return false;
        const uint8_t* p = in_.here();
        const uint64_t word = uint64_t(foundation::readU32BE(p)) << 32 | foundation::readU32BE(p + 4);
        const uint64_t inverted = ~word;
        if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) != 0)
            return false;
        const int count = (64 - s.bits) >> 3;
        s.acc |= (word >> (64 - 8 * count)) << (64 - 8 * count) >> s.bits;
        s.bits += 8 * count;
        in_.advance(size_t(count));
        return true;
    }
    void setState(State s)
    {
        acc_ = s.acc;
        bits_ = s.bits;
    }
    [[noreturn]] void fail() const
    {
        if (stop_ == MARKER)
            throw EJpegBadData(marker_ == 0xDC ? "Unexpected Marker DNL" : "Unexpected Marker");
        throw EJpegPrematureEnd();
    }

private:
    enum Stop { NONE, END, MARKER };

    void fill()
    {
        // Eight bytes at once when none of them can start a marker or a
        // stuffed byte.
        State s = state();
        if (refillFast(s)) {
            setState(s);
            return;
        }
        while (bits_ <= 56 && stop_ == NONE) {
            if (!in_.ensure(1)) {
                stop_ = END;
                return;
            }
            uint8_t b = in_.at(0);
            if (b == 0xFF) {
                if (!in_.ensure(2)) {
                    stop_ = END;
                    return;
                }
                uint8_t m = in_.at(1);
                if (m != 0) {
                    // Left in the input for the marker loop or the restart.
                    stop_ = MARKER;
                    marker_ = m;
                    return;
                }
                in_.advance(2);
            } else {
                in_.advance(1);
            }
            acc_ |= uint64_t(b) << (56 - bits_);
            bits_ += 8;
        }
    }

    Input& in_;
    uint64_t acc_ = 0;
    int bits_ = 0;
    Stop stop_ = NONE;
    uint8_t marker_ = 0;
};

inline int32_t extend(uint32_t v, int t)
{
    return t == 0 ? 0 : v < (1u << (t - 1)) ? int32_t(v) - (1 << t) + 1 : int32_t(v);
}

} // namespace feedloom::jpeg
