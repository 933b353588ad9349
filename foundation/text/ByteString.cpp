// Shared byte buffers with copy-before-write. A buffer is freed (with its
// bytes when it owns them) when its last ByteString lets go.
#include "foundation/text/ByteString.h"

#include "foundation/text/CharTables.h"
#include "foundation/text/CodePage.h"
#include "foundation/core/Memory.h"
#include "foundation/text/String.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace foundation {

namespace {

// The new buffer starts with a reference count of 1 that belongs to the caller, who either passes
// it to replaceBuffer or gives it up with dropReference. The count is a plain integer, so strings
// sharing a buffer must not be copied or released on two threads at once.
ByteStringBuffer* newBuffer(uint32_t capacity)
{
    if (!allocationAllowed(sizeof(ByteStringBuffer)))
        return nullptr;
    auto* b = new (std::nothrow) ByteStringBuffer{1, 1, nullptr, capacity};
    if (!b)
        return nullptr;
    b->data = allocateBytes(capacity);
    if (!b->data) {
        delete b;
        return nullptr;
    }
    return b;
}

bool isBlank(uint8_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Value of a digit byte, or 255 for a byte that is no digit in any radix.
uint8_t digitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
        return uint8_t(c - 'A' + 10);
    return 255;
}

// Builds the number digit by digit: "7F" in radix 16 gives 7, then 7 * 16 + 15 = 127. A byte that
// is no digit leaves *value untouched, while n = 0 writes 0 and still answers false. Larger
// numbers wrap modulo 2^32.
bool parseDigits(const uint8_t* p, uint32_t n, uint32_t radix, uint32_t* value)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t d = digitValue(p[i]);
        if (d >= radix)
            return false;
        v = v * radix + d;
    }
    *value = v;
    return n > 0;
}

bool staysInUrl(uint8_t c)
{
    return c == '-' || c == '.' || c == '/' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// Range [from, to) of a text of this length, with to -1 = length; false
// when empty or outside.
bool clampRange(uint32_t length, int32_t from, int32_t to, uint32_t* start, uint32_t* end)
{
    // 64-bit values let the signed positions be compared with an unsigned length. For length 10,
    // from -3 and to -1 give [0, 10), and from 4 and to 50 give [4, 10).
    int64_t s = std::max<int64_t>(from, 0);
    int64_t e = to < 0 ? int64_t(length) : std::min<int64_t>(to, length);
    if (s >= e)
        return false;
    *start = uint32_t(s);
    *end = uint32_t(e);
    return true;
}

} // namespace

ByteString::ByteString(const void* bytes, uint32_t length)
{
    // A constructor cannot report failure: when memory is short the string stays empty, so callers
    // such as fromString compare the resulting length with the one they asked for.
    appendBytes(bytes, length);
}

ByteString ByteString::fromUtf16Low(const char16_t* units, uint32_t count)
{
    ByteString s;
    uint8_t* out = nullptr;
    // writableRange already sets the length to count, so the loop below only has to fill in the
    // bytes.
    if (count == 0 || !s.writableRange(&out, 0, count))
        return s;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = uint8_t(units[i] & 0xFF);
    return s;
}

ByteString ByteString::fromCString(const char* text)
{
    if (!text || !*text)
        return ByteString();
    return ByteString(text, uint32_t(std::strlen(text)));
}

void ByteString::freeBuffer(ByteStringBuffer* b)
{
    if (b->ownsData)
        freeBytes(b->data);
    delete b;
}

bool ByteString::attach(const void* pointer, uint32_t length)
{
    if (!pointer && length > 0)
        return false;
    if (!allocationAllowed(sizeof(ByteStringBuffer)))
        return false;
    // With ownsData 0, freeBuffer leaves the memory alone and ensureWritable copies before any
    // write, which is why the constness can be cast away here.
    auto* b = new (std::nothrow)
        ByteStringBuffer{1, 0, const_cast<uint8_t*>(static_cast<const uint8_t*>(pointer)), length};
    if (!b)
        return false;
    replaceBuffer(b, 0, length);
    return true;
}

// Takes over the caller's reference to fresh. The old buffer may be freed here, so whatever is
// still needed from it must have been copied before the call.
void ByteString::replaceBuffer(ByteStringBuffer* fresh, uint32_t offset, uint32_t length)
{
    ByteStringBuffer* old = buffer_;
    buffer_ = fresh;
    offset_ = offset;
    length_ = length;
    dropReference(old);
}

