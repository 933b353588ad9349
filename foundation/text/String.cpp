// String storage, encoding state, selection, iteration, comparison and
// building. The buffer always has 2 bytes of room beyond the text so that
// cStr and wideCStr can write their terminators.
#include "foundation/text/String.h"
#include "foundation/core/Memory.h"
#include "foundation/text/StringBuffer.h"
#include "foundation/text/TextArena.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace foundation {

namespace {

// Keeps a text as raw bytes plus a kind and a code page that say how the bytes form characters,
// and copies, selects, walks, compares, builds and parses it. capacity_ decides ownership: above 0
// the buffer is freed here, at 0 it is only lent. Selection and cursor are byte offsets, and text
// is read through the selection only after clampedRange has bounded it. nextChar moves the cursor
// onto the character it returns, and charWidth_ remembers how far the next step goes in multi-byte
// text. Failures are left as error or warning codes on the String.
StringProfile& profileSlot()
{
    static StringProfile profile;
    return profile;
}

uint32_t foldAscii(uint32_t c)
{
    // The test is on the whole character value, so a two-byte value such as 0x8341 stays as it is
    // although its low byte is 'A'.
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Kinds whose characters are one byte each, read without the next byte.
bool oneBytePerChar(int32_t kind)
{
    // A text without a kind counts as one byte per character too, in step with the default case of
    // charAt.
    return kind != KIND_UTF16 && kind != KIND_MULTI_BYTE;
}

constexpr uint32_t MAX_TEXT_BYTES = 0x7FFFFFF0u; // offsets are 32-bit signed

} // namespace

uint8_t* allocateTextBuffer(uint64_t bytes)
{
    if (!allocationAllowed(static_cast<size_t>(bytes)))
        return nullptr;
    return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
}

uint8_t* reallocateTextBuffer(uint8_t* block, uint64_t bytes)
{
    // On a refusal, as on a failed realloc, the old block stays valid and still belongs to the
    // caller.
    if (!allocationAllowed(static_cast<size_t>(bytes)))
        return nullptr;
    return static_cast<uint8_t*>(std::realloc(block, static_cast<size_t>(bytes)));
}

void freeTextBuffer(uint8_t* block)
{
    std::free(block);
}

void setStringProfile(const StringProfile& profile)
{
    profileSlot() = profile;
}

const StringProfile& stringProfile()
{
    return profileSlot();
}

// ---- storage ---------------------------------------------------------------

String::String(const String& other)
{
    assignFrom(other);
}

String::String(String&& other) noexcept
{
    takeFrom(other);
}

String& String::operator=(const String& other)
{
    assignFrom(other);
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    // Freeing first would destroy the text when a String is moved onto itself.
    if (this != &other) {
        freeBuffer();
        takeFrom(other);
    }
    return *this;
}

// Overwrites data_ without freeing it, so the String must own nothing at this point. Unlike a
// copy, a move keeps the whole text with its selection and cursor, not just the selected part.
void String::takeFrom(String& other) noexcept
{
    static_cast<ErrorState&>(*this) = other;
    kind_ = other.kind_;
    codePage_ = other.codePage_;
    rangeStart_ = other.rangeStart_;
    rangeEnd_ = other.rangeEnd_;
    cursor_ = other.cursor_;
    contextId_ = other.contextId_;
    charWidth_ = other.charWidth_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    data_ = other.data_;
    if (data_ && capacity_ == 0) {
        // Room lent by an arena stays with the arena's owner: copy it.
        auto* copy = allocateTextBuffer(uint64_t(length_) + 2u);
        if (copy) {
            std::memcpy(copy, data_, length_);
            capacity_ = length_ + 2u;
        } else {
            // Without memory the String ends up empty with a null data_, and the error code is the
            // only sign of the loss.
            setError(STRING_ERROR_MEMORY);
            length_ = 0;
            rangeStart_ = rangeEnd_ = 0;
            cursor_ = -1;
        }
        data_ = copy;
    }
    // The other String must let go of the buffer, or both destructors would free it.
    other.data_ = nullptr;
    other.capacity_ = 0;
    other.length_ = 0;
    other.rangeStart_ = other.rangeEnd_ = 0;
    other.cursor_ = -1;
}

String::~String()
{
    freeBuffer();
}

// A buffer of capacity 0 is lent (by an arena, or borrowed for a moment):
// it is never freed or grown in place.
void String::freeBuffer()
{
    if (capacity_ != 0)
        freeTextBuffer(data_);
    // length_ keeps its old value, so code that goes on using the String has to set it afterwards.
    data_ = nullptr;
    capacity_ = 0;
}

bool String::reallocate(uint32_t newCapacity)
{
    // A smaller request is raised to fit the text and its terminators, so reallocating never cuts
    // text off.
    if (newCapacity < length_ + 2u)
        newCapacity = length_ + 2u;
    // Lent text moves to a buffer of its own here; the lent block is left alone for its owner to
    // release.
    if (data_ && capacity_ == 0) {
        auto* own = allocateTextBuffer(newCapacity);
        if (!own) {
            setError(STRING_ERROR_MEMORY);
            return false;
        }
        std::memcpy(own, data_, length_);
        data_ = own;
        capacity_ = newCapacity;
        return true;
    }
    // With a null data_ this acts as a plain allocation, so a first buffer can come from here as
    // well. On failure data_ and capacity_ still describe the old block.
    auto* grown = reallocateTextBuffer(data_, newCapacity);
    if (!grown) {
        setError(STRING_ERROR_MEMORY);
        return false;
    }
    data_ = grown;
    capacity_ = newCapacity;
    return true;
}

// Room for textBytes of text plus the two terminator bytes. Grows by half
// again at least, so that text built a character at a time stays linear.
bool String::ensureRoom(uint64_t textBytes)
{
    if (textBytes > MAX_TEXT_BYTES) {
        setError(STRING_ERROR_MEMORY);
        return false;
    }
    // A lent buffer has capacity 0 and fails this test, so a writer gets an own copy through
    // reallocate before it adds anything.
    if (data_ && capacity_ >= textBytes + 2)
        return true;
    // With capacity 100 and 99 bytes wanted, the minimum is 99 + 24 = 123 but half again is 150,
    // so 150 is taken.
    uint64_t wanted = textBytes + 2 + 22;
    uint64_t half = static_cast<uint64_t>(capacity_) + capacity_ / 2;
    if (half > wanted)
        wanted = half;
    // Growth by half may pass the limit, but the cap still holds the longest text admitted above
    // with its 24 extra bytes.
    if (wanted > MAX_TEXT_BYTES + 24u)
        wanted = MAX_TEXT_BYTES + 24u;
    return reallocate(static_cast<uint32_t>(wanted));
}

// Ownership of buffer passes to this String. The old buffer is freed first, so anything needed
// from it must already have been copied; kind, selection and cursor are left for the caller to
// set.
void String::takeBuffer(uint8_t* buffer, uint32_t length, uint32_t capacity)
{
    freeBuffer();
    data_ = buffer;
    length_ = length;
    capacity_ = capacity;
}

// Makes this String a view of foreign bytes, which must outlive the loan. The old data_ is not
// freed, so the String must own nothing before; capacity_ 0 keeps freeBuffer from releasing the
// bytes later.
void String::borrow(const uint8_t* bytes, uint32_t length, int32_t kind, int32_t codePage)
{
    data_ = const_cast<uint8_t*>(bytes);
    length_ = length;
    capacity_ = 0;
    kind_ = kind;
    codePage_ = codePage;
    rangeStart_ = 0;
    rangeEnd_ = static_cast<int32_t>(length);
    cursor_ = -1;
    charWidth_ = 0;
}

// Forgets the buffer without freeing it, which suits only lent bytes; an owned buffer would leak.
void String::detachData()
{
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    rangeStart_ = rangeEnd_ = 0;
    cursor_ = -1;
}

String String::fromCString(const char* text)
{
    String s;
    // The kind is read from the profile at this moment, so a later setStringProfile does not alter
    // Strings already made. Null text gives an empty String.
    s.assignRaw(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0, stringProfile().cStringKind,
                CODE_PAGE_NONE);
    s.charWidth_ = 1;
    return s;
}

void String::assignFrom(const String& other)
{
    if (this == &other)
        return;
    int32_t start, end;
    // Only the selection of other is copied: "abcdef" with range 2 to 4 arrives as "cd" with range
    // 0 to 2 and the cursor before the start.
    other.clampedRange(start, end);
    uint32_t n = static_cast<uint32_t>(end - start);
    if (n == 0) {
        freeBuffer();
        length_ = 0;
    } else {
        // Allocating before the old buffer goes means that a failure leaves the present text as it
        // was.
        auto* copy = allocateTextBuffer(n + 2u);
        if (!copy) {
            setError(STRING_ERROR_MEMORY);
            return;
        }
        std::memcpy(copy, other.data_ + start, n);
        takeBuffer(copy, n, n + 2u);
    }
    kind_ = other.kind_;
    codePage_ = other.codePage_;
    contextId_ = other.contextId_;
    rangeStart_ = 0;
    rangeEnd_ = static_cast<int32_t>(length_);
    cursor_ = -1;
    charWidth_ = 1;
}

void String::assign(const void* bytes, uint32_t length, int32_t codePage)
{
    assignRaw(bytes, length, KIND_UNSET, CODE_PAGE_NONE);
    setEncoding(codePage);
}

void String::assignFrom(const String& other, TextArena& arena)
{
    if (this == &other)
        return;
    int32_t start, end;
    other.clampedRange(start, end);
    const uint32_t n = static_cast<uint32_t>(end - start);
    uint8_t* room = n ? arena.take(n + 2u) : nullptr;
    // An arena without room is no error: the text then goes to a buffer of its own.
    if (n && !room) {
        assignFrom(other);
        return;
    }
    freeBuffer();
    if (n) {
        std::memcpy(room, other.data_ + start, n);
        // capacity_ is still 0 from freeBuffer, which marks the room as lent. The arena must
        // therefore live as long as this String uses the text.
        data_ = room;
    }
    length_ = n;
    kind_ = other.kind_;
    codePage_ = other.codePage_;
    contextId_ = other.contextId_;
    rangeStart_ = 0;
    rangeEnd_ = static_cast<int32_t>(length_);
    cursor_ = -1;
    charWidth_ = 1;
}

void String::assignRaw(const void* bytes, uint32_t length, int32_t kind, int32_t codePage)
{
    // Old codes go first, so after the call an error can only come from this assignment. The
    // failure exits below leave the previous text in place.
    clearCodes();
    if (!bytes && length > 0) {
        setError(STRING_ERROR_NULL_DATA);
        return;
    }
    if (length > MAX_TEXT_BYTES) {
        setError(STRING_ERROR_MEMORY);
        return;
    }
    if (length == 0) {
        freeBuffer();
        length_ = 0;
    } else {
        // A fresh buffer, so that bytes may lie inside the old one.
        auto* copy = allocateTextBuffer(length + 2u);
        if (!copy) {
            setError(STRING_ERROR_MEMORY);
            return;
        }
        std::memcpy(copy, bytes, length);
        takeBuffer(copy, length, length + 2u);
    }
    kind_ = kind;
    codePage_ = codePage;
    rangeStart_ = 0;
    rangeEnd_ = static_cast<int32_t>(length_);
    cursor_ = -1;
    // Width 0 means not known yet; nextMultiByteChar and currentChar work it out from the byte at
    // the cursor.
    charWidth_ = 0;
}

// ---- encoding state --------------------------------------------------------

void String::setEncoding(int32_t codePage)
{
    // Only the labels change. The bytes are not converted, so the page has to match what is
    // already stored.
    codePage_ = codePage;
    kind_ = kindOfCodePage(codePage);
}

int32_t String::charCount()
{
    switch (kind_) {
    case KIND_SINGLE_BYTE:
        return static_cast<int32_t>(length_);
    case KIND_UTF16:
        return static_cast<int32_t>(length_ / 2);
    case KIND_MULTI_BYTE: {
        int32_t count = 0;
        // Counts the whole text, not the selection. In 932 the bytes 0x82 0xA0 0x41 count as 2,
        // and a lead byte in last place counts as one character alone.
        for (uint32_t i = 0; i < length_; ++count)
            i += (isLeadByte(data_[i]) && i + 1 < length_) ? 2 : 1;
        return count;
    }
    default:
        return 0;
    }
}

const char* String::cStr()
{
    if (!data_)
        return nullptr;
    // A lent buffer always takes the reallocate path because its capacity is 0, so the terminator
    // is never written into foreign bytes.
    if (capacity_ < length_ + 1u && !reallocate(length_ + 2u))
        return nullptr;
    // The terminator lies beyond length_ and is not part of the text. The next append overwrites
    // it, so the pointer serves only until the String changes.
    data_[length_] = 0;
    return reinterpret_cast<const char*>(data_);
}

const char16_t* String::wideCStr()
{
    static const char16_t empty[1] = {0};
    if (!data_)
        return empty;
    // Running out of memory also answers with the static empty text, so only the error code tells
    // it from a text that is really empty.
    if (capacity_ < length_ + 2u && !reallocate(length_ + 2u))
        return empty;
    data_[length_] = 0;
    data_[length_ + 1] = 0;
    return reinterpret_cast<const char16_t*>(data_);
}

// ---- selection and cursor --------------------------------------------------

void String::clampedRange(int32_t& start, int32_t& end) const
{
    const int32_t len = static_cast<int32_t>(length_);
    start = rangeStart_ < 0 ? 0 : (rangeStart_ > len ? len : rangeStart_);
    end = rangeEnd_ < start ? start : (rangeEnd_ > len ? len : rangeEnd_);
}

void String::setRange(int32_t start, int32_t end)
{
    // Offsets are stored unchecked; clampedRange bounds them when they are used.
    rangeStart_ = start;
    rangeEnd_ = end;
}

void String::setCursor(int32_t cursor, int32_t charWidth)
{
    cursor_ = cursor;
    charWidth_ = charWidth;
}

void String::selectAll()
{
    rangeStart_ = 0;
    rangeEnd_ = static_cast<int32_t>(length_);
}

void String::selectFromCursor()
{
    rangeStart_ = cursor_ < 0 ? 0 : cursor_;
    rangeEnd_ = static_cast<int32_t>(length_);
}

void String::truncateToRangeEnd()
{
    int32_t start, end;
    clampedRange(start, end);
    length_ = static_cast<uint32_t>(end);
    if (cursor_ > end)
        cursor_ = end;
    // The cut may have taken the trail byte of the character at the cursor, so its width has to be
    // found again.
    charWidth_ = 0;
}

void String::keepSelection()
{
    int32_t start, end;
    clampedRange(start, end);
    if (start >= end) {
        clear();
        return;
    }
    // Source and target overlap in the same buffer, hence memmove. The buffer keeps its size.
    std::memmove(data_, data_ + start, static_cast<size_t>(end - start));
    length_ = static_cast<uint32_t>(end - start);
    // The cursor follows its character. If 2 to 6 is kept, cursor 4 becomes 2, cursor 1 falls back
    // to -1 and cursor 7 goes to the new end, 4.
    if (cursor_ != -1) {
        if (cursor_ < start)
            cursor_ = -1;
        else if (cursor_ < end)
            cursor_ -= start;
        else
            cursor_ = static_cast<int32_t>(length_);
    }
    selectAll();
}

void String::resetCursor()
{
    cursor_ = -1;
    charWidth_ = 1;
    rangeStart_ = rangeEnd_ = 0;
    clearCodes();
}

void String::clear()
{
    // Buffer, kind and code page survive a clear, so the String can be filled again without a new
    // allocation.
    resetCursor();
    length_ = 0;
    contextId_ = -1;
}

int32_t String::selectChars(int32_t first, int32_t end)
{
    if (kind_ == KIND_UNSET) {
        setError(STRING_ERROR_KIND);
        return 0;
    }
    if (first < 0)
        first = 0;
    if (end < first)
        end = first;
    const int32_t len = static_cast<int32_t>(length_);
    // Characters have no fixed width, so the walk starts at the front and counts. In 932 the bytes
    // 0x82 0xA0 0x41 0x42 with first 1 and end 3 select bytes 2 to 4 and answer 2.
    int32_t startByte = len, endByte = len, index = 0, offset = 0;
    bool startFound = false;
    while (true) {
        // The start is tested before the end, so first equal to end gives an empty selection at
        // that character.
        if (index == first) {
            startByte = offset;
            startFound = true;
        }
        // UTF-16 text with an odd last byte steps one past len, which is why the end is cut back.
        if (index == end || offset >= len) {
            endByte = offset > len ? len : offset;
            break;
        }
        int32_t width = 1;
        charAt(offset, width);
        offset += width;
        ++index;
    }
    // The text has fewer characters than first: the selection becomes empty at the end of the
    // text.
    if (!startFound)
        startByte = endByte;
    rangeStart_ = startByte;
    rangeEnd_ = endByte;
    return startFound ? index - first : 0;
}

void String::savePosition(StringPosition& position) const
{
    position.rangeStart = rangeStart_;
    position.rangeEnd = rangeEnd_;
    position.cursor = cursor_;
    position.charWidth = charWidth_;
}

StringPosition String::savePosition() const
{
    StringPosition p;
    savePosition(p);
    return p;
}

void String::restorePosition(const StringPosition& position)
{
    // Offsets come back unchecked, so the position should belong to this text in its present
    // length. Error and warning codes are not part of a position.
    rangeStart_ = position.rangeStart;
    rangeEnd_ = position.rangeEnd;
    cursor_ = position.cursor;
    charWidth_ = position.charWidth;
}

// ---- iteration -------------------------------------------------------------

bool String::isLeadByte(uint8_t byte)
{
    switch (codePage_) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936: return byte > 0xA0 && byte < 0xFF;
    case 950: return byte > 0x80 && byte < 0xFF;
    // A text without a code page has no lead bytes and is no error, unlike an unlisted page below.
    case CODE_PAGE_NONE: return false;
    default:
        setError(STRING_ERROR_CODE_PAGE);
        return false;
    }
}

