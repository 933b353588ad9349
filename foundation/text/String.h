// The text type of the whole system: an owned byte buffer that knows its
// encoding (a kind and a Windows code page), with a selected byte range and a
// character cursor. Most operations act on the selection; failures are
// recorded in the embedded ErrorState with the numbers below, never thrown.
#pragma once

#include "foundation/text/CodePage.h"
#include "foundation/core/ErrorState.h"

#include <cstdint>
#include <string>

namespace foundation {

class String;
class MarkedString;
class TextArena;
class File;

// Error and warning numbers of the shared message catalogue that String uses.
enum : int32_t {
    STRING_ERROR_MEMORY = 2,          // allocation failed
    STRING_ERROR_NULL_DATA = 3,       // null bytes with a length; malformed serialised text
    STRING_ERROR_KIND = 4,            // no kind, or appended text of another encoding
    STRING_ERROR_CODE_PAGE = 5,       // code page not supported
    STRING_ERROR_FILE = 6,            // file could not be read
    STRING_ERROR_BEFORE_START = 7,    // character asked for before the start
    STRING_ERROR_ANSI_FALLBACK = 9,   // conversion to UTF-16 fell back to the ANSI page
    STRING_WARNING_END = 2,           // end of text reached
};

// What differs between the programs that share this library. The reader runs
// with the defaults; another program installs its profile once at start.
struct StringProfile {
    int32_t cStringKind = KIND_MULTI_BYTE;      // kind given by fromCString
    int32_t unmarkedFileKind = KIND_MULTI_BYTE; // loadFile of a file without byte-order mark
    bool swapBigEndianFile = true;              // FE FF files: units swapped to little-endian
    // Registers a loaded file's path with the error log and answers its
    // context id (-1: none), which loadFile keeps and passes with error 6.
    int32_t (*registerFileContext)(const String& path) = nullptr;
    // The same for the address (or name) of a text read from an open file.
    int32_t (*registerAddressContext)(const String& name) = nullptr;

    static StringProfile reader() { return {}; }
    static StringProfile webContent()
    {
        StringProfile p;
        p.cStringKind = KIND_SINGLE_BYTE;
        p.unmarkedFileKind = KIND_SINGLE_BYTE;
        p.swapBigEndianFile = false;
        return p;
    }
};

void setStringProfile(const StringProfile& profile);
const StringProfile& stringProfile();

// A saved selection and cursor.
struct StringPosition {
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    int32_t cursor = -1;
    int32_t charWidth = 1;
};

class String : public ErrorState {
public:
    String() = default;
    String(const String& other);
    String(String&& other) noexcept;
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    ~String();

    // Copies a NUL-terminated text; kind from the program profile, code page -1.
    static String fromCString(const char* text);

    // Copy the other's selected bytes with its kind, code page and context id.
    void assignFrom(const String& other);
    // The same with the bytes in room from the arena, which must outlive
    // this String's use of them (a buffer of its own is made before the
    // text grows, and when it is moved). Falls back to assignFrom when the
    // arena has no room.
    void assignFrom(const String& other, TextArena& arena);
    void assignString(const String& other) { assignFrom(other); }
    // assignRaw(bytes, length, 0, -1), then setEncoding(codePage).
    void assign(const void* bytes, uint32_t length, int32_t codePage);
    void assignRaw(const void* bytes, uint32_t length, int32_t kind, int32_t codePage);
    // Forgets the buffer without freeing it (a String that borrowed memory).
    void detachData();