bool ByteString::ensureWritable(uint32_t n)
{
    // A smaller n never cuts the text off.
    n = std::max(n, length_);
    if (buffer_ && buffer_->ownsData && buffer_->refCount == 1) {
        // The view's offset uses up capacity too: with capacity 100, offset 60 and n = 50, 110
        // bytes would be needed, so the text moves to a fresh block of 50 bytes at offset 0. That
        // block has no spare room, so a series of appends reallocates each time unless reserve was
        // called first.
        if (buffer_->capacity >= uint64_t(offset_) + n)
            return true;
        uint8_t* fresh = allocateBytes(n);
        if (!fresh)
            return false;
        if (length_)
            std::memcpy(fresh, buffer_->data + offset_, length_);
        freeBytes(buffer_->data);
        buffer_->data = fresh;
        buffer_->capacity = n;
        offset_ = 0;
        return true;
    }
    // Nothing is to be written, so no buffer is made and buffer_ may still be null after this
    // success; writableRange checks for that.
    if (n == 0)
        return true;
    // The buffer is shared, borrowed or absent. Other holders keep the old one, and this string
    // moves to its own copy.
    ByteStringBuffer* fresh = newBuffer(n);
    if (!fresh)
        return false;
    if (length_)
        std::memcpy(fresh->data, data(), length_);
    replaceBuffer(fresh, 0, length_);
    return true;
}

bool ByteString::append(const ByteString& other)
{
    return appendBytes(other.data(), other.length_);
}

bool ByteString::appendBytes(const void* bytes, uint32_t length)
{
    if (length == 0)
        return true;
    // The sum is taken in 64 bits because two 32-bit lengths could wrap to a small number and pass
    // the limit.
    if (!bytes || uint64_t(length_) + length > kMaxAllocation)
        return false;
    // Bytes taken from this string's own buffer must survive the buffer
    // being replaced: hold an extra reference, which also forces the copy.
    ByteStringBuffer* pinned = nullptr;
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    if (buffer_ && source >= buffer_->data && source < buffer_->data + buffer_->capacity) {
        pinned = buffer_;
        ++pinned->refCount;
    }
    // While pinned, the count is at least 2, so ensureWritable takes its new-buffer path and
    // source stays readable for the memcpy. Releasing the pin afterwards frees the old buffer if
    // nobody else holds it; after a failure it just restores the count.
    bool ok = ensureWritable(length_ + length);
    if (ok) {
        std::memcpy(buffer_->data + offset_ + length_, source, length);
        length_ += length;
    }
    dropReference(pinned);
    return ok;
}

bool ByteString::copyTo(char* destination, uint32_t size, bool addNul) const
{
    if (size == 0)
        return false;
    uint64_t need = uint64_t(length_) + (addNul ? 1 : 0);
    bool fits = need <= size;
    // For 5 bytes into size 4 with a NUL, need is 6, so 3 bytes and the NUL are written and the
    // answer is false.
    uint32_t n = fits ? length_ : size - (addNul ? 1 : 0);
    if (n)
        std::memcpy(destination, data(), n);
    if (addNul)
        destination[n] = 0;
    return fits;
}

std::unique_ptr<char[]> ByteString::toNewCString(bool addNul) const
{
    size_t n = size_t(length_) + (addNul ? 1 : 0);
    if (!allocationAllowed(n))
        return nullptr;
    // At least one byte is allocated, so a null result means failure and not an empty text.
    std::unique_ptr<char[]> out(new (std::nothrow) char[n == 0 ? 1 : n]);
    if (!out)
        return nullptr;
    if (length_)
        std::memcpy(out.get(), data(), length_);
    if (addNul)
        out[length_] = 0;
    return out;
}