// Const methods such as charAt use this form, which leaves no error code. Its ranges must stay
// equal to those of isLeadByte, or charAt and nextChar would split the same text differently.
bool String::leadByteQuiet(uint8_t byte) const
{
    switch (codePage_) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936: return byte > 0xA0 && byte < 0xFF;
    case 950: return byte > 0x80 && byte < 0xFF;
    default: return false;
    }
}

// A text without a kind is read as single bytes here, so that walks over it
// always move on.
uint32_t String::charAt(int32_t offset, int32_t& width) const
{
    const int32_t len = static_cast<int32_t>(length_);
    // Width 1 even outside the text lets a caller's loop move on; the value 0 alone does not mean
    // the end, since text can hold a NUL.
    if (offset < 0 || offset >= len) {
        width = 1;
        return 0;
    }
    switch (kind_) {
    case KIND_UTF16:
        width = 2;
        if (offset + 1 >= len)
            return data_[offset]; // a lone last byte
        // The low byte comes first: 0x41 0x04 is read as 0x0441.
        return static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8;
    case KIND_MULTI_BYTE:
        // A lead byte in last place has no trail byte and is read as a character of its own.
        if (offset + 1 < len && leadByteQuiet(data_[offset])) {
            width = 2;
            return static_cast<uint32_t>(data_[offset]) << 8 | data_[offset + 1];
        }
        width = 1;
        return data_[offset];
    default:
        width = 1;
        return data_[offset];
    }
}