    // State and encoding.
    bool isEmpty() const { return length_ == 0; }
    uint32_t byteLength() const { return length_; }
    uint32_t capacity() const { return capacity_; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    int32_t codePage() const { return codePage_; }
    int32_t kind() const { return kind_; }
    int32_t contextId() const { return contextId_; }
    void setContextId(int32_t id) { contextId_ = id; }
    void setKind(int32_t kind) { kind_ = kind; }
    void setEncoding(int32_t codePage);
    void setCodePage(int32_t codePage) { codePage_ = codePage; }
    void setAnsiEncoding() { setEncoding(ansiCodePage()); }
    int32_t charCount();
    // The text followed by one (two) NUL bytes; null when there is no buffer.
    const char* cStr();
    const char* cStrAlias() { return cStr(); }
    const char16_t* wideCStr();
    void adoptEncodingOf(const String& other);
    bool convert(int32_t kind, int32_t codePage);
    bool convertToCodePage(int32_t codePage) { return convert(kindOfCodePage(codePage), codePage); }
    bool convertToAnsi();
    // Makes the text single-byte ANSI: UTF-16 is converted; any other text
    // (empty, single-byte, multi-byte) keeps its bytes and is only relabelled,
    // so addresses keep the bytes a page wrote. False when the conversion
    // failed (the text is then unchanged).
    bool forceAnsi();

    // Selection and cursor.
    int32_t rangeStart() const { return rangeStart_; }
    int32_t rangeEnd() const { return rangeEnd_; }
    int32_t cursor() const { return cursor_; }
    int32_t charWidth() const { return charWidth_; }
    void setRange(int32_t start, int32_t end);
    void setCursor(int32_t cursor, int32_t charWidth);
    void selectAll();
    void selectFromCursor();
    bool isRangeEmpty() const { return rangeStart_ >= rangeEnd_; }
    bool isCursorInRange() const { return cursor_ != -1 && rangeStart_ <= cursor_ && cursor_ < rangeEnd_; }
    void cursorToRangeStart() { cursor_ = rangeStart_; charWidth_ = 0; }
    void cursorToRangeEnd() { cursor_ = rangeEnd_; charWidth_ = 0; }
    void truncateToRangeEnd();
    void keepSelection();
    void resetCursor();
    void clear();
    // Selects characters [first, end) of the text; answers how many.
    int32_t selectChars(int32_t first, int32_t end);
    void savePosition(StringPosition& position) const;
    StringPosition savePosition() const;
    void restorePosition(const StringPosition& position);

    // Iteration over the whole text [0, length), one character per step.
    uint32_t currentChar();
    uint32_t nextChar(int32_t* lineCounter = nullptr);
    uint32_t nextMultiByteChar();
    bool isLeadByte(uint8_t byte);
    uint32_t skipBlanks(int32_t* lineCounter = nullptr);
    static bool isBlankChar(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }
    // Letters of names: ASCII, the letters of Latin-1/1252, and every
    // character above 0xFF.
    static bool isNameLetter(uint32_t c);

    // Comparison of the selections: -1, 0 or 1. Clears this String's codes.
    int compare(const String& other, bool prefixMode, bool caseSensitive);
    // A hash of the selected characters as compare sees them without case
    // (ASCII letters folded): texts that compare equal without case have
    // the same hash, so it can index a hash map (which still compares).
    uint64_t caselessHash() const;
    bool equals(const String& other, bool prefixMode, bool caseSensitive)
    {
        return compare(other, prefixMode, caseSensitive) == 0;
    }
    bool equalsNoCaseString(const String& other) { return equals(other, false, false); }
    bool greaterNoCase(const String& other) { return compare(other, false, false) > 0; }
    // length -1: NUL-terminated; codePage -1: 20105.
    int compareCString(const char* text, int32_t length, int32_t codePage, bool prefixMode, bool caseSensitive);
    bool startsWithNoCase(const char* text) { return compareCString(text, -1, -1, true, false) == 0; }
    bool equalsNoCase(const char* text) { return compareCString(text, -1, -1, false, false) == 0; }

    // Building.
    void appendChar(uint32_t c);
    void appendBytes(const void* bytes, uint32_t length, int32_t codePage);
    void append(const String& other);
    void appendString(const String& other) { append(other); }
    // Digits 0-9 and A-Z; a radix outside 2-36 appends nothing (error 3).
    void appendNumber(uint32_t value, uint32_t radix);
    void reserveChars(uint32_t n);
    void growCapacity(uint32_t n);
    void toLower();
    int32_t replaceAll(const String& find, const String& replacement);
    int32_t replaceAllThunk(const String& find, const String& replacement) { return replaceAll(find, replacement); }
    void trim();

    // Numbers of the selection, without validation.
    uint32_t parseDecimal() const;
    uint32_t parseNumber(uint32_t radix) const;

    // Paths: separators are '/' and '\'; roots "/", "X:\" and "\\server\share".
    void selectRoot();
    void selectAroundLastSeparator(uint32_t sepA, uint32_t sepB, bool tail, bool pastSeparator);
    void selectFileTitle(bool wholeText, bool keepExtension);
    void selectDirectory(bool withSeparator);
    void selectExtension(bool withDot);
    void selectWithoutTrailingBackslash();
    void appendRelativePath(const String& relative, bool thisIsFilePath);

    // Scanners: each skips blanks from the cursor, sets only the selection and
    // puts the cursor back.
    void scanToBlank(int32_t* lineCounter = nullptr);
    void scanSignedNumber(int32_t* lineCounter = nullptr);
    void scanDigits(int32_t* lineCounter = nullptr);
    void scanName(int32_t* lineCounter = nullptr, bool strict = false);
    void scanNameStrict(int32_t* lineCounter = nullptr) { scanName(lineCounter, true); }
    void scanQuoted(int32_t* lineCounter = nullptr);
    void scanAttributeValue(int32_t* lineCounter = nullptr);

    // SerializedString {u32 length, i32 code page, i32 kind, bytes} of the
    // selection. A null buffer only adds the size to offset.
    void serialize(uint8_t* buffer, uint32_t& offset, bool bigEndian) const;
    // Reads one record, advancing data and shrinking remaining; false (and
    // nothing consumed) for a record that does not fit in remaining.
    bool deserialize(const uint8_t*& data, uint32_t& remaining);
    // Reads a whole file; a byte-order mark makes it UTF-16.
    bool loadFile(const String& path);

    // Texts from open files, in-place edits, sums and dates (StringWeb.cpp).
    // Reads name's address context into the String, then readFromFile.
    bool loadFromFile(File& file, const String& name);
    // The whole open file from its current position; a byte-order mark
    // makes it UTF-16. False (error 6) when not open or read short.
    bool readFromFile(File& file);
    // other's selected bytes over this selection, the rest blanked; same
    // encoding only (else error 4). The length never changes.
    void overwriteRange(const String& other);
    // Every character of the selection a blank (true when empty).
    bool isRangeBlank();
    // Today's date in the user's format or a picture; TRUE ON FAILURE.
    bool assignCurrentDate();
    bool assignCurrentDate(const char* picture);
    // The selected bytes summed as signed 8-bit values.
    int32_t byteSum() const;
    // Upper-case hexadecimal digits without leading zeros.
    void appendHex(uint32_t value);
    void appendCharAlias(uint32_t c) { appendChar(c); }

    // Searches from the cursor (StringMatch.cpp); each reports the result
    // as the selection and leaves the cursor where it was.
    // The first occurrence of pattern's selection; empty when none.
    void find(String& pattern, bool caseSensitive);
    // The leftmost text matching the wildcard pattern ("*", "?", "#" that
    // remembers its character, "\" for a literal); the character of the
    // last "#", 0 when none or nothing matched.
    uint16_t matchWildcard(String& pattern, bool caseSensitive);
    // Up to the close character that balances an open one already passed;
    // TRUE WHEN NOT BALANCED (the selection is then empty at the end).
    bool scanBalanced(uint32_t open, uint32_t close);
    void selectToCursor();

private:
    bool reallocate(uint32_t newCapacity);
    bool ensureRoom(uint64_t textBytes);
    void takeBuffer(uint8_t* buffer, uint32_t length, uint32_t capacity);
    void freeBuffer();
    void borrow(const uint8_t* bytes, uint32_t length, int32_t kind, int32_t codePage);
    bool appendEncoded(const uint8_t* bytes, uint32_t length, int32_t kind, int32_t codePage);
    bool acceptsEncoding(int32_t kind, int32_t codePage) const;

    // Character at a byte offset without touching the cursor or the codes.
    uint32_t charAt(int32_t offset, int32_t& width) const;
    bool leadByteQuiet(uint8_t byte) const;
    int32_t widthOfCurrent() const;
    void clampedRange(int32_t& start, int32_t& end) const;
    bool atEnd() const { return cursor_ >= static_cast<int32_t>(length_); }
    // Skips blanks from the cursor; false at the end (then, with emptyAtEnd,
    // the selection is [length, length)) or when the kind is unset.
    bool beginScan(uint32_t& c, int32_t* lineCounter, bool emptyAtEnd);
    // Moves the contents of other here, leaving other empty.
    void takeFrom(String& other) noexcept;
    bool advance(uint32_t& c, int32_t* lineCounter);
    // Offset of the last character a or b in [from, length), -1 when none.
    int32_t lastOf(int32_t from, uint32_t a, uint32_t b, int32_t& width) const;
    uint32_t firstSeparator() const;

    // Bytes in the room after the error record's quiet flag: 48 bytes in all.
    int8_t kind_ = KIND_UNSET;
    int8_t charWidth_ = 1;
    int32_t codePage_ = CODE_PAGE_NONE;
    int32_t rangeStart_ = 0;
    int32_t rangeEnd_ = 0;
    int32_t cursor_ = -1;
    int32_t contextId_ = -1;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    uint8_t* data_ = nullptr;
};

// A String with a second saved range (the marks) and a saved cursor, for the
// DOM parser and the colour parser of skins.
class MarkedString : public String {
public:
    MarkedString() = default;
    MarkedString(const MarkedString& other);
    MarkedString& operator=(const MarkedString& other);

    void markStart() { markStart_ = cursor(); }
    void markEnd() { markEnd_ = cursor(); }
    void selectMarked() { setRange(markStart_, markEnd_); }
    void swapRangeAndMarks();
    void saveCursor();
    void restoreCursor();

    int32_t markStartOffset() const { return markStart_; }
    int32_t markEndOffset() const { return markEnd_; }
    void setMarks(int32_t start, int32_t end) { markStart_ = start; markEnd_ = end; }

private:
    int32_t markStart_ = 0;
    int32_t markEnd_ = 0;
    int32_t savedCharWidth_ = 1;
    int32_t savedCursor_ = -1;
};

// The source's selected text without its tags into target (StringMatch.cpp).
void stripTags(MarkedString& source, String& target);

} // namespace foundation