int ByteString::compare(const void* bytes, uint32_t length, bool prefixMode) const
{
    const uint8_t* a = data();
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    uint32_t common = std::min(length_, length);
    for (uint32_t i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    // "ab" against "abc" gives -1 in both modes; "abc" against "ab" gives 1, or 0 in prefix mode.
    if (length > length_)
        return -1;
    if (prefixMode)
        return 0;
    return length_ > length ? 1 : 0;
}

bool ByteString::findChar(uint8_t c, uint32_t* position, int32_t from, int32_t to) const
{
    uint32_t start, end;
    if (!clampRange(length_, from, to, &start, &end))
        return false;
    const uint8_t* p = data();
    for (uint32_t i = start; i < end; ++i) {
        // The position counts from the start of the text, not from the start of the searched
        // range.
        if (p[i] == c) {
            *position = i;
            return true;
        }
    }
    return false;
}

uint32_t ByteString::countChar(uint8_t c, int32_t from, int32_t to) const
{
    uint32_t start, end;
    if (!clampRange(length_, from, to, &start, &end))
        return 0;
    return uint32_t(std::count(data() + start, data() + end, c));
}

bool ByteString::parseUnsigned(uint32_t radix, uint32_t* value) const
{
    if (length_ == 0) {
        *value = 0;
        return false;
    }
    return parseDigits(data(), length_, radix, value);
}

bool ByteString::parseSigned(uint32_t radix, int32_t* value) const
{
    if (length_ == 0)
        return false;
    const uint8_t* p = data();
    uint32_t i = 0;
    bool negative = false;
    if (p[0] == '-' || p[0] == '+') {
        negative = p[0] == '-';
        i = 1;
        // Blanks are skipped only after a sign: "- 12" reads as -12, but " 12" fails at its first
        // byte.
        while (i < length_ && isBlank(p[i]))
            ++i;
    }
    uint32_t magnitude = 0;
    bool ok = parseDigits(p + i, length_ - i, radix, &magnitude);
    if (i == length_)
        magnitude = 0;
    // A lone sign writes 0 but answers false; a bad digit leaves *value as it was. Negating in
    // unsigned arithmetic lets magnitude 0x80000000 become the smallest int32_t without signed
    // overflow.
    if (ok || i == length_)
        *value = negative ? int32_t(0u - magnitude) : int32_t(magnitude);
    return ok;
}

bool ByteString::appendNumber(uint32_t value, uint32_t radix)
{
    // A radix below 2 would never finish; above 36 there are no digits.
    if (radix < 2 || radix > 36)
        return false;
    // Enough for the longest result: 32 digits in radix 2, and from radix 8 up 3 digits below 256
    // (octal 377) or 11 for a full 32-bit value. The appendBytes at the end then finds its room
    // ready.
    uint32_t room = radix < 8 ? 32 : (value < 256 ? 3 : 11);
    if (!ensureWritable(length_ + room))
        return false;
    uint32_t power = 1;
    // Finds the place value of the first digit; dividing value instead of multiplying power avoids
    // overflow. For 255 in radix 10, power goes 1, 10, 100 and stops, giving 2, 5, 5. For 0 it
    // stays 1, giving a single "0".
    while (power <= value / radix)
        power *= radix;
    char digits[33];
    uint32_t n = 0;
    for (; power > 0; power /= radix) {
        uint32_t d = value / power;
        value %= power;
        digits[n++] = char(d < 10 ? '0' + d : 'A' + d - 10);
    }
    return appendBytes(digits, n);
}

bool ByteString::urlEscape(bool encode)
{
    const uint8_t* in = data();
    if (encode) {
        // Counting first gives the exact output size, and a text with nothing to escape keeps its
        // buffer. "a b" has one escape, so 3 + 2 = 5 bytes: "a%20b". A '%' is escaped as well, so
        // encoding twice changes the text twice.
        uint32_t escaped = 0;
        for (uint32_t i = 0; i < length_; ++i)
            escaped += staysInUrl(in[i]) ? 0 : 1;
        if (escaped == 0)
            return true;
        uint64_t outLength = uint64_t(length_) + 2ull * escaped;
        if (outLength > kMaxAllocation)
            return false;
        ByteStringBuffer* fresh = newBuffer(uint32_t(outLength));
        if (!fresh)
            return false;
        static const char hex[] = "0123456789ABCDEF";
        uint8_t* out = fresh->data;
        for (uint32_t i = 0; i < length_; ++i) {
            uint8_t c = in[i];
            if (staysInUrl(c)) {
                *out++ = c;
            } else {
                *out++ = '%';
                *out++ = uint8_t(hex[c >> 4]);
                *out++ = uint8_t(hex[c & 15]);
            }
        }
        replaceBuffer(fresh, 0, uint32_t(outLength));
        return true;
    }

    bool anything = false;
    for (uint32_t i = 0; i < length_ && !anything; ++i)
        anything = in[i] == '+' || in[i] == '%';
    if (!anything)
        return true;
    // Decoding never lengthens the text, so the input length is enough room.
    ByteStringBuffer* fresh = newBuffer(length_);
    if (!fresh)
        return false;
    uint8_t* out = fresh->data;
    for (uint32_t i = 0; i < length_; ++i) {
        uint8_t c = in[i];
        if (c == '+') {
            *out++ = ' ';
        } else if (c != '%') {
            *out++ = c;
        } else if (length_ - i - 1 >= 2) {
            uint8_t hi = digitValue(in[i + 1]);
            uint8_t lo = digitValue(in[i + 2]);
            // The text still views its old buffer, so dropping the half-filled one leaves it
            // unchanged.
            if (hi >= 16 || lo >= 16) {
                dropReference(fresh);
                return false;
            }
            *out++ = uint8_t(hi * 16 + lo);
            // Skips the two digits; the loop's own step passes the '%'. "%4a" becomes 4 * 16 + 10
            // = 74.
            i += 2;
        }
        // A '%' without two bytes after it is dropped.
    }
    replaceBuffer(fresh, 0, uint32_t(out - fresh->data));
    return true;
}

bool ByteString::replaceChar(uint8_t from, uint8_t to)
{
    uint32_t first;
    // Searching before ensureWritable spares a shared buffer the copy when there is nothing to
    // replace.
    if (from == to || !findChar(from, &first))
        return true;
    if (!ensureWritable(length_))
        return false;
    // The address is taken only now because ensureWritable may have moved the bytes; first is
    // relative to the view and still holds.
    uint8_t* p = buffer_->data + offset_;
    for (uint32_t i = first; i < length_; ++i) {
        if (p[i] == from)
            p[i] = to;
    }
    return true;
}

bool ByteString::toLower()
{
    auto lowered = [](uint8_t c) {
        uint16_t lower = charToLower(c);
        return lower <= 0xFF ? uint8_t(lower) : c;
    };
    const uint8_t* p = data();
    uint32_t first = 0;
    // Looks for the first byte that would change, so a text already in lower case stays shared.
    while (first < length_ && lowered(p[first]) == p[first])
        ++first;
    if (first == length_)
        return true;
    if (!ensureWritable(length_))
        return false;
    uint8_t* w = buffer_->data + offset_;
    for (uint32_t i = first; i < length_; ++i)
        w[i] = lowered(w[i]);
    return true;
}

bool ByteString::toString(String& out) const
{
    out.assign(data(), length_, ansiCodePage());
    return out.isOk();
}

bool ByteString::fromString(const String& text)
{
    String copy(text);
    if (!copy.isOk())
        return false;
    if (copy.isEmpty()) {
        release();
        return true;
    }
    if (!copy.convertToAnsi() || !copy.isOk())
        return false;
    ByteString converted(copy.data(), copy.byteLength());
    // Detects a failed copy in the constructor. This string is assigned only after that, so the
    // failures above leave its old text in place.
    if (converted.length_ != copy.byteLength())
        return false;
    assign(converted);
    return !isEmpty();
}

// Moves only offset_ and length_ and writes no byte, so shared and borrowed buffers need no copy.
// "  a " moves the offset by 2 and leaves length 1.
void ByteString::trim(bool leading, bool trailing)
{
    const uint8_t* p = data();
    if (leading) {
        uint32_t skip = 0;
        while (skip < length_ && isBlank(p[skip]))
            ++skip;
        offset_ += skip;
        length_ -= skip;
        p += skip;
    }
    if (trailing) {
        while (length_ > 0 && isBlank(p[length_ - 1]))
            --length_;
    }
}

bool ByteString::writableRange(uint8_t** pointer, uint32_t offset, uint32_t length)
{
    *pointer = nullptr;
    uint64_t end = uint64_t(offset) + length;
    if (end > kMaxAllocation)
        return false;
    if (!ensureWritable(uint32_t(end)))
        return false;
    if (!buffer_)
        return true; // an empty range of an empty text
    uint8_t* p = buffer_->data + offset_;
    // The gap may hold old bytes from the buffer, so it is cleared. On a text of 3 bytes, offset 5
    // and length 2 clear bytes 3 and 4 and make the length 7.
    if (offset > length_)
        std::memset(p + length_, 0, offset - length_);
    // A range inside the text does not shorten it.
    length_ = std::max(length_, uint32_t(end));
    *pointer = p + offset;
    return true;
}

bool ByteString::rangePointer(const uint8_t** pointer, uint32_t offset, uint32_t length) const
{
    *pointer = nullptr;
    // A range that passes this test lies in a non-empty text, so data() has a buffer behind it.
    if (length == 0 || uint64_t(offset) + length > length_)
        return false;
    *pointer = data() + offset;
    return true;
}

} // namespace foundation