int32_t String::widthOfCurrent() const
{
    switch (kind_) {
    case KIND_UTF16: return 2;
    case KIND_MULTI_BYTE: return charWidth_ > 0 ? charWidth_ : 1;
    default: return 1;
    }
}

uint32_t String::nextMultiByteChar()
{
    const int32_t len = static_cast<int32_t>(length_);
    if (cursor_ < 0) {
        // Cursor -1 with width 1 makes the sum below 0, so the first step lands on the first byte.
        cursor_ = -1;
        charWidth_ = 1;
    } else if (charWidth_ <= 0) {
        // Someone moved the cursor without giving a width, so it is taken from the byte there
        // before stepping over it.
        charWidth_ = (cursor_ + 1 < len && cursor_ < len && isLeadByte(data_[cursor_])) ? 2 : 1;
    }
    int64_t next = static_cast<int64_t>(cursor_) + charWidth_;
    if (next >= len) {
        setWarning(STRING_WARNING_END);
        // Parking the cursor at len makes further calls end here again.
        cursor_ = len;
        return 0;
    }
    cursor_ = static_cast<int32_t>(next);
    uint8_t b = data_[cursor_];
    // A lead byte at the very end has no trail byte: it stands alone.
    if (isLeadByte(b) && cursor_ + 1 < len) {
        charWidth_ = 2;
        return static_cast<uint32_t>(b) << 8 | data_[cursor_ + 1];
    }
    charWidth_ = 1;
    return b;
}

