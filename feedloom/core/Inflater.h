// The zlib stream of a PNG picture's IDAT chunks: header, stored, fixed and
// dynamic Huffman blocks, a 32 KB window and the Adler-32 check. Input comes
// from the current chunk and, when that is used up, from the next one the
// source hands over; output is pulled a row at a time. Problems throw
// EPngError with the decoder's texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace feedloom {

class Inflater {
public:
    // Hands over the next piece of input; throws when there is none.
    class Source {
    public:
        virtual void more(const uint8_t*& data, size_t& length) = 0;

    protected:
        ~Source() = default;
    };

    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Clears the window and checksum, reads the zlib header and the first
    // block header from data (and the source after it).
    void start(Source& source, const uint8_t* data, size_t length);
    // The next n bytes of output.
    void read(uint8_t* out, size_t n);
    // After the last byte: the open block and any further ones must end
    // there, then the Adler-32 must match.
    void finish();

    struct State; // private, in the .cpp

private:
    std::unique_ptr<State> s_;
};

} // namespace feedloom
