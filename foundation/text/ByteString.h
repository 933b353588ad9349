// The reader's cheap byte buffer for link, form and key texts. Copies and
// substrings share one reference-counted buffer; a ByteString may also view
// memory it does not own. Bytes are copied only before a write to a buffer
// that is shared or borrowed (copy-on-write). Nothing throws: operations
// answer false when memory is short and leave the text unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace foundation {

class String;

struct ByteStringBuffer {
    int32_t refCount;
    uint8_t ownsData;
    uint8_t* data;
    uint32_t capacity;
};

class ByteString {
public:
    ByteString() = default;
    ByteString(const void* bytes, uint32_t length);
    ByteString(const ByteString& other) { assign(other); }
    ByteString& operator=(const ByteString& other)
    {
        assign(other);
        return *this;
    }
    ~ByteString() { release(); }

    // Keeps the low byte of each 16-bit unit.
    static ByteString fromUtf16Low(const char16_t* units, uint32_t count);
    // Null or empty gives an empty ByteString without a buffer.
    static ByteString fromCString(const char* text);

    // Shares the other's buffer and view. (Inline with release and
    // assignSubstring: token texts are shared this way by the million.)
    void assign(const ByteString& other)
    {
        if (other.buffer_)
            ++other.buffer_->refCount;
        ByteStringBuffer* old = buffer_;
        buffer_ = other.buffer_;
        offset_ = other.offset_;
        length_ = other.length_;
        dropReference(old);
    }
    // Drops the reference: empty, no buffer.
    void release()
    {
        dropReference(buffer_);
        buffer_ = nullptr;
        offset_ = 0;
        length_ = 0;
    }
    // A view of other's bytes [offset, offset + length), sharing its buffer.
    // False (this unchanged) when the range is not inside other.
    bool assignSubstring(const ByteString& other, uint32_t offset, uint32_t length)
    {
        if (uint64_t(offset) + length > other.length_)
            return false;
        if (length == 0) {
            release();
            return true;
        }
        uint32_t start = other.offset_ + offset;
        assign(other);
        offset_ = start;
        length_ = length;
        return true;
    }
    // Views memory this string does not own; it must outlive every copy.
    // The first write copies it.
    bool attach(const void* pointer, uint32_t length);

    // Makes the bytes writable in an owned, unshared buffer with room for
    // max(n, length) bytes from the start of the view.
    bool ensureWritable(uint32_t n);
    bool reserve(uint32_t n) { return ensureWritable(n); }

    bool append(const ByteString& other);
    bool appendBytes(const void* bytes, uint32_t length);

    // Copies the bytes (and a NUL when asked) into size bytes; when they do
    // not fit copies what fits (keeping room for the NUL) and answers false.
    bool copyTo(char* destination, uint32_t size, bool addNul) const;
    // A new copy the caller owns; null when memory is short.
    std::unique_ptr<char[]> toNewCString(bool addNul) const;

    // Unsigned byte order over the common length; then a longer other is
    // greater; in prefix mode this being longer still compares equal.
    int compare(const void* bytes, uint32_t length, bool prefixMode) const;

    // First position of c in [from, to) (to -1 = length).
    bool findChar(uint8_t c, uint32_t* position, int32_t from = 0, int32_t to = -1) const;
    uint32_t countChar(uint8_t c, int32_t from = 0, int32_t to = -1) const;

    // Every byte a digit of the radix ('0'-'9', then 'a'-'z' or 'A'-'Z' as
    // 10-35); no overflow check. An empty text writes 0 and answers false.
    bool parseUnsigned(uint32_t radix, uint32_t* value) const;
    // An optional leading '-' or '+' with blanks after it, then unsigned.
    bool parseSigned(uint32_t radix, int32_t* value) const;
    // Digits 0-9 then upper-case letters, no leading zeros; radix 2-36.
    bool appendNumber(uint32_t value, uint32_t radix);
    // Percent-encodes (encode) or decodes the text in place; the text changes
    // only when every step succeeded.
    bool urlEscape(bool encode);

    // The bytes as a String in the ANSI code page; the String's ok state.
    bool toString(String& out) const;
    // The String's selected text converted to the ANSI code page; an empty
    // String empties this (true); otherwise true when the result is not empty.
    bool fromString(const String& text);

    bool replaceChar(uint8_t from, uint8_t to);
    // Each byte through the 1252 lower-case table (bytes whose partner is
    // no 1252 byte stay).
    bool toLower();
    // Narrows the view past tab, LF, CR and space at either end.
    void trim(bool leading, bool trailing);
    // Length 0, the buffer kept.
    void clear() { length_ = 0; }

    // Writable address of [offset, offset + length), extending the text to
    // cover it (a gap before offset is zero-filled).
    bool writableRange(uint8_t** pointer, uint32_t offset, uint32_t length);
    // The address of [offset, offset + length) for reading; false and null
    // for an empty range or one that is not inside the text.
    bool rangePointer(const uint8_t** pointer, uint32_t offset, uint32_t length) const;

    const uint8_t* data() const { return buffer_ ? buffer_->data + offset_ : nullptr; }
    uint32_t length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }
    std::string_view view() const
    {
        return length_ ? std::string_view(reinterpret_cast<const char*>(data()), length_) : std::string_view();
    }
    const ByteStringBuffer* buffer() const { return buffer_; }

private:
    static void dropReference(ByteStringBuffer* b)
    {
        if (b && --b->refCount <= 0)
            freeBuffer(b);
    }
    static void freeBuffer(ByteStringBuffer* b);
    void replaceBuffer(ByteStringBuffer* fresh, uint32_t offset, uint32_t length);

    uint32_t offset_ = 0;
    uint32_t length_ = 0;
    ByteStringBuffer* buffer_ = nullptr;
};

} // namespace foundation