uint32_t String::nextChar(int32_t* lineCounter)
{
    if (length_ == 0) {
        setWarning(STRING_WARNING_END);
        // Even on empty text the cursor leaves -1, so a later skipBlanks asks currentChar and does
        // not begin anew.
        if (cursor_ == -1) {
            cursor_ = 0;
            charWidth_ = 0;
        }
        return 0;
    }
    const int32_t len = static_cast<int32_t>(length_);
    uint32_t c;
    switch (kind_) {
    case KIND_SINGLE_BYTE: {
        // The cursor moves first and the byte is read after, so it stays on the character
        // returned; from -1 it goes to 0.
        int64_t next = cursor_ < 0 ? 0 : static_cast<int64_t>(cursor_) + 1;
        if (next >= len) {
            setWarning(STRING_WARNING_END);
            cursor_ = len;
            return 0;
        }
        cursor_ = static_cast<int32_t>(next);
        c = data_[cursor_];
        break;
    }
    case KIND_UTF16: {
        int64_t next = cursor_ < 0 ? 0 : static_cast<int64_t>(cursor_) + 2;
        // Both bytes of a unit must be there. A text of 5 bytes gives the units at 0 and 2 and
        // then ends, leaving out the last byte.
        if (next + 1 >= len) {
            setWarning(STRING_WARNING_END);
            cursor_ = len;
            return 0;
        }
        cursor_ = static_cast<int32_t>(next);
        c = static_cast<uint32_t>(data_[cursor_]) | static_cast<uint32_t>(data_[cursor_ + 1]) << 8;
        break;
    }
    case KIND_MULTI_BYTE:
        c = nextMultiByteChar();
        // A 0 in c may be a real NUL character, so the end is recognised by atEnd and not by the
        // value.
        if (atEnd())
            return 0;
        break;
    default:
        setError(STRING_ERROR_KIND);
        return 0;
    }
    // Only line feeds count, so CR LF adds one line and a lone CR none.
    if (c == 10 && lineCounter)
        ++*lineCounter;
    return c;
}

