// What the web-content program adds to String: texts read from files it
// already holds open (downloaded pages), edits in place, byte sums, hex
// numbers and today's date.
#include "foundation/text/String.h"

#include "foundation/system/DateTime.h"
#include "foundation/files/File.h"
#include "foundation/text/StringBuffer.h"

namespace foundation {

// Fills a String from an open file or with today's date, and edits, tests, sums or extends its
// text. loadFromFile only sets the context id used in error reports, then readFromFile replaces
// the content. The range methods work on the selection as clampedRange bounds it, in bytes, and a
// successful load selects the whole new text. Results differ in sense: the file loaders answer
// true on success, assignCurrentDate answers true on failure.
bool String::loadFromFile(File& file, const String& name)
{
    const StringProfile& profile = stringProfile();
    contextId_ = profile.registerAddressContext ? profile.registerAddressContext(name) : -1;
    return readFromFile(file);
}

bool String::readFromFile(File& file)
{
    clearCodes();
    if (!file.isOpen()) {
        setError(STRING_ERROR_FILE, contextId_, -1);
        return false;
    }
    uint32_t length = file.size();
    int32_t kind = KIND_SINGLE_BYTE, codePage = CODE_PAGE_NONE;
    if (length > 1) {
        uint8_t mark[2] = {};
        const uint32_t got = file.read(mark, 2);
        if (got == 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
            kind = KIND_UTF16;
            codePage = CODE_PAGE_UTF16;
            // The mark is not text: a 10-byte file starting FF FE leaves 8 bytes to read, from the
            // position just after it.
            length -= 2;
        } else {
            file.seek(0, FILE_BEGIN);
        }
    }
    freeBuffer();
    length_ = 0;
    kind_ = kind;
    codePage_ = codePage;
    rangeStart_ = rangeEnd_ = 0;
    cursor_ = -1;
    charWidth_ = 1;
    uint8_t* bytes = allocateTextBuffer(uint64_t(length) + 2);
    if (!bytes) {
        setError(STRING_ERROR_MEMORY);
        return false;
    }
    const uint32_t got = file.read(bytes, length);
    // Two zero bytes end both 8-bit and 16-bit text; the 2 spare bytes hold them even after a full
    // read.
    bytes[got] = 0;
    bytes[got + 1] = 0;
    // Only what arrived counts as text.
    takeBuffer(bytes, got, length + 2);
    selectAll();
    if (got != length) {
        setError(STRING_ERROR_FILE, contextId_, -1);
        return false;
    }
    return true;
}

void String::overwriteRange(const String& other)
{
    if (kind_ != other.kind_ || codePage_ != other.codePage_) {
        setError(STRING_ERROR_KIND);
        return;
    }
    int32_t start, end, otherStart, otherEnd;
    clampedRange(start, end);
    other.clampedRange(otherStart, otherEnd);
    // The text keeps its length: with BCD selected in ABCDE, xy gives "Axy E", and a longer source
    // is cut to the range.
    const int32_t n = end - start, m = otherEnd - otherStart;
    int32_t i = 0;
    for (; i < n && i < m; ++i)
        data_[start + i] = other.data_[otherStart + i];
    // Blanks of the encoding: 16-bit 0x0020 units in UTF-16 text.
    for (; i < n; ++i)
        data_[start + i] = kind_ == KIND_UTF16 && (i % 2) ? 0x00 : 0x20;
}

bool String::isRangeBlank()
{
    int32_t start, end;
    clampedRange(start, end);
    // An empty range counts as blank.
    bool blank = true;
    for (int32_t at = start; at < end && blank;) {
        int32_t width = 1;
        blank = isBlankChar(charAt(at, width));
        at += width;
    }
    clearWarning();
    return blank;
}

bool String::assignCurrentDate() { return assignCurrentDate(nullptr); }

bool String::assignCurrentDate(const char* picture)
{
    if (picture && !*picture)
        picture = nullptr;
    // The first call only measures, terminator included: ten characters give size 11 and length
    // 10. On failure here the old text stays.
    const int size = formatDate(nullptr, 0, picture);
    if (size <= 0)
        return true;
    freeBuffer();
    length_ = 0;
    setAnsiEncoding();
    uint8_t* bytes = allocateTextBuffer(uint64_t(size) + 2);
    if (!bytes) {
        setError(STRING_ERROR_MEMORY);
        rangeStart_ = rangeEnd_ = 0;
        return true;
    }
    const int written = formatDate(reinterpret_cast<char*>(bytes), size, picture);
    bytes[size] = bytes[size + 1] = 0;
    takeBuffer(bytes, uint32_t(size - 1), uint32_t(size) + 2);
    selectAll();
    cursor_ = -1;
    return written != size;
}

int32_t String::byteSum() const
{
    int32_t start, end;
    clampedRange(start, end);
    int32_t sum = 0;
    // Bytes count as signed, so 41 FF sums to 65 - 1 = 64.
    for (int32_t i = start; i < end; ++i)
        sum += static_cast<int8_t>(data_[i]);
    return sum;
}

void String::appendHex(uint32_t value)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    // Leading zeros are skipped but the last digit stays: 0x1A0 gives 1A0 and 0 gives 0.
    int shift = 28;
    while (shift > 0 && ((value >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        appendChar(uint32_t(DIGITS[(value >> shift) & 0xF]));
}

} // namespace foundation