uint32_t String::currentChar()
{
    const int32_t len = static_cast<int32_t>(length_);
    if (cursor_ == -1) {
        // Reading before the first nextChar is a caller's error if there is text; with empty text
        // it is just the end.
        if (len > 0)
            setError(STRING_ERROR_BEFORE_START);
        else
            setWarning(STRING_WARNING_END);
        return 0;
    }
    if (cursor_ < 0 || cursor_ >= len) {
        setWarning(STRING_WARNING_END);
        return 0;
    }
    switch (kind_) {
    case KIND_SINGLE_BYTE:
        return data_[cursor_];
    case KIND_UTF16:
        if (cursor_ + 1 >= len) {
            setWarning(STRING_WARNING_END);
            return 0;
        }
        return static_cast<uint32_t>(data_[cursor_]) | static_cast<uint32_t>(data_[cursor_ + 1]) << 8;
    case KIND_MULTI_BYTE:
        // The width found here is kept, and the next step of nextMultiByteChar relies on it.
        if (charWidth_ <= 0)
            charWidth_ = (isLeadByte(data_[cursor_]) && cursor_ + 1 < len) ? 2 : 1;
        if (charWidth_ == 2 && cursor_ + 1 < len)
            return static_cast<uint32_t>(data_[cursor_]) << 8 | data_[cursor_ + 1];
        return data_[cursor_];
    default:
        setError(STRING_ERROR_KIND);
        return 0;
    }
}

uint32_t String::skipBlanks(int32_t* lineCounter)
{
    // A cursor already in the text is tested where it stands, so a non-blank character there is
    // returned without moving.
    uint32_t c = cursor_ == -1 ? nextChar(lineCounter) : currentChar();
    // nextChar does not move in a text without a kind, hence the kind test in the loop.
    while (!atEnd() && kind_ != KIND_UNSET && isBlankChar(c))
        c = nextChar(lineCounter);
    return c;
}

bool String::beginScan(uint32_t& c, int32_t* lineCounter, bool emptyAtEnd)
{
    if (kind_ == KIND_UNSET) {
        setError(STRING_ERROR_KIND);
        return false;
    }
    c = skipBlanks(lineCounter);
    // On success c is the first non-blank character and the cursor stands on it, ready for
    // advance.
    if (!atEnd() && cursor_ >= 0)
        return true;
    // The caller gets an empty selection at the end of the text, so no old range is mistaken for a
    // result.
    if (emptyAtEnd)
        rangeStart_ = rangeEnd_ = static_cast<int32_t>(length_);
    return false;
}

bool String::advance(uint32_t& c, int32_t* lineCounter)
{
    int32_t before = cursor_;
    c = nextChar(lineCounter);
    // nextChar can fail without moving, as it does for a text without a kind. Comparing the cursor
    // stops the caller's loop then as well.
    return cursor_ != before && !atEnd();
}

// ---- comparison ------------------------------------------------------------

int String::compare(const String& other, bool prefixMode, bool caseSensitive)
{
    // Only the two selections are compared. The empty cases come before prefixMode is looked at,
    // so an empty selection here against a non-empty one gives -1 in both modes.
    int32_t aStart, aEnd, bStart, bEnd;
    clampedRange(aStart, aEnd);
    other.clampedRange(bStart, bEnd);
    int result;
    if (&other == this || (aStart >= aEnd && bStart >= bEnd)) {
        result = 0;
    } else if (aStart >= aEnd) {
        result = -1;
    } else if (bStart >= bEnd) {
        result = 1;
    } else if (aEnd - aStart == bEnd - bStart && oneBytePerChar(kind_) && oneBytePerChar(other.kind_) &&
               std::memcmp(data_ + aStart, other.data_ + bStart, size_t(aEnd - aStart)) == 0) {
        // The same bytes of one-byte characters (an end tag that matches
        // its element): equal in every mode.
        result = 0;
    } else {
        int32_t a = aStart, b = bStart;
        result = 2; // undecided
        while (a < aEnd && b < bEnd) {
            int32_t wa, wb;
            // Character values are compared as they stand, without converting between code pages;
            // texts of different kinds can still match, for instance in ASCII.
            uint32_t ca = charAt(a, wa), cb = other.charAt(b, wb);
            if (!caseSensitive) {
                ca = foldAscii(ca);
                cb = foldAscii(cb);
            }
            if (ca != cb) {
                result = ca < cb ? -1 : 1;
                break;
            }
            a += wa;
            b += wb;
        }
        if (result == 2) {
            // No difference was found before one side ran out. Prefix mode asks whether this text
            // begins with the other: "table" against "tab" gives 0 there and 1 otherwise, while
            // "tab" against "table" gives 1 there and -1 otherwise.
            bool thisLeft = a < aEnd, otherLeft = b < bEnd;
            if (!prefixMode)
                result = otherLeft ? -1 : (thisLeft ? 1 : 0);
            else
                result = otherLeft ? 1 : 0;
        }
    }
    // Codes set on this String before the comparison are wiped too, so they have to be read
    // beforehand.
    clearCodes();
    return result;
}

uint64_t String::caselessHash() const
{
    int32_t start, end;
    clampedRange(start, end);
    uint64_t hash = 1469598103934665603ull;
    for (int32_t at = start; at < end;) {
        int32_t width;
        // Hashes folded character values and not bytes. Selections that compare as equal without
        // case thus get the same hash, even if one is single-byte and the other UTF-16.
        hash = (hash ^ foldAscii(charAt(at, width))) * 1099511628211ull;
        if (width <= 0)
            break;
        at += width;
    }
    return hash;
}

int String::compareCString(const char* text, int32_t length, int32_t codePage, bool prefixMode, bool caseSensitive)
{
    uint32_t n = 0;
    // A negative length asks for strlen, so the text must then end in a NUL. Null text counts as
    // empty whatever length says.
    if (text)
        n = length < 0 ? static_cast<uint32_t>(std::strlen(text)) : static_cast<uint32_t>(length);
    if (codePage == CODE_PAGE_NONE)
        codePage = CODE_PAGE_ASCII7;
    String borrowed;
    // The text is only viewed, not copied, and the view is dropped before this method returns.
    borrowed.borrow(reinterpret_cast<const uint8_t*>(text), n, kindOfCodePage(codePage), codePage);
    int result = compare(borrowed, prefixMode, caseSensitive);
    borrowed.detachData();
    return result;
}

// ---- building --------------------------------------------------------------

bool String::acceptsEncoding(int32_t kind, int32_t codePage) const
{
    // Kind and page must both agree, so even two single-byte pages do not mix.
    if (kind == kind_ && codePage == codePage_)
        return true;
    // UTF-16 text without a page also takes text marked 65002. The reverse is refused: a 65002
    // text does not take UTF-16 marked -1.
    return kind_ == KIND_UTF16 && (codePage_ == CODE_PAGE_NONE || codePage_ == CODE_PAGE_UTF16) &&
           codePage == CODE_PAGE_UTF16;
}

bool String::appendEncoded(const uint8_t* bytes, uint32_t length, int32_t kind, int32_t codePage)
{
    if (length == 0)
        return true;
    if (!bytes) {
        setError(STRING_ERROR_NULL_DATA);
        return false;
    }
    // An empty String takes on the encoding of what is appended, whatever it was set to before.
    if (length_ == 0) {
        kind_ = kind;
        codePage_ = codePage;
    }
    if (!acceptsEncoding(kind, codePage)) {
        setError(STRING_ERROR_KIND);
        return false;
    }
    // The bytes may lie in this String's own buffer.
    const bool inside = data_ && bytes >= data_ && bytes < data_ + capacity_;
    // ensureRoom may move the buffer, so a source inside it is remembered as an offset and found
    // again afterwards. A lent buffer counts as outside, which works because its block stays where
    // it is when the text is copied out.
    const size_t insideOffset = inside ? static_cast<size_t>(bytes - data_) : 0;
    if (!ensureRoom(static_cast<uint64_t>(length_) + length))
        return false;
    if (inside)
        bytes = data_ + insideOffset;
    std::memmove(data_ + length_, bytes, length);
    // The selection does not grow with the text; selectAll takes in what was added.
    length_ += length;
    return true;
}

void String::appendBytes(const void* bytes, uint32_t length, int32_t codePage)
{
    // The result is dropped here, so a caller learns of a failure from the error code.
    appendEncoded(static_cast<const uint8_t*>(bytes), length, kindOfCodePage(codePage), codePage);
}

void String::append(const String& other)
{
    int32_t start, end;
    other.clampedRange(start, end);
    if (start >= end)
        return;
    // Only the selected part of other is added.
    appendEncoded(other.data_ + start, static_cast<uint32_t>(end - start), other.kind_, other.codePage_);
}

void String::appendChar(uint32_t c)
{
    uint8_t bytes[2];
    uint32_t n;
    // The value is laid out as charAt reads it back: 0x82A0 becomes 0x82 0xA0 in multi-byte text,
    // but 0x0441 becomes 0x41 0x04 in UTF-16. Higher bits that do not fit are cut off. Unlike
    // appendEncoded, an empty String must already have a kind.
    switch (kind_) {
    case KIND_SINGLE_BYTE:
        bytes[0] = static_cast<uint8_t>(c);
        n = 1;
        break;
    case KIND_UTF16:
        bytes[0] = static_cast<uint8_t>(c);
        bytes[1] = static_cast<uint8_t>(c >> 8);
        n = 2;
        break;
    case KIND_MULTI_BYTE:
        if (c < 0x100) {
            bytes[0] = static_cast<uint8_t>(c);
            n = 1;
        } else {
            bytes[0] = static_cast<uint8_t>(c >> 8);
            bytes[1] = static_cast<uint8_t>(c);
            n = 2;
        }
        break;
    default:
        setError(STRING_ERROR_KIND);
        return;
    }
    if (!ensureRoom(static_cast<uint64_t>(length_) + n))
        return;
    std::memcpy(data_ + length_, bytes, n);
    length_ += n;
}

void String::appendNumber(uint32_t value, uint32_t radix)
{
    if (radix < 2 || radix > 36) {
        setError(STRING_ERROR_NULL_DATA); // no digits exist for such a radix
        return;
    }
    uint32_t power = 1;
    // Finds the place value of the first digit: 255 in radix 16 gives 16 and then "FF", and 0
    // stays at 1 and gives "0". The division test comes first so that power * radix cannot
    // overflow.
    while (power <= UINT32_MAX / radix && power * radix <= value)
        power *= radix;
    for (; power > 0; power /= radix) {
        uint32_t digit = value / power;
        value %= power;
        appendChar(digit < 10 ? '0' + digit : 'A' + digit - 10);
        if (!isOk())
            return;
    }
}

void String::growCapacity(uint32_t n)
{
    // The 22 extra bytes hold the two terminator bytes and leave some room to grow.
    uint64_t wanted = static_cast<uint64_t>(n) + 22;
    if (wanted > MAX_TEXT_BYTES + 24u) {
        setError(STRING_ERROR_MEMORY);
        return;
    }
    reallocate(static_cast<uint32_t>(wanted));
}

void String::reserveChars(uint32_t n)
{
    // Multi-byte text is reckoned at one byte per character, so two-byte characters may still make
    // the buffer grow later.
    uint64_t bytes = kind_ == KIND_UTF16 ? static_cast<uint64_t>(n) * 2 : n;
    if (bytes > MAX_TEXT_BYTES) {
        setError(STRING_ERROR_MEMORY);
        return;
    }
    // In UTF-16, 10 characters are 20 bytes; a capacity below 22 is then replaced by one of 42.
    if (length_ < bytes && capacity_ < bytes + 2)
        growCapacity(static_cast<uint32_t>(bytes));
}

void String::toLower()
{
    // As the C run time does in its default locale: A-Z only, up to a NUL.
    switch (kind_) {
    case KIND_SINGLE_BYTE:
        for (uint32_t i = 0; i < length_ && data_[i]; ++i)
            data_[i] = static_cast<uint8_t>(foldAscii(data_[i]));
        break;
    case KIND_UTF16:
        for (uint32_t i = 0; i + 1 < length_; i += 2) {
            uint32_t u = data_[i] | static_cast<uint32_t>(data_[i + 1]) << 8;
            if (u == 0)
                break;
            // The high byte is 0 for these letters, so changing the low byte is enough.
            if (u >= 'A' && u <= 'Z')
                data_[i] = static_cast<uint8_t>(u + 32);
        }
        break;
    case KIND_MULTI_BYTE:
        for (uint32_t i = 0; i < length_ && data_[i]; ++i) {
            // In 932 the pair 0x83 0x41 has a trail byte with the value of 'A'; folding it would
            // turn it into another character.
            if (leadByteQuiet(data_[i]) && i + 1 < length_) {
                ++i; // trail bytes are never letters
                continue;
            }
            data_[i] = static_cast<uint8_t>(foldAscii(data_[i]));
        }
        break;
    default:
        break;
    }
}

int32_t String::replaceAll(const String& find, const String& replacement)
{
    int32_t start, end, findStart, findEnd, repStart, repEnd;
    clampedRange(start, end);
    find.clampedRange(findStart, findEnd);
    replacement.clampedRange(repStart, repEnd);
    // Text of another encoding would be spliced in as garbage.
    if (repStart < repEnd && !acceptsEncoding(replacement.kind_, replacement.codePage_)) {
        setError(STRING_ERROR_KIND);
        return 0;
    }
    // The result is built apart, so this String stays unchanged until the last failure exit is
    // passed, and find or replacement may be this very String.
    std::vector<uint8_t> out;
    int32_t count = 0;
    try {
        out.reserve(length_);
        out.insert(out.end(), data_, data_ + start);
        int32_t p = start;
        while (p < end) {
            // Prefix match of find's selection at p, A-Z folded.
            int32_t a = p, b = findStart;
            // An empty find matches nowhere, so the text comes out as it was with a count of 0.
            bool matched = findStart < findEnd;
            while (matched && b < findEnd) {
                // A match must lie wholly inside the selection, even if the text after it would
                // complete it.
                if (a >= end) {
                    matched = false;
                    break;
                }
                int32_t wa, wb;
                uint32_t ca = foldAscii(charAt(a, wa)), cb = foldAscii(find.charAt(b, wb));
                if (ca != cb)
                    matched = false;
                a += wa;
                b += wb;
            }
            if (matched) {
                out.insert(out.end(), replacement.data_ + repStart, replacement.data_ + repEnd);
                // The search goes on after the match and does not look at inserted text: replacing
                // "aa" by "a" in "aaa" gives "aa" and a count of 1.
                p = a > end ? end : a;
                ++count;
            } else {
                // A whole character is copied, so the search never begins at a trail byte.
                int32_t w;
                charAt(p, w);
                int32_t stop = p + w > end ? end : p + w;
                out.insert(out.end(), data_ + p, data_ + stop);
                p = stop;
            }
        }
        out.insert(out.end(), data_ + end, data_ + length_);
    } catch (const std::bad_alloc&) {
        setError(STRING_ERROR_MEMORY);
        return 0;
    }
    if (out.size() > MAX_TEXT_BYTES) {
        setError(STRING_ERROR_MEMORY);
        return 0;
    }
    // Signed, because the text may shrink.
    const int32_t delta = static_cast<int32_t>(out.size()) - static_cast<int32_t>(length_);
    auto* buffer = allocateTextBuffer(out.size() + 2);
    if (!buffer) {
        setError(STRING_ERROR_MEMORY);
        return 0;
    }
    if (!out.empty())
        std::memcpy(buffer, out.data(), out.size());
    takeBuffer(buffer, static_cast<uint32_t>(out.size()), static_cast<uint32_t>(out.size() + 2));
    rangeStart_ = start;
    rangeEnd_ = end + delta;
    // If 2 to 6 was selected and the text grew by 3, the selection is now 2 to 9. A cursor at 8
    // moves to 11, one at 4 returns to 2, and one before the selection stays.
    if (cursor_ >= end)
        cursor_ += delta;
    else if (cursor_ >= start)
        cursor_ = start;
    charWidth_ = 0;
    clearCodes();
    return count;
}

void String::trim()
{
    // Trimming only sets the selection and leaves the bytes alone. The walk uses the cursor, so it
    // is saved and put back at the end; it also starts from there, and from the first character
    // only if the cursor is -1.
    const int32_t savedCursor = cursor_, savedWidth = charWidth_;
    uint32_t c = skipBlanks(nullptr);
    if (atEnd() || cursor_ < 0 || kind_ == KIND_UNSET) {
        rangeStart_ = rangeEnd_ = 0;
    } else {
        rangeStart_ = cursor_;
        // lastEnd is the end of the last non-blank character so far, so inner blanks stay in: "
        // ab c " gives the selection 2 to 6.
        int32_t lastEnd = cursor_ + widthOfCurrent();
        while (advance(c, nullptr))
            if (!isBlankChar(c))
                lastEnd = cursor_ + widthOfCurrent();
        rangeEnd_ = lastEnd > static_cast<int32_t>(length_) ? static_cast<int32_t>(length_) : lastEnd;
    }
    cursor_ = savedCursor;
    charWidth_ = savedWidth;
    // The walk usually runs into the end, and its warning would look like a failed read to the
    // caller.
    clearWarning();
}

// ---- numbers ---------------------------------------------------------------

uint32_t String::parseDecimal() const
{
    int32_t start, end;
    clampedRange(start, end);
    uint32_t value = 0;
    for (int32_t p = start; p < end;) {
        int32_t w;
        // Characters are not checked, so the selection must hold digits only. An empty selection
        // gives 0.
        value = value * 10 + (charAt(p, w) - '0'); // wraps like the 32-bit original
        p += w;
    }
    return value;
}

uint32_t String::parseNumber(uint32_t radix) const
{
    int32_t start, end;
    clampedRange(start, end);
    uint32_t value = 0;
    for (int32_t p = start; p < end;) {
        int32_t w;
        uint32_t c = foldAscii(charAt(p, w));
        // Letters are lower case after folding and lie above '`', so one test parts them from
        // digits: 'F' becomes 'f' and then 15, and "1F" in radix 16 gives 31. A digit too large
        // for the radix is not refused.
        uint32_t digit = c <= '`' ? c - '0' : c - 'a' + 10;
        value = value * radix + digit; // wraps like the 32-bit original
        p += w;
    }
    return value;
}

} // namespace foundation
